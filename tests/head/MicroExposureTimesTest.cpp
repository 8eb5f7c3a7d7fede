// Exposure times to the simulated head's timing generator: the blocks a fresh head controller
// sends with the announcing head command, the change-only repeats, the exposure control bytes of
// the schemes and the refusals.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "MicroSimulation.h"
#include "head/Micro.h"

namespace OrvelTest {
namespace {

using Bytes = std::vector<uint8_t>;
constexpr uint8_t kController = 112;
constexpr float kClockNanoseconds = 9.4118f;

// Keeps only the register number, the first byte of each write to device 112, in bus order and
// with repeats. The tests can then compare the whole sequence of registers without fixing the data
// bytes.
std::vector<uint8_t> RegistersWritten(const std::vector<OrvelSim::I2CTransfer>& traffic) {
    std::vector<uint8_t> registers;
    for (const Bytes& bytes : WritesTo(traffic, kController)) {
        if (!bytes.empty()) {
            registers.push_back(bytes[0]);
        }
    }
    return registers;
}

// Returns whole writes to register 249, so that the value sent is checked too. RegistersWritten
// drops it.
std::vector<Bytes> ControlWrites(const std::vector<OrvelSim::I2CTransfer>& traffic) {
    std::vector<Bytes> writes;
    for (const Bytes& bytes : WritesTo(traffic, kController)) {
        if (!bytes.empty() && bytes[0] == 249) {
            writes.push_back(bytes);
        }
    }
    return writes;
}

class MicroExposureTimesTest : public MicroPciTest {
protected:
    void SetUp() override {
        MicroPciTest::SetUp();
        OpenMicro();
        // Opening the controller may put its own traffic on the bus, so the log is emptied for
        // each test to see just what Send causes.
        Head().Bus().Log().Clear();
    }

    // The times and the results live in the fixture, so they outlast the request. The result
    // vector must have the size of the times before the call, and its -1 entries show up any time
    // that was not reported.
    uint32_t Send(std::vector<float> times, int32_t scheme = 0, bool frameTransfer = false) {
        mTimes = std::move(times);
        achieved.assign(mTimes.size(), -1.0f);
        Micro::TExposureRequest request;
        request.scheme = scheme;
        request.times = mTimes;
        request.achieved = achieved;
        request.timingParameter1 = kClockNanoseconds;
        request.frameTransfer = frameTransfer;
        return TheMicro().SetExposureTimes(request, shortest, longest);
    }
    // These records belong to the head's command side: clearing the bus log leaves them in place,
    // so they add up over all calls to Send in a test.
    std::vector<uint32_t> Announced() { return Head().Commands().Records().groupedWrites; }

    std::vector<float> achieved;
    // Unlike the achieved times, these two outputs are not reset by Send and keep their values
    // from call to call.
    float shortest = -1.0f;
    float longest = -1.0f;

private:
    std::vector<float> mTimes;
};

TEST_F(MicroExposureTimesTest, FreshHeadGetsFourBlocksThenOnlyTheControlRegister) {
    ASSERT_EQ(Send({0.01f}), kSuccess);
    EXPECT_EQ(Announced(), std::vector<uint32_t>{45});
    EXPECT_EQ(RegistersWritten(Traffic()),
              (std::vector<uint8_t>{60, 249, 0xF4, 0xF5, 0xF6, 0xF7, 249}));
    EXPECT_NEAR(achieved[0], 0.01f, 1e-4);
    EXPECT_GT(longest, shortest);

    Head().Bus().Log().Clear();
    ASSERT_EQ(Send({0.01f}), kSuccess);
    EXPECT_EQ(Announced(), std::vector<uint32_t>{45}) << "no second announcement";
    // With the same time again the four blocks 0xF4 to 0xF7 stay away, while register 60 and both
    // writes of 249 are still made.
    EXPECT_EQ(RegistersWritten(Traffic()), (std::vector<uint8_t>{60, 249, 249}));
}

// The first two times stay the same, yet one more exposure makes blocks 0xF5 and 0xF7 go out
// again, once each.
TEST_F(MicroExposureTimesTest, CountChangeResendsThePerExposureBlocks) {
    ASSERT_EQ(Send({0.01f, 0.02f}), kSuccess);
    Head().Bus().Log().Clear();
    ASSERT_EQ(Send({0.01f, 0.02f, 0.03f}), kSuccess);
    const auto registers = RegistersWritten(Traffic());
    EXPECT_EQ(std::count(registers.begin(), registers.end(), 0xF5), 1);
    EXPECT_EQ(std::count(registers.begin(), registers.end(), 0xF7), 1);
}

TEST_F(MicroExposureTimesTest, SchemeOneWithoutFrameTransferWrites207Then199) {
    TheMicro().SetTriggerMode(1);
    ASSERT_EQ(Send({0.01f}, 1, false), kSuccess);
    const auto writes = ControlWrites(Traffic());
    ASSERT_EQ(writes.size(), 2u);
    EXPECT_EQ(writes[0], (Bytes{249, 207}));
    // The two values differ in bit 3 alone: 207 is 0xCF and 199 is 0xC7.
    EXPECT_EQ(writes[1], (Bytes{249, 199}));
}

TEST_F(MicroExposureTimesTest, ExternalImageSchemeSendsTheFirstPairWith131) {
    ASSERT_EQ(Send({0.01f}, 3), kSuccess);
    EXPECT_EQ(Announced(), std::vector<uint32_t>{43});
    EXPECT_EQ(RegistersWritten(Traffic()), (std::vector<uint8_t>{60, 249, 0xF6, 0xF7, 249}));
    // The register list above already proves that there are two such writes, so this loop cannot
    // pass by finding none.
    for (const Bytes& write : ControlWrites(Traffic())) {
        EXPECT_EQ(write, (Bytes{249, 131}));
    }
}

TEST_F(MicroExposureTimesTest, TimesBelowTheMinimumAreRaised) {
    TheMicro().SetMinimumExposureTime(0.005f);
    ASSERT_EQ(Send({0.001f}), kSuccess);
    EXPECT_NEAR(achieved[0], 0.005f, 1e-4);
}

TEST_F(MicroExposureTimesTest, TriggerZeroWhileAcquiringIsRefusedButReported) {
    TheMicro().SetTriggerMode(0);
    TheMicro().SetAcquiring(true);
    // The refusal comes after the times are worked out, so the caller still gets the achieved time
    // and the limits.
    EXPECT_EQ(Send({0.02f}), 20001u);
    TheMicro().SetAcquiring(false);
    EXPECT_NEAR(achieved[0], 0.02f, 1e-4);
    EXPECT_GT(longest, 0.0f);
    // The caches were not updated: the blocks go again.
    Head().Bus().Log().Clear();
    ASSERT_EQ(Send({0.02f}), kSuccess);
    EXPECT_EQ(RegistersWritten(Traffic()),
              (std::vector<uint8_t>{60, 249, 0xF4, 0xF5, 0xF6, 0xF7, 249}));
}

TEST_F(MicroExposureTimesTest, BadRequestsWriteNothing) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float infinity = std::numeric_limits<float>::infinity();
    // No times, 17 times, a NaN, and an infinity behind a valid time. The last shows that the
    // whole list is checked before the first write.
    const std::vector<std::vector<float>> requests{
        {}, std::vector<float>(17, 0.01f), {nan}, {0.01f, infinity}};
    for (const auto& times : requests) {
        EXPECT_EQ(Send(times), 20066u) << times.size();
    }
    EXPECT_TRUE(Traffic().empty());
}

}  // namespace
}  // namespace OrvelTest
