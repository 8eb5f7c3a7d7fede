// SetAcquisitionMode, SetNumberAccumulations, SetAccumulationCycleTime and SetNumberKinetics
// through the C API over default.ini's PCI camera and usb-emccd.ini's USB camera: what each
// records, the flags it sets, what the memory-filling and single-frame modes hold, and the
// refusals that change nothing.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "api/HeadImageCapacity.h"
#include "api/ShippedCameraFixture.h"
#include "api/orvelsdk.h"

namespace {

using OrvelTest::ApiShippedPciTest;
using OrvelTest::ApiShippedUsbTest;

class ApiAcquisitionModeTest : public ApiShippedPciTest {
protected:
    void SetUp() override {
        ApiShippedPciTest::SetUp();
        InitializeWithNothingPending();
    }

    bool Prepared() { return TheSlotMicro().IsAcquisitionPrepared(); }
    // The leading :: reaches the free function of the same name; without it the call would find
    // this method itself, which takes no argument.
    int32_t ImagesInMemory() { return ::ImagesInMemory(TheSlotMicro()); }
};

}  // namespace

// Every case stores its own mode and frame transfer setting, makes one call and compares the mode,
// the time-scan mode and both flags.
TEST_F(ApiAcquisitionModeTest, ModesAreMappedWhileFrameTransferIsOn) {
    struct Case {
        const char* what;
        int storedMode;
        int frameTransfer;
        int requested;
        int modeAfter;
        int timeScanAfter;  // TimeScanAcqMode starts at 7 to show when it is written
        // True when the call must raise the settings-changed flag and clear the prepared flag; the
        // two are expected to move together, so one value serves for both.
        bool flagged;
    };
    // The change is judged on the mapped mode, not on the requested one. With 6 stored, a request
    // for 2 maps to 6 again, so nothing is flagged although TimeScanAcqMode goes from 7 to 0.
    // Request 11 gives 6 whatever the frame transfer setting is.
    const Case cases[] = {
        {"2 becomes 6 (accumulation)", 1, 1, 2, 6, 0, true},
        {"3 becomes 6 (kinetic series)", 1, 1, 3, 6, 1, true},
        {"5 becomes 7", 1, 1, 5, 7, 7, true},
        {"4 stays", 1, 1, 4, 4, 7, true},
        {"11 is 6, frame transfer on", 1, 1, 11, 6, 7, true},
        {"11 is 6, frame transfer off", 1, 0, 11, 6, 7, true},
        {"6 stored: 2 only rewrites the time-scan mode", 6, 1, 2, 6, 0, false},
        {"6 stored: 3 only rewrites the time-scan mode", 6, 1, 3, 6, 1, false},
        {"2 with frame transfer off", 1, 0, 2, 2, 7, true},
        {"the stored mode again", 3, 0, 3, 3, 7, false},
    };
    for (const Case& c : cases) {
        Settings().mode = static_cast<uint8_t>(c.storedMode);
        Settings().FrameTransferAcqMode = c.frameTransfer;
        Settings().TimeScanAcqMode = 7;
        // Has to come before each call: it clears the settings-changed flag and sets the prepared
        // flag, which the case before may have left the other way round.
        MarkPrepared();
        EXPECT_EQ(SetAcquisitionMode(c.requested), 20002u) << c.what;
        EXPECT_EQ(Settings().mode, c.modeAfter) << c.what;
        EXPECT_EQ(Settings().TimeScanAcqMode, c.timeScanAfter) << c.what;
        EXPECT_EQ(SettingsChanged(), c.flagged) << c.what;
        EXPECT_EQ(Prepared(), !c.flagged) << c.what;
    }
    EXPECT_TRUE(Log().HasParamsAndResult("SetAcquisitionMode"));
    // The first record belongs to the first case and holds the caller's 2, not the 6 it was mapped
    // to.
    EXPECT_EQ(Log().RecordsOf("SetAcquisitionMode").front(), "Params: mode[ 2 ]");
}

