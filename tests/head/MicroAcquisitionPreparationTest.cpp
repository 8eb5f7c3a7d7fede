// The acquisition preparation against a simulated PCI camera: the geometry, parameter block and
// readout sequence the head receives, the plan left for the acquisition memory, and the
// settings record left as it was found.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <limits>
#include <vector>

#include "acquisition/AcqMem.h"
#include "device/DeviceTables.h"
#include "head/MicroSimulation.h"
#include "settings/AcqData.h"
#include "settings/RegionReadout.h"

namespace {

using OrvelTest::MicroPciTest;

// The codes the preparation is expected to answer with: 20004 for an image size of zero pixels,
// 20015 for an area that gives no readout (a bin of 0, no sub-image, a slow factor of 0) and 20010
// for a series too long for the head's counter.
constexpr uint32_t kNoImages = 20004;
constexpr uint32_t kEmptyReadout = 20015;
constexpr uint32_t kSeriesTooLong = 20010;

// A 32 x 16 sensor read whole at 1 x 1.
void Configure(TAcqData& settings, uint8_t mode, int32_t accumulations, int32_t series) {
    settings.no_horizontal_pixels = 32;
    settings.no_vertical_pixels = 16;
    // The order is left, top, right, bottom, vertical bin, horizontal bin: columns 1-32 and rows
    // 1-16. The two corners are interleaved, so the 16 is the top row and not a column.
    settings.sub_images = {TTrackArea{1, 16, 32, 1, 1, 1}};
    settings.no_subimages = 1;
    settings.mode = mode;
    settings.no_of_accumulations = accumulations;
    settings.number_in_series = series;
    settings.exposure_time = 0.01f;
    settings.kinetic_cycle_time = 0.1f;
}

// Works on the settings of slot 0 and reads back what the simulated head recorded. The tests
// change the settings after ReadyMicro, because ReadyMicro writes the defaults over them.
class MicroPreparationTest : public MicroPciTest {
protected:
    Micro& ReadyMicro(uint8_t mode, int32_t accumulations, int32_t series) {
        Micro& micro = OpenMicro();
        Configure(Settings(), mode, accumulations, series);
        // The image size is set apart from the sub-image and has to agree with it: 32 x 16 = 512
        // pixels. A test that gives the area another size sets this again.
        micro.SetImageSize(0, 32 * 16);
        return micro;
    }
    TAcqData& Settings() { return Slots().Settings(0); }
    OrvelSim::HeadRecords Records() { return Head().Commands().Records(); }
    // value() throws when no block reached the head, so a test that reads words fails there
    // instead of comparing made-up zeros.
    std::array<uint32_t, 30> Block() { return Records().acquisition.value().words; }
};

TEST_F(MicroPreparationTest, KineticSeriesReachesTheHeadAsGeometryBlockAndReadoutSequence) {
    Micro& micro = ReadyMicro(3, 2, 5);

    ASSERT_EQ(micro.PrepareAcquisition(Settings(), true), kSuccess);

    const OrvelSim::HeadRecords records = Records();
    ASSERT_TRUE(records.geometry.has_value());
    // Word 1 carries the 16 sensor rows and word 4 the 32 columns.
    EXPECT_EQ(records.geometry->words, (std::array<uint32_t, 6>{0, 16, 0, 8, 32, 8}));
    const auto block = Block();
    EXPECT_EQ(block[0], 3u);
    EXPECT_EQ(block[1], 4u);
    // The expected word comes from the exposure the controller reports, not from the 0.01 s in the
    // settings, so an adjusted exposure still matches. Adding 0.5 before the cast rounds to the
    // nearest millisecond: 0.01 s gives 10.5, cut to 10.
    EXPECT_EQ(block[5], static_cast<uint32_t>(0.5 + 1000.0 * micro.GetExposureTime()))
        << "the exposure in milliseconds";
    // Word 9 holds the accumulations per image and word 10 the images of the series, here 2 and 5.
    // The tests below follow these two words through the other modes.
    EXPECT_EQ(block[9], 2u);
    EXPECT_EQ(block[10], 5u);
    // The time unit in microseconds: 1000 for the millisecond exposure here, 1 in the fast
    // kinetics test below.
    EXPECT_EQ(block[18], 1000u);
    EXPECT_EQ(block[27], 512u);
    EXPECT_FALSE(records.readoutSequence.empty());
    const TAcquisitionPlan& plan = micro.GetAcquisitionPlan();
    EXPECT_EQ(plan.numberOfImages, 5u);
    EXPECT_EQ(plan.accumulations, 2u);
    // A finite series uses store kind 0; the run-till-abort test below expects 1, the ring.
    EXPECT_EQ(plan.memoryStoreKind, 0);
    EXPECT_EQ(micro.GetImageWidth(), 32);
    EXPECT_EQ(micro.GetAcqMem()->GetConfig().miImageHeight, 16);
    EXPECT_EQ(micro.GetAcqMem()->GetConfig().miNumberAccumulations, 2);
}

TEST_F(MicroPreparationTest, RunTillAbortIsSentAsAnEndlessKineticSeriesIntoARing) {
    // The 3 accumulations and 10 images are there to be ignored: the block must carry 1
    // accumulation and the endless count instead.
    Micro& micro = ReadyMicro(5, 3, 10);

    ASSERT_EQ(micro.PrepareAcquisition(Settings(), true), kSuccess);

    const auto block = Block();
    EXPECT_EQ(block[0], 3u);
    EXPECT_EQ(block[9], 1u);
    // 2147483647 is 2^31 - 1, the largest signed 32-bit value, which stands for a series without
    // an end.
    EXPECT_EQ(block[10], 2147483647u);
    EXPECT_EQ(micro.GetAcquisitionPlan().memoryStoreKind, 1);
}

// Operation mode 99 takes the accumulations as a series for the head, and only for this
// preparation: the settings hold their own values afterwards, even when the head refuses.
TEST_F(MicroPreparationTest, SeriesForAccumulationIsSentAndTheSettingsArePutBack) {
    for (const bool refuse : {false, true}) {
        SCOPED_TRACE(refuse ? "command 7 refused" : "accepted");
        Micro& micro = ReadyMicro(2, 5, 1);
        Settings().SystemOperation = 99;
        Settings().mAdditionalDataFlags[0] = 1;
        // Command 7 is refused in the second round only. The fault is written in both rounds, and
        // the first one succeeds with 0.
        Head().Faults().refusedCommand = refuse ? 7 : 0;

        const uint32_t result = micro.PrepareAcquisition(Settings(), true);

        if (refuse) {
            EXPECT_NE(result, kSuccess);
        } else {
            ASSERT_EQ(result, kSuccess);
            // Mode 2 with 5 accumulations of 1 image goes out as mode 3 with 1 accumulation and 5
            // images, so the head delivers the 5 frames separately.
            const auto block = Block();
            EXPECT_EQ(block[0], 3u);
            EXPECT_EQ(block[9], 1u);
            EXPECT_EQ(block[10], 5u);
            EXPECT_TRUE(micro.IsSeriesForAccumulation());
        }
        // Checked after both outcomes: the values swapped in for the head have to be undone on the
        // failing path as well as on the successful one.
        EXPECT_EQ(Settings().mode, 2);
        EXPECT_EQ(Settings().no_of_accumulations, 5);
        EXPECT_EQ(Settings().number_in_series, 1);
    }
}

// The parameter pairs a driver build with the expected words 9 and 10 of the block, accumulations
// first and then the series count.
class MicroPreparationDriverBuildTest
    : public MicroPreparationTest,
      public testing::WithParamInterface<std::pair<uint32_t, std::array<uint32_t, 2>>> {
protected:
    OrvelSim::PciCardSettings CardSettings() const override {
        OrvelSim::PciCardSettings settings;
        // The version word has 60 in its upper 16 bits and the build in its lower 16: build 1048
        // gives 3932160 + 1048 = 3933208.
        settings.driverVersion = (60u << 16) | GetParam().first;
        return settings;
    }
};

// Sequencer heads on newer drivers count a kinetic series frame by frame.
TEST_P(MicroPreparationDriverBuildTest, SequencerHeadCountsBySeriesOrByFrame) {
    Micro& micro = ReadyMicro(3, 4, 10);
    micro.SetEMCCDHead(true);

    ASSERT_EQ(micro.PrepareAcquisition(Settings(), true), kSuccess);

    const auto block = Block();
    EXPECT_EQ((std::array<uint32_t, 2>{block[9], block[10]}), GetParam().second);
}

// The two builds sit on either side of the switch. Build 1048 gets 1 accumulation and 4 x 10 = 40
// frames; build 1047 still gets 4 accumulations and 10 images.
INSTANTIATE_TEST_SUITE_P(Builds, MicroPreparationDriverBuildTest,
                         testing::Values(std::make_pair(1048u, std::array<uint32_t, 2>{1, 40}),
                                         std::make_pair(1047u, std::array<uint32_t, 2>{4, 10})));

TEST_F(MicroPreparationTest, RefusedPreparationsSendNothing) {
    struct Case {
        const char* name;
        void (*change)(Micro&, TAcqData&);
        uint32_t result;
    };
    // Each case spoils one value of an otherwise valid preparation, so its code can come from that
    // value alone. The lambdas capture nothing, which lets them convert to the plain function
    // pointer in Case.
    const Case cases[] = {
        {"no pixels", [](Micro& m, TAcqData&) { m.SetImageSize(0, 0); }, kNoImages},
        {"horizontal bin 0", [](Micro&, TAcqData& s) { s.sub_images[0].horizontal_bin = 0; },
         kEmptyReadout},
        {"vertical bin 0", [](Micro&, TAcqData& s) { s.sub_images[0].vertical_bin = 0; },
         kEmptyReadout},
        {"no sub-image", [](Micro&, TAcqData& s) { s.sub_images.clear(); }, kEmptyReadout},
        {"slow factor 0", [](Micro&, TAcqData& s) { s.FakeSlowVerticalSpeedFactor = 0; },
         kEmptyReadout},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Runs again for each case, so Configure and SetImageSize put back the sub-images and the
        // pixel count the case before has changed. Configure does not write the slow factor, which
        // the last case changes.
        Micro& micro = ReadyMicro(3, 1, 5);
        c.change(micro, Settings());

        EXPECT_EQ(micro.PrepareAcquisition(Settings(), true), c.result);

        // Both records are checked, since a refusal that came after the geometry had gone out
        // would leave the head half programmed.
        EXPECT_FALSE(Records().geometry.has_value());
        EXPECT_FALSE(Records().acquisition.has_value());
    }
}

// 2^31 - 1 frames would read as "until aborted"; the series is refused instead of sent.
TEST_F(MicroPreparationTest, SeriesTheHeadCannotCountIsRefusedBeforeTheBlock) {
    // Too long whichever way it is counted: by image it is already 2^31 - 1, and by frame it is 2
    // x 2147483647 = 4294967294, beyond a signed 32-bit count.
    Micro& micro = ReadyMicro(3, 2, 2147483647);
    micro.SetEMCCDHead(true);

    EXPECT_EQ(micro.PrepareAcquisition(Settings(), true), kSeriesTooLong);

    EXPECT_FALSE(Records().acquisition.has_value());
    // The refused length stays in the settings as given; it is not cut down to a length the head
    // could count.
    EXPECT_EQ(Settings().number_in_series, 2147483647);
}

// The readout sequence is built from scaled copies: the settings' sub-images never change.
TEST_F(MicroPreparationTest, SlowVerticalFactorAndLeadingRowLeaveTheSubImagesAlone) {
    Micro& micro = ReadyMicro(3, 1, 2);
    Settings().FakeSlowVerticalSpeedFactor = 2;
    Settings().PhotonCountingCCD = 1;
    Settings().FullResolution = 1;
    // Half the sensor's rows, so that scaling by the factor of 2 would show: a top of 16
    // afterwards would mean the settings' own area had been scaled instead of a copy.
    Settings().sub_images = {TTrackArea{1, 8, 32, 1, 1, 1}};
    micro.SetImageSize(0, 32 * 8);

    ASSERT_EQ(micro.PrepareAcquisition(Settings(), true), kSuccess);

    const TTrackArea& area = Settings().sub_images.front();
    EXPECT_EQ((std::array<int32_t, 6>{area.left, area.top, area.right, area.bottom,
                                      area.vertical_bin, area.horizontal_bin}),
              (std::array<int32_t, 6>{1, 8, 32, 1, 1, 1}));
    EXPECT_TRUE(micro.HasLeadingRow());
    EXPECT_EQ(micro.GetAcquisitionPlan().extraRowPixels, 32u);
    // The slow factor does not enlarge the image: 8 rows and the leading row make 9 rows of 32
    // pixels, 288 in all. The geometry does count the factor, with 16 x 2 + 1 = 33 rows.
    EXPECT_EQ(micro.GetTotalImageCount(), 32u * 9);
    EXPECT_EQ(Block()[27], 32u * 9);
    EXPECT_EQ(Records().geometry->words[1], 33u) << "16 rows at factor 2, and the leading row";
    EXPECT_FALSE(Records().readoutSequence.empty());
}

TEST_F(MicroPreparationTest, FastKineticsReadsTheSubAreasAboveTheExposedOne) {
    Micro& micro = ReadyMicro(4, 1, 1);
    Settings().no_vertical_pixels = 512;
    Settings().sub_images = {TTrackArea{1, 512, 32, 1, 1, 1}};
    Settings().FKRows = 32;
    Settings().FKTracks = 4;
    Settings().FKReadMode = 4;
    // Four tracks of 32 rows, each row 32 pixels wide: 4096 pixels.
    micro.SetImageSize(0, 32 * 32 * 4);

    ASSERT_EQ(micro.PrepareAcquisition(Settings(), true), kSuccess);

    // Starts at the full buffer size for the builder to write into and is cut to the words it
    // used, so the comparison below covers length and content.
    std::vector<uint32_t> expected(kRegionReadoutBufferWords);
    // The 4 tracks of 32 rows take 128 rows and end 32 rows short of the sensor's last row: 512 -
    // 32 = 480 is the top, and 480 - 128 + 1 = 353 the bottom.
    const TTrackArea rows353to480{1, 480, 32, 353, 1, 1};
    // The expected words come from the shared builder, so this test pins down the area and
    // arguments the preparation hands over, not how the words are encoded.
    const uint32_t words = BuildRegionReadoutSequence({32, 512, 0, 0, 8, 8},
                                                      std::span(&rows353to480, 1), 1, expected, 4);
    // An empty expectation would match a head that received nothing, so the builder has to produce
    // words before the comparison means anything.
    ASSERT_GT(words, 0u);
    expected.resize(words);
    EXPECT_EQ(Records().readoutSequence, expected);
    EXPECT_EQ(Block()[16], 32u);
    EXPECT_EQ(Block()[17], 4u);
    EXPECT_EQ(Block()[18], 1u) << "microseconds in fast kinetics";
}

// A float that does not fit an unsigned word has no defined conversion in C++, so the preparation
// has to settle NaN and overlarge times before it casts them.
TEST_F(MicroPreparationTest, ShiftTimesSaturateInTheBlockAndNoReadoutTimeHasNoPipeline) {
    Micro& micro = ReadyMicro(3, 1, 2);
    Settings().data_h_shift_speed = 0.0f;
    Settings().dummy_v_shift_speed = std::numeric_limits<float>::quiet_NaN();
    Settings().vertical_horizontal_time = 1.0e4f;
    Settings().number_readout_speeds = 1;
    Settings().readout_speed[0] = 0.0f;
    // The listed speed of 0 equals the pixel time of 0, so a plain comparison would find it and
    // send pipeline 7. Word 22 has to stay 0 instead.
    Settings().PipeLine[0] = 7;

    ASSERT_EQ(micro.PrepareAcquisition(Settings(), true), kSuccess);
    const auto block = Block();
    EXPECT_EQ(block[11], 0u) << "NaN gives 0";
    EXPECT_EQ(block[13], 0xFFFFFFFFu) << "saturated, not wrapped";
    EXPECT_EQ(block[15], 0u);
    EXPECT_EQ(block[22], 0u) << "no speed matches a pixel time of 0";
}

TEST_F(MicroPreparationTest, FileSizeOfAHugeImageSaturatesInTheSettings) {
    Micro& micro = ReadyMicro(3, 1, 2);
    micro.SetImageSize(0, 2'000'000'000);

    // The result is left unchecked; the test is about the file size written on the way.
    micro.PrepareAcquisition(Settings(), true);
    EXPECT_EQ(Settings().mAcqMemConfig.MultiImageFileSize, std::numeric_limits<int32_t>::max())
        << "4000000000 bytes do not fit: saturated, not wrapped";
    // The store's own configuration keeps the exact size: 4000000000 is above the signed limit of
    // 2147483647 but below the unsigned one of 4294967295.
    EXPECT_EQ(micro.GetAcqMem()->GetConfig().MultiImageFileSize, 4'000'000'000u);
}

TEST_F(MicroPreparationTest, PrescansArePlannedForSeriesOnly) {
    struct Case {
        uint8_t mode;
        int32_t expected;
    };
    // Modes 2 and 3 keep the 4 prescans, while modes 1 and 5 plan none although the settings still
    // ask for 4.
    for (const Case c : {Case{2, 4}, Case{3, 4}, Case{1, 0}, Case{5, 0}}) {
        Micro& micro = ReadyMicro(c.mode, 1, 3);
        Settings().mPrescans = 4;
        // The mode is a uint8_t, which a stream prints as a character; int{} makes the failure
        // message show the number.
        ASSERT_EQ(micro.PrepareAcquisition(Settings(), true), kSuccess) << int{c.mode};
        EXPECT_EQ(micro.GetAcquisitionPlan().preScans, c.expected) << int{c.mode};
    }
}

// A USB head has no command mailbox: the preparation sends no geometry, block or sequence.
class MicroUsbPreparationTest : public OrvelTest::MicroUsbTest {};

TEST_F(MicroUsbPreparationTest, NothingGoesThroughTheMailbox) {
    AttachProgrammedCamera();
    Micro& micro = MakeMicro();
    ASSERT_TRUE(micro.LoadFirmware());
    ASSERT_EQ(micro.OpenDevice(false), kSuccess);
    TAcqData& settings = Slots().Settings(0);
    Configure(settings, 3, 4, 10);
    micro.SetImageSize(0, 32 * 16);

    ASSERT_EQ(micro.PrepareAcquisition(settings, true), kSuccess);
    const OrvelSim::HeadRecords records = Head().Commands().Records();
    EXPECT_FALSE(records.geometry.has_value());
    EXPECT_FALSE(records.acquisition.has_value());
    EXPECT_TRUE(records.readoutSequence.empty());
    // The plan is filled in all the same, because the acquisition memory is laid out from it
    // whichever bus the camera is on.
    EXPECT_EQ(micro.GetAcquisitionPlan().numberOfImages, 10u);
    EXPECT_EQ(micro.GetAcquisitionPlan().accumulations, 4u);
}

// A delay generator assigned to the camera for the test, and the device's record cleared.
class MicroGateTimingTest : public MicroPreparationTest {
protected:
    // The notify record is reached through a free function and not through the fixture, so values
    // left in it could show up in a later test. The assignment is removed first, while the base
    // class still has the controller.
    void TearDown() override {
        TheMicro().SetDelayGeneratorType(-1, 0, "");
        OrvelDevice::NotifyRecord(0) = OrvelDevice::CameraNotifyRecord{};
        MicroPreparationTest::TearDown();
    }
    Micro& WithDelayGenerator() {
        Micro& micro = ReadyMicro(3, 1, 2);
        // Index 0 with type 15 assigns a generator, and an index of -1 takes the assignment away.
        // The gate times reach the device when there is an assignment and SystemOperation is 5;
        // the next but one test drops each in turn.
        micro.SetDelayGeneratorType(0, 15, "");
        Settings().SystemOperation = 5;
        return micro;
    }
    static OrvelDevice::CameraNotifyRecord& Record() { return OrvelDevice::NotifyRecord(0); }
};

TEST_F(MicroGateTimingTest, ClassicGateReachesTheDeviceInNanosecondsWithStepping) {
    Micro& micro = WithDelayGenerator();
    // Seconds in the settings, whole nanoseconds in the record: 1.5e-6 s is 1500, 2e-8 s is 20 and
    // the later step of 1e-9 s is 1.
    Settings().gate_delay = 1.5e-6f;
    Settings().gate_width = 2e-8f;
    Settings().gate_step = 0.0f;

    ASSERT_EQ(micro.PrepareAcquisition(Settings(), true), kSuccess);
    EXPECT_EQ(Record().stepDelay, 1500u);
    EXPECT_EQ(Record().delayStep, 0u);
    EXPECT_EQ(Record().stepWidth, 20u);
    EXPECT_EQ(Records().gateStepping, 0u);

    Settings().gate_step = 1e-9f;
    Record().reportMode = 1;  // as an averaging acquisition would have left it
    ASSERT_EQ(micro.PrepareAcquisition(Settings(), true), kSuccess);
    EXPECT_EQ(Record().delayStep, 1u);
    EXPECT_EQ(Records().gateStepping, 1u) << "a step turns gate stepping on";
    EXPECT_EQ(Record().frameLimitMode, 1u) << "the device steps the generator image by image";
    EXPECT_EQ(Record().reportMode, 0u) << "without frame averaging every frame is reported";

    Settings().gate_step = 0.0f;
    ASSERT_EQ(micro.PrepareAcquisition(Settings(), true), kSuccess);
    EXPECT_EQ(Records().gateStepping, 0u);
    EXPECT_EQ(Record().frameLimitMode, 0u) << "and stops stepping with the step";
}

TEST_F(MicroGateTimingTest, WithoutAnAssignmentOrInAnotherOperationModeTheGateIsCleared) {
    Micro& micro = WithDelayGenerator();
    Settings().gate_delay = 1.5e-6f;
    Settings().gate_step = 1e-9f;
    Settings().SystemOperation = 1;
    ASSERT_EQ(micro.PrepareAcquisition(Settings(), true), kSuccess);
    // The settings still hold a delay of 1.5e-6 s, so the 0 shows that the preparation clears the
    // record instead of skipping it.
    EXPECT_EQ(Record().stepDelay, 0u);
    EXPECT_EQ(Records().gateStepping, 0u);

    micro.SetDelayGeneratorType(-1, 0, "");
    Settings().SystemOperation = 5;
    ASSERT_EQ(micro.PrepareAcquisition(Settings(), true), kSuccess);
    EXPECT_EQ(Record().stepDelay, 0u);
    EXPECT_EQ(Records().gateStepping, 0u);
}

TEST_F(MicroGateTimingTest, ClassicIntensifiedHeadTakesDelayThenWidth) {
    Micro& micro = WithDelayGenerator();
    Settings().Quell = 1;
    Settings().mClassicGateDelay = 3e-7;
    Settings().mClassicGateWidth = 5e-8;
    ASSERT_EQ(micro.PrepareAcquisition(Settings(), true), kSuccess);
    // These two arrive as doubles in the unit of the settings, unlike the whole nanoseconds of
    // stepDelay and stepWidth. Two different values reveal an exchange of delay and width.
    EXPECT_DOUBLE_EQ(Record().gateDelay, 3e-7);
    EXPECT_DOUBLE_EQ(Record().gateWidth, 5e-8);
}

TEST(MicroMultiAreaReadout, ChecksTheAreasAgainstTheSensorInOrder) {
    TAcqData settings;
    settings.no_vertical_pixels = 40;
    settings.no_horizontal_pixels = 64;
    struct Case {
        int32_t height, number, gap, vbin;
        uint32_t result;
    };
    // The rows needed are height + (number - 1) x (height + gap). A gap of 6 needs 10 + 2 x 16 =
    // 42 of 40 rows and gives 20083. Five areas without a gap need 50 rows and give 20067 instead,
    // as the areas alone are already too tall.
    const Case cases[] = {
        {10, 3, 5, 10, 20002},  // 10 + 2 x 15 = 40 rows exactly
        {10, 3, 6, 10, 20083},
        {10, 3, 5, 0, 20077},  // a vertical bin below 1 is refused, never divided by
        {10, 3, 5, 3, 20077},  // 10 rows are no whole number of 3-row bins
        {0, 3, 5, 1, 20066},
        {10, 5, 0, 10, 20067},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Micro::ValidateMultiAreaReadout(settings, c.height, c.number, 1, 64, 1, c.vbin,
                                                  c.gap, 0, 0, 1),
                  c.result)
            << c.height << " " << c.number << " " << c.gap << " " << c.vbin;
    }
}

}  // namespace

// Head firmware after build 150 takes the pixels of a 16-bit transfer in pairs, an odd last one
// padded; older firmware and 32-bit transfers take them one by one.
TEST(MicroTransferPixelsWordTest, SixteenBitTransfersToLaterFirmwareCountPixelPairs) {
    struct Case {
        uint32_t pixels;
        uint16_t firmwareBuild;
        bool sixteenBit;
        uint32_t word;
    };
    // Pairs are rounded up: 513 pixels give (513 + 1) / 2 = 257 and a single pixel still gives 1,
    // while 0 stays 0. Builds 150 and 151 mark the two sides of the switch.
    for (const Case c :
         {Case{512, 151, true, 256}, Case{513, 151, true, 257}, Case{1, 600, true, 1},
          Case{512, 150, true, 512}, Case{513, 151, false, 513}, Case{0, 151, true, 0}}) {
        EXPECT_EQ(Micro::TransferPixelsWord(c.pixels, c.firmwareBuild, c.sixteenBit), c.word)
            << c.pixels << " pixels, build " << c.firmwareBuild << ", 16-bit " << c.sixteenBit;
    }
}
