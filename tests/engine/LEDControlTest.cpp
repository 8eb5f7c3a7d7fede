// TLEDControl over the default simulated camera: what reaches devices 13 and 112 on the head's own
// bus, what is skipped or refused, and a failed write that the next call sends again.
#include "EngineCameraFixture.h"
#include "api/HeadAccessEntryPoints.h"
#include "engine/LEDControl.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace engine_test {
namespace {

using Bytes = std::vector<uint8_t>;

// Drives a TLEDControl on an initialised simulated camera and checks three things for each call:
// its return value, the bytes that newly reached the two LED devices, and the control's own
// record. GoogleTest builds a fresh fixture for each test, so the record and both seen counters
// start over. Within one test they carry on, so the order of calls decides what is skipped.
class LEDControlTest : public EnginePciTest {
protected:
    void SetUp() override {
        EnginePciTest::SetUp();
        ASSERT_EQ(InitializeCamera(), kSuccess);
    }

    // The writes to `address` since the last call for it.
    std::vector<Bytes> NewWritesTo(uint8_t address) {
        const std::vector<Bytes> all = WritesTo(address);
        // Any address other than the DAC device falls to the 112 counter, so the helper serves
        // just these two devices.
        std::size_t& seen = address == TLEDControl::kDACDevice ? mSeen13 : mSeen112;
        std::vector<Bytes> fresh(all.begin() + static_cast<std::ptrdiff_t>(seen), all.end());
        seen = all.size();
        return fresh;
    }

    TLEDControl mControl;
    std::size_t mSeen13 = 0;
    std::size_t mSeen112 = 0;
};

TEST_F(LEDControlTest, WritesAreSentOnceAndOutOfRangeValuesNever) {
    // Moves both counters past whatever initialisation sent, so the first case starts from an
    // empty list.
    NewWritesTo(13);
    NewWritesTo(112);
    struct Case {
        const char* what;
        std::function<int()> call;
        int result;
        std::vector<Bytes> device13;
        std::vector<Bytes> device112;
    };
    // The cases share one control and must run in this order: the second 3071 is skipped because
    // the first went out. A DAC write is 2, then 32 plus the high bits, then the low byte: 3071 =
    // 11 * 256 + 255 gives 43, 255. Switching on sends 47, 255, which is 4095 in the same form.
    const std::vector<Case> cases{
        {"off after reset", [&] { return mControl.SetState(2); }, 0, {}, {}},
        {"state 3", [&] { return mControl.SetState(3); }, -1, {}, {}},
        {"DAC 3071", [&] { return mControl.SetDAC(3071); }, 0, {{2, 43, 255}}, {}},
        {"DAC 3071 again", [&] { return mControl.SetDAC(3071); }, 0, {}, {}},
        {"DAC 4096", [&] { return mControl.SetDAC(4096); }, -1, {}, {}},
        {"DAC 0", [&] { return mControl.SetDAC(0); }, 0, {{2, 32, 0}}, {}},
        {"on", [&] { return mControl.SetState(1); }, 0, {{2, 47, 255}}, {}},
        {"brightness 255", [&] { return mControl.SetBrightness(255); }, 0, {}, {{59, 255}}},
        {"brightness 256", [&] { return mControl.SetBrightness(256); }, -1, {}, {}},
        {"brightness 0", [&] { return mControl.SetBrightness(0); }, 0, {}, {{59, 0}}},
    };
    for (const Case& c : cases) {
        // The call has to come first; each NewWritesTo then consumes what it returns, so the next
        // case sees only its own bytes.
        EXPECT_EQ(c.call(), c.result) << c.what;
        EXPECT_EQ(NewWritesTo(13), c.device13) << c.what;
        EXPECT_EQ(NewWritesTo(112), c.device112) << c.what;
    }
    const TLEDControl::TRecord& record = mControl.Record();
    EXPECT_EQ(record.mStateSkips, 1);
    EXPECT_EQ(record.mStateValueErrors, 1);
    EXPECT_EQ(record.mDACSkips, 1);
    EXPECT_EQ(record.mDACRangeErrors, 1);
    EXPECT_EQ(record.mBrightnessRangeErrors, 1);
    // Just 3071 and 0 count as DAC writes; switching on goes to the same device but counts as a
    // state write.
    EXPECT_EQ(record.mDACWrites, 2);
    EXPECT_EQ(record.mStateWrites, 1);
    EXPECT_EQ(record.mState, 1);
    // The state and the DAC are separate records of device 13.
    EXPECT_EQ(record.mDAC, 0);
    // Starts at a value no read should give, so a GetDAC that leaves it untouched fails.
    int32_t value = -1;
    EXPECT_EQ(mControl.GetDAC(value), 0);
    EXPECT_EQ(value, 0);
    EXPECT_EQ(mControl.GetBrightness(value), 0);
    EXPECT_EQ(value, 0);
    EXPECT_EQ(mControl.Record().mDACReads, 1);
    EXPECT_EQ(mControl.Record().mBrightnessReads, 1);

    // Reset clears the counts and returns the state to 2, the state in which the first case's
    // SetState(2) had nothing to send.
    mControl.Reset();
    EXPECT_EQ(mControl.Record().mDACWrites, 0);
    EXPECT_EQ(mControl.GetState(), 2);
}

TEST_F(LEDControlTest, AValueThatWasNotAcknowledgedIsSentAgain) {
    Head().Faults().SetI2CNack(TLEDControl::kBrightnessDevice, true);
    EXPECT_EQ(mControl.SetBrightness(200), -1);
    EXPECT_EQ(mControl.Record().mBrightnessWriteFailures, 1);
    // The record keeps the old 0, not the refused 200; otherwise the repeat below would be skipped
    // as already sent.
    EXPECT_EQ(mControl.Record().mBrightness, 0);
    int32_t external = 0;
    EXPECT_EQ(ovsys_IsExternalI2CBusEnabled(&external), kSuccess);
    EXPECT_EQ(external, 1) << "the external bus is back after a failed write";

    Head().Faults().SetI2CNack(TLEDControl::kBrightnessDevice, false);
    // Drops anything listed for the refused attempt, so the next check sees the repeat alone.
    NewWritesTo(112);
    EXPECT_EQ(mControl.SetBrightness(200), 0);
    EXPECT_EQ(NewWritesTo(112), (std::vector<Bytes>{{59, 200}}));
    EXPECT_EQ(mControl.Record().mBrightness, 200);

    Head().Faults().SetI2CNack(TLEDControl::kDACDevice, true);
    EXPECT_EQ(mControl.SetDAC(100), -1);
    EXPECT_EQ(mControl.SetState(1), -1);
    // One failure from SetDAC and one from SetState: both write to device 13 and share this
    // counter.
    EXPECT_EQ(mControl.Record().mDACWriteFailures, 2);
    EXPECT_EQ(mControl.GetState(), 2);
}

}  // namespace
}  // namespace engine_test