// Crop goes off even though mode 1 is already stored, so this step does not depend on the mode
// being different, and it raises no flag of its own.
TEST_F(ApiAcquisitionModeTest, ModeOneWithFrameTransferSwitchesCropOff) {
    Settings().FrameTransferAcqMode = 1;
    Settings().crop.SetCropModeEnabled(true);
    MarkPrepared();
    EXPECT_EQ(SetAcquisitionMode(1), 20002u);
    EXPECT_EQ(Settings().mode, 1);
    EXPECT_FALSE(Settings().crop.IsCropModeEnabled());
    EXPECT_FALSE(SettingsChanged()) << "mode 1 was stored already";
}

TEST_F(ApiAcquisitionModeTest, RefusedModesKeepTheStoredModeButFlagTheChange) {
    // 256 and -1 would turn into 0 and 255 if they were cut to a byte before the check, so the
    // whole int has to be tested.
    for (const int mode : {8, 12, 256, -1}) {
        Settings().mode = 3;
        MarkPrepared();
        EXPECT_EQ(SetAcquisitionMode(mode), 20066u) << mode;
        EXPECT_EQ(Settings().mode, 3) << mode;
        // A refused mode still costs the caller the preparation, unlike the refused counts, times
        // and series lengths in the tests below, which leave the flags as they were.
        EXPECT_TRUE(SettingsChanged()) << mode;
        EXPECT_FALSE(Prepared()) << mode;
    }
    EXPECT_EQ(Log().RecordsOf("SetAcquisitionMode").back(), "Result: ui ret[ 20066 ]");
}

// The camera comes up with bVexa set and mode 1 stored, so the first call is refused; clearing
// bVexa alone makes the same call succeed.
TEST_F(ApiAcquisitionModeTest, ModeZeroOnlyOutsideTheVexaFamily) {
    EXPECT_EQ(SetAcquisitionMode(0), 20066u);
    EXPECT_EQ(Settings().mode, 1);
    Settings().bVexa = 0;
    EXPECT_EQ(SetAcquisitionMode(0), 20002u);
    EXPECT_EQ(Settings().mode, 0);
}

TEST_F(ApiAcquisitionModeTest, ChangedModeDropsTheReadoutRegions) {
    // The list and its count are kept separately, so both are filled here and both must be empty
    // after the change from mode 1 to 3.
    Settings().sub_images.resize(2);
    Settings().no_subimages = 2;
    EXPECT_EQ(SetAcquisitionMode(3), 20002u);
    EXPECT_TRUE(Settings().sub_images.empty());
    EXPECT_EQ(Settings().no_subimages, 0);
}

TEST_F(ApiAcquisitionModeTest, MemoryFillingModeHoldsTheCallersSeriesAside) {
    // A preparation of 512-pixel images in 1 MiB of device memory: 512 images of 4 bytes a pixel.
    Settings().sub_images = {TTrackArea{1, 16, 32, 1, 1, 1}};
    Settings().no_subimages = 1;
    TheSlotMicro().SetImageSize(0, 512);
    TheSlotMicro().SetDMASize(1048576.0);
    ASSERT_EQ(TheSlotMicro().PrepareAcquisition(Settings(), false), 20002u);
    // 1048576 bytes divided by 512 x 4 bytes gives 512. The figure differs from the 50 requested
    // below, so the later checks can tell the memory's length from the caller's.
    ASSERT_EQ(ImagesInMemory(), 512);

    // These three calls must come before mode 5 is set, because that mode refuses a series length
    // and holds the accumulations at 1 and their cycle time at 0.
    ASSERT_EQ(SetNumberKinetics(50), 20002u);
    ASSERT_EQ(SetNumberAccumulations(4), 20002u);
    ASSERT_EQ(SetAccumulationCycleTime(0.5f), 20002u);
    // The API takes no kinetic cycle time: it is put in the settings as a preparation leaves it.
    Settings().kinetic_cycle_time = 2.0f;
    Settings().mUserTimes.KineticCycle = 2.0f;
    ASSERT_EQ(SetAcquisitionMode(5), 20002u);
    EXPECT_EQ(Settings().number_in_series, ImagesInMemory());
    // Entering the mode moves the caller's 50 here before number_in_series takes the memory's
    // count.
    EXPECT_EQ(Settings().mSavedNumberInSeries, 50);
    EXPECT_EQ(Settings().no_of_accumulations, 1);
    EXPECT_EQ(Settings().accumulate_cycle_time, 0.0f);
    EXPECT_EQ(Settings().mUserTimes.Accumulation, 0.0f);
    EXPECT_EQ(Settings().kinetic_cycle_time, 0.0f);
    EXPECT_EQ(Settings().mUserTimes.KineticCycle, 0.0f);

    // The stored mode again refreshes the length from memory and keeps the caller's value.
    Settings().number_in_series = 3;
    // If the length were saved again on this call, the 3 written just above would replace the 50
    // and the caller's value would be lost.
    EXPECT_EQ(SetAcquisitionMode(5), 20002u);
    EXPECT_EQ(Settings().number_in_series, ImagesInMemory());
    EXPECT_EQ(Settings().mSavedNumberInSeries, 50);

    // Leaving for mode 3 puts the saved 50 back in number_in_series, so the caller need not set it
    // again.
    ASSERT_EQ(SetAcquisitionMode(3), 20002u);
    EXPECT_EQ(Settings().number_in_series, 50);
}

