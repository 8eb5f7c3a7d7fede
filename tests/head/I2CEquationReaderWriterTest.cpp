// The I2C equation reader and writer on a simulated head bus: byte order and counts on the bus,
// the double read and its wait, the converter and equation in each direction, and every way a
// transfer fails (no bus traffic where nothing should be sent).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <deque>
#include <limits>
#include <memory>
#include <vector>

#include "head/Converter.h"
#include "head/Equation.h"
#include "head/I2CEquationReader.h"
#include "head/I2CEquationWriter.h"
#include "sim/head/SimulatedHead.h"
#include "support/ScopedTimeScale.h"
#include "support/SimI2CInterface.h"
#include "util/Clock.h"
#include "util/OrvelException.h"

namespace {

using Bytes = std::vector<uint8_t>;
using OrvelSim::I2CTransfer;

constexpr uint8_t kDevice = 0x33;  // free on the default head's bus

// A device on the head's bus that answers its reads from a script (zeros once it runs out),
// notes the SDK time of each read and can stop acknowledging after a number of reads.
class ScriptedDevice final : public OrvelSim::I2CDevice {
public:
    // Keeps a reference, so the fault switches must outlive the device.
    explicit ScriptedDevice(OrvelSim::FaultSwitches& faults) : mFaults(faults) {}

    // One entry is used up per read. An entry shorter than the read is padded with zeros, a longer
    // one is cut off.
    std::deque<Bytes> answers;
    // Its size doubles as the read counter that readsBeforeNack is compared with, so a test that
    // reuses the device has to clear it.
    std::vector<uint64_t> readTimes;
    // A value of 0 has no effect in Read, because the counter is at least 1 when it is compared. A
    // test that wants the first read refused must set the fault switch itself.
    int32_t readsBeforeNack = -1;  // -1: always acknowledge

    OrvelSim::I2CResult Write(std::span<const uint8_t>) override {
        return OrvelSim::I2CResult::Ack;
    }
    void Read(std::span<uint8_t> bytes) override {
        readTimes.push_back(OrvelUtility::SdkClock::Microseconds());
        std::fill(bytes.begin(), bytes.end(), uint8_t{0});
        if (!answers.empty()) {
            std::copy_n(answers.front().begin(), std::min(bytes.size(), answers.front().size()),
                        bytes.begin());
            answers.pop_front();
        }
        // Runs after the current read has been answered, so the refusal hits the following
        // transfer: with 1, the first read succeeds and the second fails. The switch stays on
        // until a test turns it off.
        if (static_cast<int32_t>(readTimes.size()) == readsBeforeNack) {
            mFaults.SetI2CNack(kDevice, true);
        }
    }

private:
    OrvelSim::FaultSwitches& mFaults;
};

// Puts the scripted device on a simulated head and hands its bus to the reader or writer under
// test. A test scripts the answers, sets the coefficients, makes one transfer and then inspects
// the bus log. Without coefficients the equation passes values through unchanged, as noShift does,
// so raw register values can be compared directly.
class I2CEquationTest : public ::testing::Test {
protected:
    I2CEquationTest() {
        head.Bus().Attach(kDevice, device);
        head.Bus().Log().Clear();
    }

    std::vector<I2CTransfer> Transfers() { return head.Bus().Log().Transfers(); }
    void Nack() { head.Faults().SetI2CNack(kDevice, true); }

