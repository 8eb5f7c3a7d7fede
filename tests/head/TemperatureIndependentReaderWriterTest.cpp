// The temperature device over an independent reader and writer: results mapped to 0 and 1, the
// missing set-point reader, exceptions passed on, and one transfer at a time across threads.
#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <thread>
#include <vector>

#include "head/ReaderWriter.h"
#include "head/TemperatureIndependentReaderWriter.h"

namespace {

// Answers with a fixed result and value; counts how many calls overlap.
class FixedReader final : public IReader {
public:
    FixedReader(int32_t result, double value) : mResult(result), mValue(value) {}

    // Counts itself in, raises the recorded peak if needed, lingers, and counts itself out on both
    // the throwing and the returning path. A missed decrement would make later calls look like
    // overlaps.
    int32_t Read(double* out) override {
        const int32_t inside = ++mInside;
        int32_t seen = mMostInside.load();
        // A failed exchange reloads the current peak into seen, so the loop ends once this call's
        // count is stored or another thread has recorded one at least as high.
        while (inside > seen && !mMostInside.compare_exchange_weak(seen, inside)) {
        }
        // Yielding repeatedly keeps the call open long enough for other threads to enter if
        // nothing holds them back.
        for (int spin = 0; spin < 50; ++spin) {
            std::this_thread::yield();
        }
        if (mThrows) {
            --mInside;
            throw std::runtime_error("bus gone");
        }
        if (mResult == 0) {
            *out = mValue;
        }
        --mInside;
        return mResult;
    }

    // The peak does not fall again, so 0 means that no read ever began.
    int32_t MostInside() const { return mMostInside.load(); }
    // The flag is a plain bool, so set it before other threads use the reader.
    void Throw() { mThrows = true; }

private:
    const int32_t mResult;
    const double mValue;
    bool mThrows = false;
    std::atomic<int32_t> mInside{0};
    std::atomic<int32_t> mMostInside{0};
};

class RecordingWriter final : public IWriter {
public:
    explicit RecordingWriter(int32_t result) : mResult(result) {}

    // The value is recorded before the result is returned, so failing writes are visible to the
    // test as well.
    int32_t Write(double _d_value) override {
        written.push_back(_d_value);
        return mResult;
    }

    std::vector<double> written;

private:
    const int32_t mResult;
};

TEST(TemperatureIndependentReaderWriter, ReadsGiveZeroAndTheValueOnlyWhenTheReaderSucceeds) {
    struct Case {
        int32_t readerResult;
        int32_t expected;
        double expectedValue;
    };
    // Result 2 must come back as 1, which shows that the reader's code is not passed through. The
    // 7.0 is the caller's starting value, kept because the reader writes its value only on result
    // 0.
    for (const Case c : {Case{0, 0, -42.5}, Case{1, 1, 7.0}, Case{2, 1, 7.0}}) {
        FixedReader reader(c.readerResult, -42.5);
        FixedReader setPoint(c.readerResult, -42.5);
        TTemperatureIndependentReaderWriter device(&reader, nullptr, &setPoint);
        double temperature = 7.0;
        EXPECT_EQ(device.GetTemperature(&temperature), c.expected) << c.readerResult;
        EXPECT_EQ(temperature, c.expectedValue);
        double target = 7.0;
        EXPECT_EQ(device.GetSetPoint(&target), c.expected) << c.readerResult;
        EXPECT_EQ(target, c.expectedValue);
    }
}

TEST(TemperatureIndependentReaderWriter, DeviceWithoutSetPointReaderNeverHasASetPoint) {
    FixedReader reader(0, 20.0);
    // The third constructor argument is left out, which is how a device without a set-point reader
    // is made.
    TTemperatureIndependentReaderWriter device(&reader, nullptr);
    double target = 1.0;
    EXPECT_EQ(device.GetSetPoint(&target), 1);
    EXPECT_EQ(device.GetSetPoint(&target), 1);
    EXPECT_EQ(target, 1.0);
    EXPECT_EQ(reader.MostInside(), 0) << "the temperature reader is not asked instead";
}

TEST(TemperatureIndependentReaderWriter, SetTemperatureWritesThroughTheWriter) {
    struct Case {
        int32_t writerResult;
        int32_t expected;
    };
    // A writer result of 5 is reported as 1, so callers can tell success from failure but not one
    // failure from another.
    for (const Case c : {Case{0, 0}, Case{1, 1}, Case{5, 1}}) {
        RecordingWriter writer(c.writerResult);
        TTemperatureIndependentReaderWriter device(nullptr, &writer);
        EXPECT_EQ(device.SetTemperature(-65.0), c.expected) << c.writerResult;
        // Exactly one write is expected even when it fails: the value arrives unchanged and is not
        // retried.
        EXPECT_EQ(writer.written, std::vector<double>{-65.0});
    }
    // With neither reader nor writer, both operations must return 1 and not follow a null pointer.
    TTemperatureIndependentReaderWriter empty(nullptr, nullptr);
    double value = 0.0;
    EXPECT_EQ(empty.SetTemperature(-65.0), 1);
    EXPECT_EQ(empty.GetTemperature(&value), 1);
}

TEST(TemperatureIndependentReaderWriter, ReaderExceptionReachesTheCallerAndTheDeviceStaysUsable) {
    FixedReader failing(0, 0.0);
    failing.Throw();
    FixedReader setPoint(0, -30.0);
    TTemperatureIndependentReaderWriter device(&failing, nullptr, &setPoint);
    double value = 0.0;
    EXPECT_THROW(device.GetTemperature(&value), std::runtime_error);
    // The second call comes from another thread on purpose. A lock left held by the exception
    // would block that thread and hang the join, whereas a retry on the same thread could hide it
    // if the lock were recursive.
    std::thread other([&] { EXPECT_EQ(device.GetSetPoint(&value), 0); });
    other.join();
    EXPECT_EQ(value, -30.0);
}

TEST(TemperatureIndependentReaderWriter, ReadsFromManyThreadsNeverOverlap) {
    FixedReader reader(0, -20.0);
    // One reader fills both roles, so its counter also catches a temperature read overlapping a
    // set-point read.
    TTemperatureIndependentReaderWriter device(&reader, nullptr, &reader);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        // The index is captured by value because the loop goes on changing it; the device is
        // captured by reference and outlives the threads, which are joined below.
        threads.emplace_back([&device, t] {
            double value = 0.0;
            for (int i = 0; i < 200; ++i) {
                // Even threads read the temperature and odd ones the set point, 200 times each, so
                // 800 calls compete for the reader.
                const int32_t result =
                    (t % 2 == 0) ? device.GetTemperature(&value) : device.GetSetPoint(&value);
                EXPECT_EQ(result, 0);
            }
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    // The peak must be exactly 1: at least one call got in, and no two were inside together.
    EXPECT_EQ(reader.MostInside(), 1);
}

}  // namespace