TEST_F(ApiAcquisitionModeTest, SingleFrameModeForcesOneAccumulationKeepsTheSeries) {
    Settings().number_in_series = 50;
    Settings().no_of_accumulations = 4;
    Settings().accumulate_cycle_time = 0.5f;
    Settings().kinetic_cycle_time = 2.0f;
    ASSERT_EQ(SetAcquisitionMode(9), 20002u);
    EXPECT_EQ(Settings().mode, 9);
    // Mode 9 does not fill the memory, so the length stays at 50 where mode 5 would replace it
    // with the image count.
    EXPECT_EQ(Settings().number_in_series, 50);
    EXPECT_EQ(Settings().no_of_accumulations, 1);
    EXPECT_EQ(Settings().accumulate_cycle_time, 0.0f);
    EXPECT_EQ(Settings().kinetic_cycle_time, 0.0f);
}

TEST_F(ApiAcquisitionModeTest, AccumulationsAndCycleTime) {
    // Mode 3 leaves the count and the time to the caller; modes 5, 7 and 9 would force them to 1
    // and 0.
    Settings().mode = 3;
    MarkPrepared();
    // Zero is refused before anything is written: the count stays at 1 and no flag is raised.
    EXPECT_EQ(SetNumberAccumulations(0), 20066u);
    EXPECT_EQ(Settings().no_of_accumulations, 1);
    EXPECT_FALSE(SettingsChanged());

    EXPECT_EQ(SetNumberAccumulations(4), 20002u);
    EXPECT_EQ(Settings().no_of_accumulations, 4);
    EXPECT_TRUE(SettingsChanged());
    EXPECT_FALSE(Prepared());
    MarkPrepared();
    EXPECT_EQ(SetNumberAccumulations(4), 20002u);
    EXPECT_FALSE(SettingsChanged()) << "an equal value changes nothing";

    // The time is stored twice, in the working settings and in mUserTimes, and the two must agree.
    EXPECT_EQ(SetAccumulationCycleTime(0.25f), 20002u);
    EXPECT_EQ(Settings().accumulate_cycle_time, 0.25f);
    EXPECT_EQ(Settings().mUserTimes.Accumulation, 0.25f);
    EXPECT_TRUE(SettingsChanged());
    EXPECT_TRUE(Prepared()) << "a time leaves the acquisition set-up alone";
    // This call also leaves 0 stored, which is the value the refusals below expect to find
    // unchanged.
    EXPECT_EQ(SetAccumulationCycleTime(0.0f), 20002u) << "zero is a time";

    struct Refusal {
        const char* what;
        float time;
    };
    constexpr float kInfinity = std::numeric_limits<float>::infinity();
    // Not a number compares false with everything, so a check made only of "below zero" and "above
    // the limit" would let it through. 32768.5 can be held exactly in a float, so it really lies
    // beyond the limit of 32768.
    for (const Refusal& r :
         {Refusal{"negative", -0.5f},
          Refusal{"not a number", std::numeric_limits<float>::quiet_NaN()},
          Refusal{"infinite", kInfinity}, Refusal{"minus infinite", -kInfinity},
          Refusal{"beyond the longest time", 1e30f}, Refusal{"just beyond it", 32768.5f}}) {
        MarkPrepared();
        EXPECT_EQ(SetAccumulationCycleTime(r.time), 20066u) << r.what;
        EXPECT_EQ(Settings().accumulate_cycle_time, 0.0f) << r.what;
        EXPECT_FALSE(SettingsChanged()) << r.what;
    }
    EXPECT_EQ(SetAccumulationCycleTime(32768.0f), 20002u) << "the longest time itself";
    // The first record is that of the 0.25 call, written with six decimals.
    EXPECT_EQ(Log().RecordsOf("SetAccumulationCycleTime").front(), "Params: time[ 0.250000 ]");
}

