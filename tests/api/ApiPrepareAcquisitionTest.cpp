// PrepareAcquisition over the shipped simulated PCI camera: its refusals (without a Result
// record), the rewrites it makes, the image size, the skipped re-application of an unchanged
// single scan, filter mode 2's conversion and its undoing, and the head controller's failures.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <filesystem>
#include <limits>
#include <string>
#include <vector>

#include "api/AcquisitionFixture.h"
#include "api/AcquisitionPreparation.h"
#include "api/CameraSlots.h"
#include "api/FilterMode.h"
#include "api/InitializedCameraFixture.h"
#include "api/SlotTemperatureState.h"
#include "api/orvelsdk.h"
#include "device/DeviceTables.h"
#include "support/EmccdDetectorIni.h"
#include "support/ExternalTools.h"
#include "support/FileContents.h"
#include "support/FitsFileChecks.h"
#include "support/ScopedTimeScale.h"
#include "support/SifReader.h"
#include "support/WaitUntil.h"
#include "util/ProductVersion.h"

namespace {

using OrvelTest::ApiShippedPciTest;

class ApiPrepareAcquisitionTest : public OrvelTest::AcquisitionTest<ApiShippedPciTest> {
protected:
    std::vector<std::string> Records() { return Log().RecordsOf("PrepareAcquisition"); }
};

TEST_F(ApiPrepareAcquisitionTest, SlotChecksComeFirstWithoutARecord) {
    gSlotState[0].store(TSlotState::none);
    EXPECT_EQ(PrepareAcquisition(), 20075u);
    Ready();
    gSlotState[0].store(TSlotState::deviceOnly);
    EXPECT_EQ(PrepareAcquisition(), 20013u);
    EXPECT_TRUE(Records().empty());
}

TEST_F(ApiPrepareAcquisitionTest, RefusedCombinationsReturnTheirCodeWithoutARecord) {
    struct Case {
        const char* name;
        std::function<void(TAcqData&)> settings;
        uint32_t result;
    };
    const Case cases[] = {
        {"amplifier the head lacks", [](TAcqData& s) { s.mAmplifier = 7; }, 20100},
        {"trigger 9 in a single scan",
         [](TAcqData& s) {
             s.trigger_source = 9;
             s.readout_mode = 0;
         },
         20095},
        {"random tracks without tracks", [](TAcqData& s) { s.readout_mode = 2; }, 20094},
        {"multi-track columns not whole bins",
         [](TAcqData& s) {
             s.readout_mode = 1;
             s.MultiTrackHStart = 1;
             s.MultiTrackHEnd = 10;
             s.MultiTrackHBin = 3;
         },
         20099},
        {"full vertical binning not whole bins",
         [](TAcqData& s) {
             s.readout_mode = 0;
             s.mFVBHBin = 3;
         },
         20099},
        {"single track binning below one",
         [](TAcqData& s) {
             s.readout_mode = 3;
             s.SingleTrackHBin = 0;
         },
         20099},
        {"read mode 6 track height 0",
         [](TAcqData& s) {
             s.readout_mode = 6;
             s.mReadMode6Tracks.mTrackHeight = 0;
         },
         20066},
    };
    for (const Case& c : cases) {
        Ready(c.settings);
        EXPECT_EQ(PrepareAcquisition(), c.result) << c.name;
        EXPECT_TRUE(Records().empty()) << c.name;
        TearDownSlots();
    }
}

// default.ini's camera with a head whose AD channels all have a pipeline four columns deep.
class ApiPrepareAcquisitionDeepPipelineTest : public ApiPrepareAcquisitionTest {
protected:
    OrvelSim::CameraDescription Camera() const override {
        OrvelSim::CameraDescription camera = OrvelTest::ShippedCamera("default.ini");
        camera.structure.push_back({"ADPipeLine", "4,4,4,4"});
        return camera;
    }
};

// The list read mode's areas are at least as wide as the selected channel's pipeline, in columns
// and in binned columns.
TEST_F(ApiPrepareAcquisitionDeepPipelineTest, ListAreasNarrowerThanThePipelineAreRefused) {
    struct Case {
        int32_t right;
        int32_t binning;
        uint32_t result;
    };
    for (const Case& c :
         {Case{3, 1, 20069}, Case{6, 2, 20076}, Case{4, 1, 20002}, Case{8, 2, 20002}}) {
        Ready([&](TAcqData& s) {
            s.readout_mode = 6;
            s.mReadMode6Tracks.mLeftColumn = 1;
            s.mReadMode6Tracks.mRightColumn = c.right;
            s.mReadMode6Tracks.mHorizontalBinning = c.binning;
        });
        EXPECT_EQ(PrepareAcquisition(), c.result) << c.right << " columns, binning " << c.binning;
        TearDownSlots();
    }
}

TEST_F(ApiPrepareAcquisitionTest, UnsuitedFilterModeIsSwitchedOff) {
    struct Case {
        int32_t filter;
        uint8_t mode;
        int32_t accumulations;
    };
    const Case cases[] = {{1, 4, 1}, {2, 2, 1}, {2, 3, 2}, {2, 1, 1}, {2, 4, 1}};
    for (const Case& c : cases) {
        Ready([&](TAcqData& s) {
            s.mode = c.mode;
            s.no_of_accumulations = c.accumulations;
        });
        StoreFilterMode(c.filter);
        EXPECT_EQ(PrepareAcquisition(), 20079u) << c.filter << " " << int{c.mode};
        EXPECT_EQ(GetFilterMode(), 0);
        TearDownSlots();
    }
}

TEST_F(ApiPrepareAcquisitionTest, VexaFullVerticalBinningRewritesFrameTransferModes) {
    Ready([](TAcqData& s) {
        s.readout_mode = 0;
        s.mode = 7;
        s.mFVBHBin = 3;  // refused later: the rewrite stays
    });
    EXPECT_EQ(PrepareAcquisition(), 20099u);
    EXPECT_EQ(Settings().mode, 5);
}

TEST_F(ApiPrepareAcquisitionTest, PreparedSingleScanStoresItsSizeAndSkipsWhenUnchanged) {
    Micro& micro = Ready();
    Settings().mode = 1;
    ASSERT_EQ(PrepareAcquisition(), 20002u);
    EXPECT_EQ(gSlotPixelsPerImage[0].load(), kPixels);
    EXPECT_FALSE(SettingsChanged());
    EXPECT_TRUE(micro.IsAcquisitionPrepared());
    EXPECT_EQ(Records(), (std::vector<std::string>{"Result: ui ret[ 20002 ]"}));

    gSlotPixelsPerImage[0].store(77);
    gSlotAcquisitionEvent[0].Set();
    ASSERT_EQ(PrepareAcquisition(), 20002u);
    EXPECT_EQ(gSlotPixelsPerImage[0].load(), 77) << "nothing re-applied";
    EXPECT_FALSE(gSlotAcquisitionEvent[0].Wait(0)) << "the event is reset all the same";
}

TEST_F(ApiPrepareAcquisitionTest, ImageSizeSumsTheRegionsInSixtyFourBits) {
    struct Case {
        std::vector<TTrackArea> tracks;
        uint32_t result;
        int32_t pixels;
    };
    const Case cases[] = {
        {{{1, 10, 100, 1, 2, 1}, {1, 30, 100, 21, 2, 1}}, 20002, 1000},
        {{{1, 10, 100, 1, 0, 1}}, 20004, -1},
        {{{1, 60000, 60000, 1, 1, 1}}, 20004, -1},
    };
    for (const Case& c : cases) {
        Ready([&](TAcqData& s) {
            s.bVexa = 0;  // the random tracks are taken as they are
            s.readout_mode = 2;
            s.RandomTrack.Tracks = c.tracks;
            s.RandomTrack.noTracks = static_cast<int32_t>(c.tracks.size());
        });
        gSlotPixelsPerImage[0].store(-1);
        const uint32_t result = PrepareAcquisition();
        if (c.result != 20002) {
            EXPECT_EQ(result, c.result);
        }
        EXPECT_EQ(gSlotPixelsPerImage[0].load(), c.pixels);
        TearDownSlots();
    }
}

TEST_F(ApiPrepareAcquisitionTest, FilterMode2TurnsAnAccumulationIntoASeries) {
    Ready([](TAcqData& s) {
        s.mode = 2;
        s.no_of_accumulations = 5;
        s.accumulate_cycle_time = 0.25f;
    });
    StoreFilterMode(2);
    ASSERT_EQ(PrepareAcquisition(), 20002u);
    EXPECT_EQ(Settings().mode, 3);
    EXPECT_EQ(Settings().number_in_series, 5);
    EXPECT_EQ(Settings().no_of_accumulations, 1);
    EXPECT_FLOAT_EQ(Settings().mUserTimes.KineticCycle, 0.25f);
    EXPECT_EQ(gSlotSavedAcquisitionMode[0].load(), 2);
    ASSERT_EQ(PrepareAcquisition(), 20002u) << "prepared again before any retrieval";
    EXPECT_EQ(gSlotSavedAcquisitionMode[0].load(), 2);
    EXPECT_EQ(Settings().mode, 3);
}

// A preparation failing after the conversion puts the accumulation back.
TEST_F(ApiPrepareAcquisitionTest, FailureAfterTheConversionRestoresTheAccumulation) {
    Ready([](TAcqData& s) {
        s.mode = 2;
        s.no_of_accumulations = 5;
        s.FullImageVBin = 0;  // no image size
    });
    StoreFilterMode(2);
    EXPECT_NE(PrepareAcquisition(), 20002u);
    EXPECT_EQ(Settings().mode, 2);
    EXPECT_EQ(Settings().no_of_accumulations, 5);
    EXPECT_EQ(Settings().number_in_series, 1);
    EXPECT_EQ(gSlotSavedAcquisitionMode[0].load(), 0);
}

TEST_F(ApiPrepareAcquisitionTest, Mode9WithoutVexaAddsALeadingImage) {
    Ready([](TAcqData& s) { s.mode = 9; });
    Settings().bVexa = 0;
    gSlotRequestedKinetics[0].store(10);
    PrepareAcquisition();
    EXPECT_EQ(Settings().number_in_series, 11);
    EXPECT_EQ(Settings().trigger_source, 1);

    gSlotRequestedKinetics[0].store(std::numeric_limits<int32_t>::max());
    gSlotSettingsChanged[0].store(1);
    EXPECT_EQ(PrepareAcquisition(), 20004u) << "one more than the largest series";
}

// The head refusing the acquisition set-up is the result: the device preparation that would
// succeed does not hide it.
TEST_F(ApiPrepareAcquisitionTest, FailedMemorySetUpIsReturned) {
    Micro& micro = Ready();
    Settings().mode = 3;
    Settings().number_in_series = 2;
    Head().Faults().refusedCommand.store(19);
    const uint32_t result = PrepareAcquisition();
    EXPECT_NE(result, 20002u);
    EXPECT_FALSE(micro.IsAcquisitionPrepared());
    Head().Faults().refusedCommand.store(0);
    gSlotSettingsChanged[0].store(1);
    EXPECT_EQ(PrepareAcquisition(), 20002u);
}

// A detector.ini whose slow vertical speed factor is below 1 gives the head no readout it can
// read: the preparation, and the start with it, are refused and the camera stays idle.
class ApiUnreadableReadoutTest : public ApiPrepareAcquisitionTest {
protected:
    std::string DetectorIni() const override {
        return OrvelTest::EmccdDetectorIniWith("SlowVerticalSpeedFactor=0\n");
    }
};

TEST_F(ApiUnreadableReadoutTest, SlowVerticalSpeedFactorBelowOneIsRefused) {
    Ready();
    EXPECT_EQ(PrepareAcquisition(), 20015u);
    EXPECT_EQ(StartAcquisition(), 20015u);
    int status = 0;
    ASSERT_EQ(GetStatus(&status), 20002u);
    EXPECT_EQ(status, 20073);
}

// The slot's own monitor thread brings the sensor to a stable temperature; a preparation with the
// cooler on notes the status, one with the cooler off leaves the note alone.
TEST_F(ApiPrepareAcquisitionTest, StabilisedTemperatureIsSeenOnce) {
    Ready();
    const OrvelTest::ScopedTimeScale fastCooling{2000.0};
    ASSERT_EQ(CoolerON(), 20002u);
    ASSERT_EQ(SetTemperature(-60), 20002u);
    float reading = 0.0f;
    ASSERT_TRUE(OrvelTest::WaitUntil([&] { return GetTemperatureF(&reading) == 20036u; }));
    ASSERT_EQ(PrepareAcquisition(), 20002u);
    EXPECT_EQ(gSlotTemperatureState[0].PreparedTemperatureStatus, 20036);
    ASSERT_EQ(CoolerOFF(), 20002u);
    ASSERT_EQ(PrepareAcquisition(), 20002u);
    EXPECT_EQ(gSlotTemperatureState[0].PreparedTemperatureStatus, 20036) << "cooler off: not seen";
}

// The shutter command sent after a preparation takes the prepared acquisition mode: an image in
// fast kinetics (mode 4) keeps its shutter under the head's automatic control (5), a single scan
// opens it for the exposure only (1).
TEST_F(ApiPrepareAcquisitionTest, ShutterCommandFollowsThePreparedAcquisitionMode) {
    struct Case {
        uint8_t mode;
        uint32_t control;
    };
    for (const Case c : {Case{4, 5}, Case{1, 1}}) {
        SCOPED_TRACE(testing::Message() << "acquisition mode " << int{c.mode});
        Ready([&](TAcqData& s) { s.mode = c.mode; });
        ASSERT_EQ(PrepareAcquisition(), 20002u);
        ASSERT_EQ(SetShutter(0, 0, 30, 20), 20002u);
        const auto shutter = Head().Commands().Records().shutter;
        ASSERT_TRUE(shutter.has_value());
        EXPECT_EQ(shutter->control, c.control);
        EXPECT_EQ(shutter->openingTime, 20u);
        EXPECT_EQ(shutter->closingTime, 30u);
    }
}

// A photon-counting CCD reads a leading row in image mode; at 1 microsecond per pixel its left
// dummy columns move by 4 plus the horizontal bin at every binning (at least 1 stays), its right
// ones by 1 when unbinned.
TEST_F(ApiPrepareAcquisitionTest, LeadingRowShiftsTheDummyColumnsAtEveryBinning) {
    struct Case {
        int32_t bin;
        int32_t left;
        int32_t right;
    };
    for (const Case c : {Case{1, -5, -1}, Case{2, -6, 0}, Case{4, -8, 0}}) {
        SCOPED_TRACE(testing::Message() << "horizontal bin " << c.bin);
        Micro& micro = Ready([&](TAcqData& s) {
            s.PhotonCountingCCD = 1;
            s.left_dummy_pixels = 7;
            s.right_dummy_pixels = 4;
            s.FullImageHBin = c.bin;
        });
        micro.SetEMCCDHead(false);
        Settings().data_h_shift_speed = 0.000001f;
        ASSERT_EQ(PrepareAcquisition(), 20002u);
        ASSERT_FLOAT_EQ(Settings().data_h_shift_speed, 0.000001f);
        const auto geometry = Head().Commands().Records().geometry;
        ASSERT_TRUE(geometry.has_value());
        EXPECT_EQ(geometry->LeftDummyColumns(), static_cast<uint32_t>(std::max(7 + c.left, 1)));
        EXPECT_EQ(geometry->RightDummyColumns(), static_cast<uint32_t>(4 + c.right));
        TearDownSlots();
    }
}

// Spool types 5 and 6 with the append flag name each run apart: the preparation adds the
// automatic suffix to the spool file name and moves on to the next number.
struct SpoolNameCase {
    int32_t type;
    uint8_t append;
    const char* name;
    int32_t nextIncrement;
};

class ApiSpoolNameTest : public OrvelTest::InitializedPciCameraTest,
                         public ::testing::WithParamInterface<SpoolNameCase> {
protected:
    OrvelSim::CameraDescription Camera() const override {
        return OrvelTest::ShippedCamera("default.ini");
    }
};

TEST_P(ApiSpoolNameTest, AppendedSuffixNamesTheRun) {
    InitializeCamera();
    TAcqData& settings = *gSlotAcqData[0];
    settings.bSpool = 1;
    settings.mSpoolFolder = Directory().string();
    settings.mSpoolFileStem = "run";
    settings.bOperator = 1;
    settings.Operator = "ann";
    settings.bAutoIncrement = 1;
    settings.miIncrementFieldWidth = 3;
    settings.increment = 7;
    settings.miSpoolType = GetParam().type;
    settings.mbAppendSpoolFile = GetParam().append;
    ASSERT_EQ(PrepareAcquisition(), 20002u);
    EXPECT_EQ(gSlotMicro[0]->GetAcquisitionPlan().spoolPath,
              Directory().string() + "/" + GetParam().name);
    EXPECT_EQ(settings.increment, GetParam().nextIncrement);
}

INSTANTIATE_TEST_SUITE_P(SpoolTypes, ApiSpoolNameTest,
                         ::testing::Values(SpoolNameCase{5, 1, "run_ann_007", 8},
                                           SpoolNameCase{6, 1, "run_ann_007", 8},
                                           SpoolNameCase{5, 0, "run", 7},
                                           SpoolNameCase{4, 1, "run", 7}));

// Spooled FITS and SIF files of the default camera name what they were made with: the head model
// of the detector INI, the SDK's version and the camera's serial number.
class ApiSpooledHeaderTest : public OrvelTest::InitializedDefaultCameraTest {
protected:
    // One short image spooled with spool type `type` into the fixture's folder as "run".
    void SpoolOneImage(int32_t type) {
        ASSERT_EQ(SetImage(1, 1, 1, 32, 1, 8), 20002u);
        ASSERT_EQ(SetExposureTime(0.001f), 20002u);
        TAcqData& settings = *gSlotAcqData[0];
        settings.bSpool = 1;
        settings.miSpoolType = type;
        settings.mSpoolFolder = Directory().string();
        settings.mSpoolFileStem = "run";
        gSlotSettingsChanged[0].store(1);
        ASSERT_EQ(StartAcquisition(), 20002u);
        EXPECT_EQ(WaitForAcquisitionEnd(), ORVEL_IDLE);
    }
    static std::array<int32_t, 4> ProductVersion() {
        std::array<int32_t, 4> v{};
        GetProductVersionNumbers(&v[0], &v[1], &v[2], &v[3]);
        return v;
    }
    static int SerialNumber() {
        int serial = 0;
        EXPECT_EQ(GetCameraSerialNumber(&serial), 20002u);
        return serial;
    }
};

TEST_F(ApiSpooledHeaderTest, FitsHeaderNamesHeadModelVersionAndSerial) {
    SpoolOneImage(5);

    const auto file = Directory() / "run.fits";
    std::vector<OrvelTest::FitsCard> cards;
    OrvelTest::WaitUntil([&] {
        cards = OrvelTest::ReadFitsHeader(file);
        return !cards.empty();
    });
    const std::array<int32_t, 4> v = ProductVersion();
    const std::string version = std::to_string(v[0]) + "." + std::to_string(v[1]) + "." +
                                std::to_string(v[2]) + "." + std::to_string(v[3]);
    EXPECT_NE(version, "0.0.0.0");
    EXPECT_EQ(OrvelTest::FindCard(cards, "HEAD").value, "EMCCD");
    EXPECT_EQ(OrvelTest::FindCard(cards, "DLLVER").value, version);
    EXPECT_EQ(OrvelTest::FindCard(cards, "SERNO").value, std::to_string(SerialNumber()));
    if (OrvelTest::HaveProgram("fitsverify")) {
        std::string report;
        EXPECT_TRUE(OrvelTest::FitsVerifyClean(file, report)) << report;
    }
}

TEST_F(ApiSpooledHeaderTest, SifHeaderNamesHeadModelVersionAndSerial) {
    SpoolOneImage(6);

    const auto file = Directory() / "run.sif";
    std::string bytes;
    OrvelTest::WaitUntil([&] {
        bytes = OrvelTest::ReadWholeFile(file);
        return bytes.size() > 44;
    });
    const SifReader::Header header = SifReader::ReadImage(bytes, 44, false).header;
    const std::array<int32_t, 4> v = ProductVersion();
    EXPECT_EQ(header.headModel, "EMCCD");
    EXPECT_EQ(header.softwareVersion,
              (std::array<uint32_t, 4>{static_cast<uint32_t>(v[0]), static_cast<uint32_t>(v[1]),
                                       static_cast<uint32_t>(v[2]), static_cast<uint32_t>(v[3])}));
    EXPECT_EQ(header.serialNumber, SerialNumber());
}

// The averaging the acquisition memory applies is named in the file: none with its neutral factor
// and frame count by default, and recursive averaging as the settings select it.
TEST_F(ApiSpooledHeaderTest, FitsHeaderNamesTheAveraging) {
    struct Case {
        int32_t mode;
        int32_t factor;
        int32_t frames;
    };
    for (const Case& c : {Case{0, 1, 1}, Case{5, 3, 2}}) {
        TAcqData& settings = *gSlotAcqData[0];
        if (c.mode != 0) {
            settings.mAveragingMode = c.mode;
            settings.mAveragingFactor = c.factor;
            settings.mAveragingFrameCount = c.frames;
        }
        const auto file = Directory() / "run.fits";
        std::filesystem::remove(file);
        SpoolOneImage(5);
        std::vector<OrvelTest::FitsCard> cards;
        OrvelTest::WaitUntil([&] {
            cards = OrvelTest::ReadFitsHeader(file);
            return !cards.empty();
        });
        EXPECT_EQ(OrvelTest::FindCard(cards, "AVGFTRMD").value, std::to_string(c.mode));
        EXPECT_EQ(OrvelTest::FindCard(cards, "AVGFCTR").value, std::to_string(c.factor));
        EXPECT_EQ(OrvelTest::FindCard(cards, "FRMCNT").value, std::to_string(c.frames));
    }
}

// usb-emccd.ini's camera with a count sensitivity table of distinct entries, 1 to 24 in the
// order of the head's table (readout speed, pre-amp gain, amplifier).
class ApiUsbSpooledSensitivityTest : public OrvelTest::InitializedUsbCameraTest {
protected:
    void SetUp() override {
        InitializedUsbCameraTest::SetUp();
        OrvelSim::CameraDescription camera = OrvelTest::ShippedCamera("usb-emccd.ini");
        std::string values;
        for (int entry = 1; entry <= 24; ++entry) {
            values += (entry > 1 ? "," : "") + std::to_string(entry);
        }
        camera.structure.push_back({"Sensitivities", values});
        InitializeUsbCamera(camera);
    }
};

// The file names the sensitivity of the readout speed and pre-amp gain the acquisition used (the
// second speed), the entry GetSensitivity gives for them.
TEST_F(ApiUsbSpooledSensitivityTest, FitsHeaderNamesTheSensitivityOfTheSelectedReadout) {
    int speeds = 0;
    ASSERT_EQ(GetNumberHSSpeeds(0, 0, &speeds), 20002u);
    ASSERT_GE(speeds, 2);
    ASSERT_EQ(SetADChannel(0), 20002u);
    ASSERT_EQ(SetHSSpeed(0, 1), 20002u);
    const int gain = gSlotAcqData[0]->mPreAmpGainIndex;
    float expected = 0.0f;
    ASSERT_EQ(GetSensitivity(0, 1, 0, gain, &expected), 20002u);
    ASSERT_GT(expected, 0.0f);

    ASSERT_EQ(SetImage(1, 1, 1, 32, 1, 8), 20002u);
    ASSERT_EQ(SetExposureTime(0.001f), 20002u);
    TAcqData& settings = *gSlotAcqData[0];
    settings.bSpool = 1;
    settings.miSpoolType = 5;
    settings.mSpoolFolder = Directory().string();
    settings.mSpoolFileStem = "run";
    gSlotSettingsChanged[0].store(1);
    ASSERT_EQ(StartAcquisition(), 20002u);
    EXPECT_EQ(WaitForAcquisitionEnd(), ORVEL_IDLE);
    std::vector<OrvelTest::FitsCard> cards;
    OrvelTest::WaitUntil([&] {
        cards = OrvelTest::ReadFitsHeader(Directory() / "run.fits");
        return !cards.empty();
    });
    EXPECT_FLOAT_EQ(std::stof(OrvelTest::FindCard(cards, "SNTVTY").value), expected);
}

// Under frame averaging the device reports completed images only; without it, every frame.
TEST_F(ApiSpooledHeaderTest, FrameAveragingHasTheDeviceReportCompletedImages) {
    TAcqData& settings = *gSlotAcqData[0];
    int width = 32;
    for (const int32_t mode : {6, 0, 5}) {
        settings.mAveragingMode = mode;
        settings.mAveragingFrameCount = 2;
        width += 8;  // a new image: the preparation sets the head up anew
        ASSERT_EQ(SetImage(1, 1, 1, width, 1, 8), 20002u);
        ASSERT_EQ(PrepareAcquisition(), 20002u) << mode;
        EXPECT_EQ(OrvelDevice::NotifyRecord(0).reportMode, mode == 6 ? 1u : 0u) << mode;
    }
}

}  // namespace