    // Must stay the first member: device and bus are initialised from it, and members are
    // destroyed in reverse order, so it also outlives them.
    OrvelSim::SimulatedHead head{OrvelSim::CameraDescription{}};
    std::shared_ptr<ScriptedDevice> device = std::make_shared<ScriptedDevice>(head.Faults());
    OrvelTest::SimI2CInterface bus{head};
    TEquationLinear equation;
    TConverterShiftRight noShift{0};
};

// --- Reader ---

TEST_F(I2CEquationTest, ReaderTakesTheSecondOfTwoReadsHighByteFirst) {
    struct Case {
        uint8_t dataBytes;
        Bytes first;
        Bytes second;
        double raw;
    };
    // The first answer differs from the second, so using the wrong read shows: 0xAA 0xBB would
    // give 43707 instead of 1 * 256 + 0 = 256. Swapped bytes show too, as {1, 0} would then give
    // 1.
    for (const Case& c : {Case{2, {0xAA, 0xBB}, {1, 0}, 256.0},
                          Case{2, {0, 0}, {0x12, 0x34}, 4660.0}, Case{1, {7}, {200}, 200.0}}) {
        device->answers = {c.first, c.second};
        head.Bus().Log().Clear();
        TI2CEquationReader reader(&bus, &equation, &noShift, kDevice, 0, c.dataBytes);
        double value = -1.0;
        ASSERT_EQ(reader.Read(&value), 0) << int{c.dataBytes} << " data bytes";
        EXPECT_EQ(value, c.raw);
        const auto transfers = Transfers();
        // Exactly two transfers, both reads, also means that no register number is written ahead
        // of them.
        ASSERT_EQ(transfers.size(), 2u);
        for (const I2CTransfer& transfer : transfers) {
            EXPECT_EQ(transfer.direction, I2CTransfer::Direction::Read);
            EXPECT_EQ(transfer.bytes.size(), c.dataBytes);
        }
    }
}

TEST_F(I2CEquationTest, ReaderWithoutDataBytesGivesTheEquationOfZero) {
    // Nonzero answers are in place so that a reader which did use the bus would not arrive at 2 *
    // 0 + 5 = 5.
    device->answers = {{9, 9}, {9, 9}};
    equation.SetCoefficients(2.0, 5.0);
    TI2CEquationReader reader(&bus, &equation, &noShift, kDevice, 0, 0);
    double value = 0.0;
    EXPECT_EQ(reader.Read(&value), 0);
    EXPECT_EQ(value, 5.0);
    EXPECT_TRUE(Transfers().empty()) << "reads of no bytes need no bus";
}

TEST_F(I2CEquationTest, ReaderConvertsThenAppliesTheEquation) {
    device->answers = {{0, 0}, {0x12, 0x34}};
    const TConverterShiftRight shift(4);
    equation.SetCoefficients(0.0625, -40.0);
    TI2CEquationReader reader(&bus, &equation, &shift, kDevice, 0, 2);
    double value = 0.0;
    ASSERT_EQ(reader.Read(&value), 0);
    // 0x1234 shifted right by 4 is 0x123 = 291, and 291 * 0.0625 - 40 = -21.8125. Applying the
    // equation before the shift would give another value.
    EXPECT_DOUBLE_EQ(value, 0x123 * 0.0625 - 40.0);
}

TEST_F(I2CEquationTest, ReaderWaitsItsDelayBetweenTheTwoReads) {
    const OrvelTest::ScopedTimeScale fast(1000.0);
    // The delay of 33 is in milliseconds, nominally 33'000 µs between the two time stamps. Only a
    // lower bound is checked, since a slow machine may stretch the wait.
    TI2CEquationReader reader(&bus, &equation, &noShift, kDevice, 33, 2);
    double value = 0.0;
    ASSERT_EQ(reader.Read(&value), 0);
    ASSERT_EQ(device->readTimes.size(), 2u);
    // The wait compares whole milliseconds, so it may end up to 1 ms early.
    EXPECT_GE(device->readTimes[1] - device->readTimes[0], 32'000u);
}

TEST_F(I2CEquationTest, ReaderFailuresLeaveTheValueAndThrowNothing) {
    // The largest 12-bit value is 4095, so the scripted 4096 is the first one refused.
    const TConverterRangeCheck twelveBits(12);
    struct Case {
        const char* what;
        int32_t readsBeforeNack;
        const IConverter* converter;
        std::size_t transfers;
    };
    // A refused transfer still appears in the log, which is why the first case expects one entry
    // and the second expects two.
    for (const Case& c : {Case{"first read not acknowledged", 0, &noShift, 1},
                          Case{"second read not acknowledged", 1, &noShift, 2},
                          Case{"value above the converter's range", -1, &twelveBits, 2}}) {
        // Sets the refusal for the first case, which the device cannot trigger itself, and clears
        // the one that the second case leaves behind; otherwise the third case would fail for the
        // wrong reason.
        head.Faults().SetI2CNack(kDevice, c.readsBeforeNack == 0);
        device->readsBeforeNack = c.readsBeforeNack;
        device->readTimes.clear();
        device->answers = {{0x10, 0x00}, {0x10, 0x00}};  // 4096
        head.Bus().Log().Clear();
        TI2CEquationReader reader(&bus, &equation, c.converter, kDevice, 0, 2);
        double value = 12.5;
        EXPECT_EQ(reader.Read(&value), 1) << c.what;
        EXPECT_EQ(value, 12.5) << c.what;
        EXPECT_EQ(Transfers().size(), c.transfers) << c.what;
    }
}

TEST_F(I2CEquationTest, ReaderReportsNoValueForAnEquationThatGivesNone) {
    device->answers = {{0, 1}, {0, 1}};
    // NaN times any raw value stays NaN. The reader has to report 1 and keep the caller's 3.0
    // rather than store the NaN.
    equation.SetCoefficients(std::numeric_limits<double>::quiet_NaN(), 0.0);
    TI2CEquationReader reader(&bus, &equation, &noShift, kDevice, 0, 2);
    double value = 3.0;
    EXPECT_EQ(reader.Read(&value), 1);
    EXPECT_EQ(value, 3.0);
    EXPECT_EQ(reader.Read(nullptr), 1) << "no place for the value";
}

// --- Writer ---

TEST_F(I2CEquationTest, WriterSendsRegisterAndDataBytesHighByteFirst) {
    struct Case {
        bool sendRegister;
        uint8_t dataBytes;
        double value;
        Bytes sent;
    };
    // 4660 is 0x1234. One data byte keeps the low byte, so 300 = 256 + 44 is sent as 44, while a
    // count of 0 sends two bytes just as 2 does. Fractions are cut off, not rounded: 65535.9
    // becomes 0xFFFF and 0.7 becomes 0.
    for (const Case& c :
         {Case{true, 2, 4660.0, {48, 0x12, 0x34}}, Case{false, 2, 4660.0, {0x12, 0x34}},
          Case{true, 1, 4660.0, {48, 0x34}}, Case{false, 1, 300.0, {44}},
          Case{false, 0, 4660.0, {0x12, 0x34}}, Case{true, 0, 1.0, {48, 0, 1}},
          Case{true, 2, 65535.5, {48, 0xFF, 0xFF}}, Case{true, 2, 65535.9, {48, 0xFF, 0xFF}},
          Case{true, 2, 0.7, {48, 0, 0}}}) {
        head.Bus().Log().Clear();
        TI2CEquationWriter writer(&bus, &equation, &noShift, kDevice, c.sendRegister, 48,
                                  c.dataBytes);
        EXPECT_EQ(writer.Write(c.value), 0) << c.value;
        const auto transfers = Transfers();
        ASSERT_EQ(transfers.size(), 1u);
        EXPECT_EQ(transfers[0].direction, I2CTransfer::Direction::Write);
        EXPECT_EQ(transfers[0].address, kDevice);
        EXPECT_EQ(transfers[0].bytes, c.sent) << "register " << c.sendRegister << ", "
                                              << int{c.dataBytes} << " data bytes, " << c.value;
    }
}

TEST_F(I2CEquationTest, WriterAppliesTheInverseEquationThenTheConverter) {
    equation.SetCoefficients(0.0625, -300.0);
    const TConverterRangeCheck sixteenBits(16);
    TI2CEquationWriter writer(&bus, &equation, &sixteenBits, kDevice, true, 48, 2);
    EXPECT_EQ(writer.Write(-80.0), 0);  // (-80 + 300) / 0.0625 = 3520 = 0x0DC0
    ASSERT_EQ(Transfers().size(), 1u);
    EXPECT_EQ(Transfers()[0].bytes, (Bytes{48, 0x0D, 0xC0}));
}

TEST_F(I2CEquationTest, WriterRefusesWhatHasNoRegisterValueAndSendsNothing) {
    TEquationLinear zeroGain;
    zeroGain.SetCoefficients(0.0, 10.0);
    const TConverterRangeCheck twelveBits(12);
    struct Case {
        const char* what;
        const IEquation* equation;
        const IConverter* converter;
        double value;
    };
    // The range is tested before the fraction is cut off: -0.5 is refused although it would
    // truncate to 0, and 65536 is the first value too large. With zero gain the inverse divides by
    // zero, giving 15 / 0 for 25.0 and 0 / 0 for 10.0; both are refused.
    for (const Case& c :
         {Case{"below 0", &equation, &noShift, -0.5}, Case{"65536", &equation, &noShift, 65536.0},
          Case{"not a number", &equation, &noShift, std::nan("")},
          Case{"infinite", &equation, &noShift, HUGE_VAL},
          Case{"zero gain", &zeroGain, &noShift, 25.0},
          Case{"zero gain at the offset", &zeroGain, &noShift, 10.0},
          Case{"converter refuses", &equation, &twelveBits, 4096.0}}) {
        TI2CEquationWriter writer(&bus, c.equation, c.converter, kDevice, true, 48, 2);
        EXPECT_EQ(writer.Write(c.value), 1) << c.what;
        EXPECT_TRUE(Transfers().empty()) << c.what;
    }
}

TEST_F(I2CEquationTest, WriterReportsAWriteTheDeviceDoesNotAcknowledge) {
    Nack();
    TI2CEquationWriter writer(&bus, &equation, &noShift, kDevice, true, 48, 2);
    EXPECT_EQ(writer.Write(100.0), 1);
    // The refused write is logged once, so the writer does not try again.
    EXPECT_EQ(Transfers().size(), 1u);
}

// --- Construction ---

TEST_F(I2CEquationTest, ConstructorsRefuseMissingPartsAndTooManyDataBytesInOrder) {
    struct Case {
        TI2CInterface* bus;
        const IEquation* equation;
        const IConverter* converter;
        uint8_t dataBytes;
        const char* field;
        int32_t code;
    };
    // Each row supplies one more valid part and leaves the later ones wrong, so the reported field
    // shows which check comes first. The byte count of 3 stays wrong throughout but is named only
    // once the three pointers are present.
    for (const Case& c :
         {Case{nullptr, nullptr, nullptr, 3, "mp_i2cInterface is NULL", 100},
          Case{&bus, nullptr, nullptr, 3, "mp_equation is NULL", 100},
          Case{&bus, &equation, nullptr, 3, "mp_converter is NULL", 100},
          Case{&bus, &equation, &noShift, 3, "muc_numberOfDataBytes is invalid", 101}}) {
        try {
            // The temporary exists only for its constructor's exception; reaching the next line
            // means that nothing was thrown.
            TI2CEquationReader(c.bus, c.equation, c.converter, kDevice, 0, c.dataBytes);
            ADD_FAILURE() << "reader built without " << c.field;
        } catch (const TOrvelException& exception) {
            EXPECT_EQ(exception.GetCode(), c.code);
            EXPECT_EQ(std::string(exception.GetText()),
                      std::string("TI2CEquationReader parameter ") + c.field);
        }
        try {
            TI2CEquationWriter(c.bus, c.equation, c.converter, kDevice, true, 48, c.dataBytes);
            ADD_FAILURE() << "writer built without " << c.field;
        } catch (const TOrvelException& exception) {
            EXPECT_EQ(exception.GetCode(), c.code);
            EXPECT_EQ(std::string(exception.GetText()),
                      std::string("TI2CEquationWriter parameter ") + c.field);
        }
    }
    EXPECT_TRUE(Transfers().empty());
}

}  // namespace