TEST_F(ApiAcquisitionModeTest, SingleFrameModesHoldOneAccumulationAndNoCycleTime) {
    for (const int mode : {5, 7, 9}) {
        Settings().mode = static_cast<uint8_t>(mode);
        // A count the mode does not allow is put straight into the settings. The refused call
        // below then corrects it from 3 to 1, so a refusal here does write, though it raises no
        // flag.
        Settings().no_of_accumulations = 3;
        MarkPrepared();
        EXPECT_EQ(SetNumberAccumulations(3), 20066u) << mode;
        EXPECT_EQ(Settings().no_of_accumulations, 1) << mode;
        // One is the only count these modes take, and it is already stored by now, so nothing is
        // flagged.
        EXPECT_EQ(SetNumberAccumulations(1), 20002u) << mode;
        EXPECT_FALSE(SettingsChanged()) << mode;

        Settings().accumulate_cycle_time = 0.5f;
        Settings().mUserTimes.Accumulation = 0.5f;
        // The time equals the stored one and is refused all the same; both copies go back to zero.
        EXPECT_EQ(SetAccumulationCycleTime(0.5f), 20066u) << mode;
        EXPECT_EQ(Settings().accumulate_cycle_time, 0.0f) << mode;
        EXPECT_EQ(Settings().mUserTimes.Accumulation, 0.0f) << mode;
        EXPECT_FALSE(SettingsChanged()) << mode;
    }
}

TEST_F(ApiAcquisitionModeTest, SeriesLength) {
    // The caller's length is kept per slot outside the settings, so it is set to 0 here to stand
    // for no request yet.
    gSlotRequestedKinetics[0].store(0);
    Settings().mode = 3;
    MarkPrepared();
    EXPECT_EQ(SetNumberKinetics(-5), 20066u);
    EXPECT_EQ(Settings().number_in_series, 1);
    EXPECT_FALSE(SettingsChanged());

    // The series length is 1 already, yet the call counts as a change because it is compared with
    // the requested 0.
    EXPECT_EQ(SetNumberKinetics(1), 20002u);
    EXPECT_TRUE(SettingsChanged()) << "nothing was requested in this slot yet";

    struct Case {
        const char* what;
        int mode;
        uint8_t vexa;
        int number;
        uint32_t result;
        int seriesAfter;
    };
    // Mode 9 outside the Vexa family stores the number plus one, 10 becoming 11. For 2147483647
    // that sum would overflow an int32_t, so the call is refused and the series stays at 1.
    const Case cases[] = {
        {"mode 9 outside the Vexa family runs one more", 9, 0, 10, 20002, 11},
        {"mode 9 on a Vexa head", 9, 1, 10, 20002, 10},
        {"mode 3", 3, 0, 10, 20002, 10},
        {"mode 3, the largest length", 3, 0, 2147483647, 20002, 2147483647},
        {"mode 9, no room for the extra image", 9, 0, 2147483647, 20066, 1},
    };
    for (const Case& c : cases) {
        Settings().mode = static_cast<uint8_t>(c.mode);
        Settings().bVexa = c.vexa;
        Settings().number_in_series = 1;
        // 7 is none of the numbers in the table, so a stored request and an untouched one cannot
        // be confused.
        gSlotRequestedKinetics[0].store(7);
        EXPECT_EQ(SetNumberKinetics(c.number), c.result) << c.what;
        EXPECT_EQ(Settings().number_in_series, c.seriesAfter) << c.what;
        // The request keeps the caller's own number, 10 even where the series runs 11, and a
        // refused call leaves the 7.
        EXPECT_EQ(gSlotRequestedKinetics[0].load(), c.result == 20002 ? c.number : 7) << c.what;
    }

    // The caller's length is what counts as a change; the head's length is rewritten anyway.
    Settings().bVexa = 0;
    Settings().mode = 9;
    // Leaves 11 in the series and 10 as the request. The same 10 in mode 3 then rewrites the
    // series to 10, but matches the request and so flags nothing.
    ASSERT_EQ(SetNumberKinetics(10), 20002u);
    Settings().mode = 3;
    MarkPrepared();
    EXPECT_EQ(SetNumberKinetics(10), 20002u);
    EXPECT_EQ(Settings().number_in_series, 10);
    EXPECT_FALSE(SettingsChanged());
    EXPECT_TRUE(Prepared());
}

TEST_F(ApiAcquisitionModeTest, MemoryFillingModesRefuseASeriesLength) {
    gSlotRequestedKinetics[0].store(4);
    for (const int mode : {5, 7}) {
        Settings().mode = static_cast<uint8_t>(mode);
        Settings().number_in_series = 3;
        Settings().mSavedNumberInSeries = 40;
        MarkPrepared();
        // The refused call still refreshes the series from 3 to the memory's count, while the
        // saved 40 and the requested 4 stay for when the mode is left.
        EXPECT_EQ(SetNumberKinetics(10), 20066u) << mode;
        EXPECT_EQ(Settings().number_in_series, ImagesInMemory()) << mode;
        EXPECT_EQ(Settings().mSavedNumberInSeries, 40) << mode;
        EXPECT_EQ(gSlotRequestedKinetics[0].load(), 4) << mode;
        EXPECT_FALSE(SettingsChanged()) << mode;
    }
}

TEST_F(ApiAcquisitionModeTest, UninitialisedSlotIsRefusedFirst) {
    gSlotState[0].store(TSlotState::none);
    EXPECT_EQ(SetAcquisitionMode(3), 20075u);
    EXPECT_EQ(SetNumberAccumulations(2), 20075u);
    // A negative time gives 20066 on an initialised slot, so 20075 here shows that the state is
    // checked before the argument.
    EXPECT_EQ(SetAccumulationCycleTime(-1.0f), 20075u);
    EXPECT_EQ(SetNumberKinetics(0), 20075u);
    EXPECT_EQ(Settings().mode, 1);
    EXPECT_EQ(Settings().no_of_accumulations, 1);
    EXPECT_FALSE(SettingsChanged());
}

TEST_F(ApiShippedUsbTest, UsbCameraRecordsTheSameWay) {
    InitializeWithNothingPending();
    gSlotRequestedKinetics[0].store(0);
    EXPECT_EQ(SetAcquisitionMode(3), 20002u);
    EXPECT_EQ(SetAccumulationCycleTime(0.0f), 20002u);
    EXPECT_EQ(SetNumberAccumulations(2), 20002u);
    EXPECT_EQ(SetNumberKinetics(5), 20002u);
    EXPECT_EQ(Settings().mode, 3);
    EXPECT_EQ(Settings().no_of_accumulations, 2);
    EXPECT_EQ(Settings().number_in_series, 5);
    // The flags are read once after all four calls, with no reset in between, so they show the sum
    // of the calls and not which one raised them.
    EXPECT_TRUE(SettingsChanged());
    EXPECT_FALSE(TheSlotMicro().IsAcquisitionPrepared());
    for (const char* name : {"SetAcquisitionMode", "SetAccumulationCycleTime",
                             "SetNumberAccumulations", "SetNumberKinetics"}) {
        EXPECT_TRUE(Log().HasParamsAndResult(name)) << name;
    }
}
