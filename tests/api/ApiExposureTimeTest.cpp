// SetExposureTime and SetRingExposureTimes through the C API: the frame-transfer SRN camera of
// pci-srn285.ini, whose timing generator is written at once (I2C traffic to device 112, also
// while it acquires); default.ini's Vexa-family PCI head, whose readout programs are rebuilt and
// loaded into the simulated sequencer; usb-emccd.ini's camera for the USB ring limit; the lit
// cameras for exposures up to an hour.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <fstream>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "api/ApiGuards.h"
#include "api/InitializedCameraFixture.h"
#include "api/LitCameraFixtures.h"
#include "api/ShippedCameraFixture.h"
#include "api/orvelsdk.h"
#include "head/TimingGenerator.h"
#include "pattern/PatternGenerator.h"
#include "sim/head/SequencerRecorder.h"
#include "support/FileContents.h"
#include "support/NullPatternGenerator.h"
#include "support/ResultCodes.h"
#include "support/ScopedTimeScale.h"
#include "support/SensorLight.h"
#include "support/SourceTree.h"

namespace {

using OrvelTest::ApiShippedPciTest;
using OrvelTest::ApiShippedUsbTest;
using OrvelTest::ApiSRNCameraTest;
using OrvelTest::WritesTo;

constexpr uint8_t kController = 112;
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInfinity = std::numeric_limits<float>::infinity();

// The exposure fields of the settings, compared whole.
struct ExposureFields {
    float exposure;
    float userExposure;
    int32_t count;
    std::vector<float> requested;
    std::vector<float> adjusted;
    float shortest;
    float longest;

    explicit ExposureFields(const TAcqData& s)
        : exposure(s.exposure_time),
          userExposure(s.mUserTimes.Exposure),
          count(s.mNumRingExposures),
          requested(std::begin(s.mRingExposureTimes), std::end(s.mRingExposureTimes)),
          adjusted(std::begin(s.mRingExposureTimes2), std::end(s.mRingExposureTimes2)),
          shortest(s.mRingExposureValues[0]),
          longest(s.mRingExposureValues[1]) {}
    bool operator==(const ExposureFields&) const = default;
};

// The SRN camera acquiring in mode 5 with trigger mode 1: the SRN readout scheme is in use.
class ApiSRNExposureTest : public ApiSRNCameraTest {
protected:
    void SetUp() override {
        ApiSRNCameraTest::SetUp();
        InitializeWithNothingPending();
        ASSERT_EQ(SetAcquisitionMode(5), 20002u);
        ASSERT_EQ(SetTriggerMode(1), 20002u);
        gSlotSettingsChanged[0].store(0);
        ClearTraffic();
    }
    void ClearTraffic() { Head().Bus().Log().Clear(); }
    std::size_t TimingWrites() { return WritesTo(Traffic(), kController).size(); }
};

}  // namespace

TEST_F(ApiSRNExposureTest, TimeGoesToTheTimingGeneratorAtOnce) {
    ASSERT_TRUE(CurrentCameraUsesSRNScheme());
    ASSERT_EQ(SetExposureTime(0.01f), 20002u);
    EXPECT_GT(TimingWrites(), 0u);
    EXPECT_EQ(Settings().exposure_time, 0.01f);
    EXPECT_EQ(Settings().mUserTimes.Exposure, 0.01f);
    EXPECT_EQ(Settings().mRingExposureTimes[0], 0.01f);
    EXPECT_EQ(Settings().mNumRingExposures, 1);
    EXPECT_NEAR(Settings().mRingExposureTimes2[0], 0.01f, 1e-4f) << "the head's own time";
    EXPECT_GT(Settings().mRingExposureValues[1], Settings().mRingExposureValues[0]);
    EXPECT_LE(Settings().mRingExposureValues[1], 32768.0f);
    EXPECT_FALSE(SettingsChanged()) << "not a Vexa Ultra head";

    // The stored time again changes nothing and writes nothing.
    ClearTraffic();
    const ExposureFields before(Settings());
    EXPECT_EQ(SetExposureTime(0.01f), 20002u);
    EXPECT_EQ(TimingWrites(), 0u);
    EXPECT_EQ(ExposureFields(Settings()), before);
}

TEST_F(ApiSRNExposureTest, WrittenAlsoWhileTheCameraAcquires) {
    StartAcquiring();
    ClearTraffic();
    EXPECT_EQ(SetExposureTime(0.02f), 20002u);
    EXPECT_GT(TimingWrites(), 0u);
    EXPECT_EQ(Settings().exposure_time, 0.02f);
    StopAcquiring();
}

// Without frame transfer every width of the SRN scheme is twice the accumulate cycle the
// preparation worked out; the head holds the last width block and width prescaler it was sent.
TEST_F(ApiSRNExposureTest, WidthsAreTwiceThePreparedAccumulateCycle) {
    ASSERT_EQ(SetExposureTime(0.01f), 20002u);
    ASSERT_EQ(PrepareAcquisition(), 20002u);
    float exposure = 0.0f;
    float accumulate = 0.0f;
    float kinetic = 0.0f;
    ASSERT_EQ(GetAcquisitionTimings(&exposure, &accumulate, &kinetic), 20002u);
    ASSERT_GT(accumulate, 0.0f);

    std::vector<uint8_t> prescalerBlock;
    std::vector<uint8_t> widthBlock;
    for (const std::vector<uint8_t>& bytes : WritesTo(Traffic(), kController)) {
        if (!bytes.empty() && bytes[0] == TTimingGenerator::kWidthPrescalerRegister) {
            prescalerBlock = bytes;
        } else if (!bytes.empty() && bytes[0] == TTimingGenerator::kWidthRegister) {
            widthBlock = bytes;
        }
    }
    // A block is its register and one value, least significant byte first.
    const auto value = [](const std::vector<uint8_t>& block) {
        uint32_t v = 0;
        for (std::size_t i = block.size(); i > 1; --i) {
            v = v << 8 | block[i - 1];
        }
        return v;
    };
    ASSERT_TRUE(prescalerBlock.size() == 3u || prescalerBlock.size() == 5u);
    ASSERT_EQ(widthBlock.size(), 8u - prescalerBlock.size()) << "one exposure";
    const uint32_t prescaler = value(prescalerBlock);
    const double step = 1e-9 * Settings().mCrystalSpeed * prescaler;
    const double width = step * value(widthBlock);
    EXPECT_NEAR(width, 2.0 * accumulate, 1.5 * step);
}

TEST_F(ApiSRNExposureTest, RefusedWritePutsEveryFieldBackAndTheRetryWrites) {
    ASSERT_EQ(SetExposureTime(0.01f), 20002u);
    const ExposureFields before(Settings());
    gSlotSettingsChanged[0].store(0);
    Head().Faults().SetI2CNack(kController, true);
    const uint32_t refused = SetExposureTime(0.05f);
    EXPECT_NE(refused, 20002u);
    EXPECT_EQ(Log().RecordsOf("SetExposureTime").back(),
              "Result: ui ret[ " + std::to_string(refused) + " ]");
    EXPECT_EQ(ExposureFields(Settings()), before);
    EXPECT_FALSE(SettingsChanged());

    Head().Faults().SetI2CNack(kController, false);
    ClearTraffic();
    EXPECT_EQ(SetExposureTime(0.05f), 20002u);
    EXPECT_GT(TimingWrites(), 0u) << "the same time reaches the head again";
    EXPECT_EQ(Settings().exposure_time, 0.05f);
}

TEST_F(ApiSRNExposureTest, RangeOfTheTime) {
    const ExposureFields before(Settings());
    for (const float time : {-0.001f, kNaN, -kNaN, -kInfinity}) {
        EXPECT_EQ(SetExposureTime(time), 20066u) << time;
        EXPECT_EQ(ExposureFields(Settings()), before) << time;
    }
    EXPECT_EQ(TimingWrites(), 0u);
    EXPECT_FALSE(SettingsChanged());

    // Anything longer than the longest time, infinity included, is the longest time.
    for (const float time : {40000.0f, kInfinity}) {
        ASSERT_EQ(SetExposureTime(0.01f), 20002u);
        ClearTraffic();
        ASSERT_EQ(SetExposureTime(time), 20002u) << time;
        EXPECT_GT(TimingWrites(), 0u) << time;
        EXPECT_EQ(Settings().exposure_time, 32768.0f) << time;
        EXPECT_EQ(Settings().mUserTimes.Exposure, 32768.0f) << time;
        float exposure = 0.0f;
        float accumulate = 0.0f;
        float kinetic = 0.0f;
        ASSERT_EQ(GetAcquisitionTimings(&exposure, &accumulate, &kinetic), 20002u);
        EXPECT_NEAR(exposure, 32768.0f, 1.0f) << time;
    }
    const auto records = Log().RecordsOf("SetExposureTime");
    EXPECT_NE(std::find(records.begin(), records.end(), "Params: time[ 40000.00000 ]"),
              records.end());
}

TEST_F(ApiSRNExposureTest, RingOfTimes) {
    const float three[] = {0.01f, 0.02f, 0.03f};
    ASSERT_EQ(SetRingExposureTimes(3, three), 20002u);
    EXPECT_GT(TimingWrites(), 0u);
    EXPECT_EQ(Settings().mNumRingExposures, 3);
    EXPECT_EQ(Settings().exposure_time, 0.01f);
    EXPECT_EQ(Settings().mUserTimes.Exposure, 0.01f);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(Settings().mRingExposureTimes[i], three[i]) << i;
        EXPECT_NEAR(Settings().mRingExposureTimes2[i], three[i], 1e-4f) << i;
    }
    EXPECT_FALSE(SettingsChanged()) << "a ring never flags the settings";

    // The same ring again: nothing to write. Trigger mode 10 applies the stored ring, unchanged.
    ClearTraffic();
    EXPECT_EQ(SetRingExposureTimes(3, three), 20002u);
    EXPECT_EQ(TimingWrites(), 0u);
    EXPECT_EQ(SetTriggerMode(10), 20002u);
    EXPECT_EQ(Settings().trigger_source, 10);
    EXPECT_TRUE(Log().HasParamsAndResult("SetRingExposureTimes"));

    // The first time again as a single exposure changes nothing; another time resets the ring.
    EXPECT_EQ(SetExposureTime(0.01f), 20002u);
    EXPECT_EQ(Settings().mNumRingExposures, 3);
    EXPECT_EQ(SetExposureTime(0.04f), 20002u);
    EXPECT_EQ(Settings().mNumRingExposures, 1);
}

TEST_F(ApiSRNExposureTest, RingRefusals) {
    const float one[] = {0.01f};
    const float sixteen[16] = {};
    struct Case {
        const char* what;
        int count;
        const float* times;
        uint32_t result;
    };
    const float negative[] = {0.01f, -1.0f};
    const float tooLong[] = {32768.5f};
    const float notANumber[] = {0.01f, kNaN};
    const Case cases[] = {
        {"no times", 0, one, 20066},         {"seventeen", 17, sixteen, 20066},
        {"null array", 1, nullptr, 20067},   {"negative", 2, negative, 20067},
        {"beyond 32768", 1, tooLong, 20067}, {"not a number", 2, notANumber, 20067},
    };
    const ExposureFields before(Settings());
    for (const Case& c : cases) {
        EXPECT_EQ(SetRingExposureTimes(c.count, c.times), c.result) << c.what;
        EXPECT_EQ(ExposureFields(Settings()), before) << c.what;
    }
    EXPECT_EQ(TimingWrites(), 0u);

    const float longest[] = {32768.0f};
    EXPECT_EQ(SetRingExposureTimes(1, longest), 20002u) << "32768 itself is a ring time";
    EXPECT_EQ(Settings().mRingExposureTimes[0], 32768.0f);
    EXPECT_EQ(SetRingExposureTimes(16, sixteen), 20002u) << "16 on a PCI head";
}

TEST_F(ApiSRNExposureTest, TriggerModeTenWhoseRingFailsKeepsTheOldMode) {
    Head().Faults().SetI2CNack(kController, true);
    const uint32_t result = SetTriggerMode(10);
    EXPECT_NE(result, 20002u);
    EXPECT_NE(result, 20095u);
    EXPECT_EQ(Settings().trigger_source, 1);
    EXPECT_TRUE(Log().HasParamsAndResult("SetRingExposureTimes")) << "nested in SetTriggerMode";
    Head().Faults().SetI2CNack(kController, false);
    EXPECT_EQ(SetTriggerMode(10), 20002u);
    EXPECT_EQ(Settings().trigger_source, 10);
}

// The head's SRN support is of level 4: in trigger modes 7 and 11 (7 with frame transfer on) its
// keep-clean block (the timer register) goes with the set-up that a changed setting brings, once,
// and not again with the preparation that follows it or with one where nothing changed.
TEST_F(ApiSRNExposureTest, KeepCleanBlockGoesWithTheSetUpOnly) {
    ASSERT_EQ(Settings().GetSRNSupport(), 4);
    const auto keepCleanWrites = [this] {
        std::size_t count = 0;
        for (const std::vector<uint8_t>& bytes : WritesTo(Traffic(), kController)) {
            count += !bytes.empty() && bytes[0] == TTimingGenerator::kTimerRegister ? 1 : 0;
        }
        return count;
    };
    for (const int frameTransfer : {0, 1}) {
        ASSERT_EQ(SetFrameTransferMode(frameTransfer), 20002u);
        ASSERT_EQ(SetTriggerMode(7), 20002u);
        ASSERT_EQ(Settings().trigger_source, frameTransfer == 0 ? 7 : 11);
        ASSERT_TRUE(CurrentCameraUsesSRNScheme());
        const std::string mode = "trigger mode " + std::to_string(Settings().trigger_source);
        ClearTraffic();
        ASSERT_EQ(PrepareAcquisition(), 20002u) << mode;
        EXPECT_EQ(keepCleanWrites(), 1u) << mode << ", with the set-up";
        ClearTraffic();
        ASSERT_EQ(PrepareAcquisition(), 20002u) << mode;
        EXPECT_EQ(keepCleanWrites(), 0u) << mode << ", nothing changed";
    }
}

TEST_F(ApiShippedPciTest, RingNeedsSRNSupportFirst) {
    InitializeWithNothingPending();
    EXPECT_EQ(SetRingExposureTimes(0, nullptr), 20992u);
    ShutDownShippedCamera();
    EXPECT_EQ(SetRingExposureTimes(0, nullptr), 20075u);
}

TEST_F(ApiShippedUsbTest, UsbRingHoldsFifteenTimes) {
    InitializeWithNothingPending();
    // No simulated USB head has the SRN blocks the probe looks for; ApiSRNExposureTest shows
    // Initialize taking the level from the probe on the PCI head that has them.
    Settings().SetSRNSupport(4);
    const float sixteen[16] = {};
    EXPECT_EQ(SetRingExposureTimes(16, sixteen), 20066u);
}

namespace {

// Long exposures on a sequencer head, whose program counts exposure passes on three loop levels:
// GetAcquisitionTimings reports what the loaded program holds, each request up to the longest the
// API takes within a small fraction (a pass of the exposure block ends with a pixel dump).
void ExpectLongExposuresHeld() {
    for (const float requested : {61.0f, 100.0f, 1000.0f, 5000.0f, 32768.0f}) {
        ASSERT_EQ(SetExposureTime(requested), 20002u) << requested;
        float exposure = 0.0f;
        float accumulate = 0.0f;
        float kinetic = 0.0f;
        ASSERT_EQ(GetAcquisitionTimings(&exposure, &accumulate, &kinetic), 20002u);
        EXPECT_NEAR(exposure, requested, requested * 1e-4f) << requested;
    }
}

}  // namespace

TEST_F(ApiShippedPciTest, LongExposuresAreHeldUpToTheLongest) {
    InitializeShippedCamera();
    ASSERT_NE(Settings().bVexa, 0);
    ExpectLongExposuresHeld();
}

TEST_F(ApiShippedUsbTest, LongExposuresAreHeldUpToTheLongest) {
    InitializeShippedCamera();
    ExpectLongExposuresHeld();
}

namespace {

// default.ini's Vexa-family head prepared for a single scan in read mode 4, the head holding the
// programs the preparation built.
class ApiVexaExposureTest : public ApiShippedPciTest {
protected:
    // default.ini's head with a 568-column EM register, 524 storage rows, front-end board 3 and
    // the head controller engine EngineVersion() in its structure.
    OrvelSim::CameraDescription Camera() const override {
        OrvelSim::CameraDescription camera = ApiShippedPciTest::Camera();
        camera.boardId = 3;
        camera.structure.push_back({"EMCCDRegisterSize", "568"});
        camera.structure.push_back({"FTStorageRows", "524"});
        camera.structure.push_back({"EngineVersion", std::to_string(EngineVersion())});
        return camera;
    }
    // An engine before the newer generation (100).
    virtual int32_t EngineVersion() const { return 99; }
    void BuildAndLoad() {
        InitializeShippedCamera();
        ASSERT_EQ(Settings().miEngineVersion, EngineVersion());
        ASSERT_EQ(SetAcquisitionMode(1), 20002u);
        ASSERT_EQ(SetReadMode(4), 20002u);
        ASSERT_EQ(SetExposureTime(1e-3f), 20002u);
        recorder = OrvelSim::SequencerRecorder::InstallOn(Head().Bus());
        ASSERT_EQ(PrepareAcquisition(), 20002u);
        ASSERT_TRUE(Generator().IsProgramUnchanged());
        ASSERT_FALSE(SettingsChanged());
    }
    TPatternGenerator& Generator() {
        return static_cast<TPatternGenerator&>(*gSlotPatternGenerator[0]);
    }
    // Lines latched on the register path, all programs together.
    std::size_t LatchedLines() const {
        std::size_t lines = 0;
        for (int32_t program = 0; program < 6; ++program) {
            lines += recorder->LatchedLines(program).size();
        }
        return lines;
    }

    std::shared_ptr<OrvelSim::SequencerRecorder> recorder;
};

class ApiNewerEngineExposureTest : public ApiVexaExposureTest {
protected:
    int32_t EngineVersion() const override { return 100; }
};

// The same head on a classic card: not of the Vexa family.
class ApiClassicHeadExposureTest : public ApiVexaExposureTest {
protected:
    OrvelSim::CameraDescription Camera() const override {
        return OrvelTest::OnClassicCard(ApiVexaExposureTest::Camera());
    }
};

// A generator whose loop programs cannot be built.
class FailingLoopBuild final : public OrvelTest::NullPatternGenerator {
public:
    int32_t BuildLoopPrograms() override { return 1; }
};

// The head's engine version, taken from its structure at Initialize, is its revision: the
// preparation loads a head above 100 through the sequencer memory image, the others register by
// register.
struct EngineLoadPath {
    int32_t engineVersion;
    bool memoryImage;
};

class ApiHeadRevisionTest : public ApiVexaExposureTest,
                            public ::testing::WithParamInterface<EngineLoadPath> {
protected:
    int32_t EngineVersion() const override { return GetParam().engineVersion; }
};

}  // namespace

TEST_P(ApiHeadRevisionTest, PreparationLoadsThroughTheRevisionsPath) {
    BuildAndLoad();
    EXPECT_EQ(TheSlotMicro().GetHeadRevision(), EngineVersion());
    EXPECT_EQ(recorder->DataTransfers() > 0, GetParam().memoryImage);
    EXPECT_EQ(LatchedLines() > 0, !GetParam().memoryImage);
}

INSTANTIATE_TEST_SUITE_P(Engines, ApiHeadRevisionTest,
                         ::testing::Values(EngineLoadPath{0, false}, EngineLoadPath{100, false},
                                           EngineLoadPath{101, true}, EngineLoadPath{140, true}));

TEST_F(ApiVexaExposureTest, OlderEngineLoadsTheRebuiltProgramsAtOnce) {
    BuildAndLoad();
    const std::size_t lines = LatchedLines();
    const std::size_t loopLines = recorder->LatchedLines(1).size();
    ASSERT_EQ(SetExposureTime(5e-3f), 20002u);
    EXPECT_GT(LatchedLines(), lines) << "register by register, as an older engine takes them";
    EXPECT_GT(recorder->LatchedLines(1).size(), loopLines) << "the exposure's loop program";
    EXPECT_EQ(recorder->DataTransfers(), 0u) << "no memory image";
    EXPECT_TRUE(Generator().IsProgramUnchanged()) << "the head holds the rebuilt programs";
    EXPECT_FALSE(SettingsChanged());
}

TEST_F(ApiNewerEngineExposureTest, NewerEngineRebuildsOnly) {
    BuildAndLoad();
    const std::size_t lines = LatchedLines();
    const std::size_t transfers = recorder->DataTransfers();
    ASSERT_EQ(SetExposureTime(5e-3f), 20002u);
    EXPECT_EQ(LatchedLines(), lines);
    EXPECT_EQ(recorder->DataTransfers(), transfers);
    EXPECT_FALSE(Generator().IsProgramUnchanged()) << "rebuilt for the next preparation";
    EXPECT_TRUE(SettingsChanged());
}

TEST_F(ApiVexaExposureTest, PendingChangesOnlyFlag) {
    BuildAndLoad();
    ASSERT_EQ(SetVSAmplitude(1), 20002u);
    ASSERT_TRUE(SettingsChanged());
    const std::size_t lines = LatchedLines();
    ASSERT_EQ(SetExposureTime(5e-3f), 20002u);
    EXPECT_EQ(LatchedLines(), lines);
    EXPECT_TRUE(Generator().IsProgramUnchanged()) << "nothing rebuilt";
    EXPECT_TRUE(SettingsChanged());
}

TEST_F(ApiClassicHeadExposureTest, OtherHeadsOnlyFlag) {
    InitializeShippedCamera();
    ASSERT_EQ(Settings().bVexa, 0);
    ASSERT_EQ(PrepareAcquisition(), 20002u);
    ASSERT_FALSE(SettingsChanged());
    ASSERT_EQ(SetExposureTime(6e-3f), 20002u);
    EXPECT_TRUE(SettingsChanged());
    EXPECT_EQ(Settings().exposure_time, 6e-3f);
}

TEST_F(ApiVexaExposureTest, FailedBuildAnswersAndKeepsTheChangePending) {
    BuildAndLoad();
    // No archive file makes a loaded generator fail its loop build: the failing one is put in.
    gSlotPatternGenerator[0] = std::make_unique<FailingLoopBuild>();
    EXPECT_EQ(SetExposureTime(5e-3f), 20006u);
    EXPECT_EQ(Settings().exposure_time, 5e-3f);
    EXPECT_TRUE(SettingsChanged());
}

// The SRN camera after Initialize: an exposure time set before the SRN scheme applies reaches
// the timing generator with the acquisition set-up, which keeps what the head achieved and the
// range it can give, as SetExposureTime does under the scheme.
class ApiSRNSetUpExposureTest : public OrvelTest::InitializedPciCameraTest {
protected:
    OrvelSim::CameraDescription Camera() const override {
        return OrvelTest::ShippedCamera("pci-srn285.ini");
    }
    // Initialize, then run till abort on an external trigger with `exposure`: the SRN scheme.
    void RunTillAbortUnderTheScheme(float exposure) {
        InitializeCamera();
        ASSERT_EQ(SetExposureTime(exposure), 20002u);
        ASSERT_EQ(SetAcquisitionMode(5), 20002u);
        ASSERT_EQ(SetTriggerMode(1), 20002u);
        ASSERT_TRUE(CurrentCameraUsesSRNScheme());
    }
};

TEST_F(ApiSRNSetUpExposureTest, SetUpStoresTheAchievedTimeAndTheRange) {
    ASSERT_NO_FATAL_FAILURE(RunTillAbortUnderTheScheme(0.01f));
    const TAcqData& settings = *gSlotAcqData[0];
    ASSERT_EQ(settings.mRingExposureValues[1], 0.0f) << "no range reported yet";

    ASSERT_EQ(PrepareAcquisition(), 20002u);
    EXPECT_GT(settings.mRingExposureValues[0], 0.0f);
    EXPECT_GE(settings.mRingExposureValues[1], 0.01f);
    EXPECT_LT(settings.mRingExposureValues[0], settings.mRingExposureValues[1]);
    EXPECT_NEAR(settings.mRingExposureTimes2[0], 0.01f, 1e-4f);
}

// An SRN camera whose SRN program opens each exposure with a curl-fix block of 3 ms, so the
// scheme cannot expose for less. Its master file is the shipped one with that block added, read
// from the Initialize folder (TryDir); on software triggers in run till abort the camera runs
// that program (SEHSRN).
class ApiSRNShortestExposureTest : public OrvelTest::InitializedPciCameraTest {
protected:
    static constexpr const char* kMasterFile = "mstr+srn285curl.mst";
    static constexpr float kClockPeriod = 25e-9f;  // the head's clock (CrystalSpeed, ns)

    OrvelSim::CameraDescription Camera() const override {
        OrvelSim::CameraDescription camera = OrvelTest::ShippedCamera("pci-srn285.ini");
        camera.masterFile = kMasterFile;
        return camera;
    }
    std::string DetectorIni() const override {
        std::string ini = OrvelTest::kEmccdDetectorIni;
        ini.insert(ini.find('\n') + 1, "TryDir=1\n");
        return ini;
    }
    void SetUp() override {
        OrvelTest::InitializedPciCameraTest::SetUp();
        std::string master =
            OrvelTest::ReadWholeFile(OrvelTest::ResourcesFolder() / "mstr+srn285.mst");
        const std::string srnProgram = "<SEHSRN><External trigger, image, SRN>\n<LB1>\n";
        const std::size_t at = master.find(srnProgram);
        ASSERT_NE(at, std::string::npos);
        // 40000 patterns of 3 clock ticks.
        master.insert(at + srnProgram.size(),
                      "<CURLFIX>\nHS-EXP\t40000\t00000000\t00000100\t000000000\t00000000\n"
                      "<\\CURLFIX>\n");
        std::ofstream(Directory() / kMasterFile, std::ios::binary) << master;
    }
    // The first ring exposure the head's timing generator holds: the delay count (register
    // 0xF7, 4 bytes) in steps of the delay prescaler (register 0xF6, 2 bytes) of clock ticks.
    float ProgrammedExposure() {
        const auto prescaler =
            Head().Controller().Register(TTimingGenerator::kDelayPrescalerRegister);
        const auto delays = Head().Controller().Register(TTimingGenerator::kDelayRegister);
        if (prescaler.size() < 2 || delays.size() < 4) {
            return 0.0f;
        }
        const uint32_t ticksPerStep = prescaler[0] | (uint32_t{prescaler[1]} << 8);
        const uint32_t steps = delays[0] | (uint32_t{delays[1]} << 8) |
                               (uint32_t{delays[2]} << 16) | (uint32_t{delays[3]} << 24);
        return static_cast<float>(steps) * static_cast<float>(ticksPerStep) * kClockPeriod;
    }
};

// An exposure below the shortest the SRN scheme can take is raised to it when the preparation
// programs the scheme's exposures: the head runs the shortest exposure, which GetAcquisitionTimings
// reports. A longer exposure reaches the head as requested.
TEST_F(ApiSRNShortestExposureTest, PreparationRaisesTheExposureToTheSchemesShortest) {
    InitializeCamera();
    ASSERT_EQ(SetAcquisitionMode(5), 20002u);
    ASSERT_EQ(SetTriggerMode(10), 20002u);
    ASSERT_TRUE(CurrentCameraUsesSRNScheme());
    struct Case {
        float requested;
        bool raised;
    };
    for (const Case c : {Case{0.0f, true}, Case{0.001f, true}, Case{0.01f, false}}) {
        ASSERT_EQ(SetExposureTime(c.requested), 20002u) << c.requested;
        ASSERT_EQ(PrepareAcquisition(), 20002u) << c.requested;
        float exposure = 0.0f;
        float accumulate = 0.0f;
        float kinetic = 0.0f;
        ASSERT_EQ(GetAcquisitionTimings(&exposure, &accumulate, &kinetic), 20002u);
        if (c.raised) {
            EXPECT_NEAR(exposure, 0.003f, 1e-4f) << c.requested << ": the curl-fix block";
            EXPECT_NEAR(ProgrammedExposure(), exposure, 1e-6f) << c.requested;
        } else {
            EXPECT_NEAR(ProgrammedExposure(), c.requested, 1e-6f);
        }
    }
}

namespace {

// stray-light.ini's Vexa-family PCI head, whose sensor takes stray light left of its middle:
// single scans of a lit 64 x 32 area, each after SetExposureTime alone, the way a user steps the
// exposure. SetExposureTime loads the rebuilt programs at once and leaves nothing pending, so the
// preparation keeps its earlier timings: the head must run the programs' new exposure counts.
class ApiLitExposureTest : public ApiShippedPciTest {
protected:
    static constexpr int kColumns = 64;
    static constexpr int kRows = 32;

    const char* SystemFile() const override { return "stray-light.ini"; }
    void SetUpSingleScans() {
        InitializeShippedCamera();
        ASSERT_EQ(SetAcquisitionMode(1), 20002u);
        ASSERT_EQ(SetReadMode(4), 20002u);
        ASSERT_EQ(SetImage(1, 1, 1, kColumns, 1, kRows), 20002u);
    }
    // Counts per second of exposure that the stray light adds to a lit pixel (the shutter stays
    // as the camera starts, closed).
    double LitLight() const {
        return OrvelTest::LitCountsPerSecond(Camera().sensor, OrvelTest::TShutter::closed);
    }
    // The mean of one single scan.
    double MeanOfOneScan() {
        EXPECT_EQ(StartAcquisition(), 20002u);
        EXPECT_EQ(WaitForAcquisitionEnd(), ORVEL_IDLE);
        std::vector<int32_t> image(kColumns * kRows);
        EXPECT_EQ(GetAcquiredData(image.data(), image.size()), 20002u);
        double sum = 0.0;
        for (const int32_t value : image) {
            sum += value;
        }
        return sum / static_cast<double>(image.size());
    }
    static float ReportedExposure() {
        float exposure = 0.0f;
        float accumulate = 0.0f;
        float kinetic = 0.0f;
        EXPECT_EQ(GetAcquisitionTimings(&exposure, &accumulate, &kinetic), 20002u);
        return exposure;
    }
};

}  // namespace

TEST_F(ApiLitExposureTest, SingleScanExposesForTheTimeSetJustBefore) {
    ASSERT_NO_FATAL_FAILURE(SetUpSingleScans());
    ASSERT_GT(LitLight(), 0.0);
    constexpr float kFirst = 0.01f;
    ASSERT_EQ(SetExposureTime(kFirst), 20002u);
    const double firstMean = MeanOfOneScan();
    for (const float exposure : {0.2f, 0.05f, 0.01f, 0.1f}) {
        ASSERT_EQ(SetExposureTime(exposure), 20002u) << exposure;
        EXPECT_FALSE(SettingsChanged()) << exposure << ": the head holds the programs";
        EXPECT_NEAR(ReportedExposure(), exposure, 1e-4f) << exposure;
        const double rise = MeanOfOneScan() - firstMean;
        EXPECT_NEAR(rise, LitLight() * (exposure - kFirst), 5.0) << exposure;
        EXPECT_NEAR(ReportedExposure(), exposure, 1e-4f) << exposure << ", after the scan";
    }
}

// Exposures of minutes and of an hour reach the sensor whole: over the C API on the cameras of
// pci-lit.ini (PCI) and usb-lit.ini (USB), shutter closed and cooler off, the warm sensor's dark
// charge grows with the asked time, as the description's dark current at the camera's ambient
// temperature says, within the read and shot noise and below the ADC's limit; and
// GetAcquisitionTimings reports each time asked.
namespace {

// Mean and brightest pixel of the right half of an image: the half no light or clock-induced
// charge of a lit camera falls on.
struct THalf {
    double mean = 0.0;
    int32_t brightest = 0;
};

template <class Camera>
class ApiLongExposureTest : public Camera {
protected:
    static constexpr int kRows = 64;
    // An hour of camera time passes in a fifth of a second.
    static constexpr double kTimeScale = 20000.0;

    // Dark counts per second a pixel of the description's sensor collects at its ambient
    // temperature: the dark current doubles every doubling interval above its reference.
    double DarkCountsPerSecond() const {
        const OrvelSim::SensorParameters sensor = this->Sensor();
        const double warmer =
            this->Description().temperature.ambientCelsius - sensor.darkReferenceCelsius;
        return sensor.darkElectronsPerSecond * std::exp2(warmer / sensor.darkDoublingCelsius) /
               sensor.electronsPerCount;
    }

    // One image of kRows rows of the sensor's full width, exposed for `exposure` with the
    // shutter closed; returns the exposure GetAcquisitionTimings reports.
    float Prepare(float exposure, int width) {
        EXPECT_EQ(SetReadMode(4), kSuccess);
        EXPECT_EQ(SetImage(1, 1, 1, width, 1, kRows), kSuccess);
        EXPECT_EQ(SetShutter(1, 2, 0, 0), kSuccess);
        EXPECT_EQ(SetAcquisitionMode(1), kSuccess);
        EXPECT_EQ(SetExposureTime(exposure), kSuccess);
        EXPECT_EQ(PrepareAcquisition(), kSuccess);
        float reported = 0.0f;
        float accumulate = 0.0f;
        float kinetic = 0.0f;
        EXPECT_EQ(GetAcquisitionTimings(&reported, &accumulate, &kinetic), kSuccess);
        return reported;
    }

    THalf Acquire(int width) {
        EXPECT_EQ(StartAcquisition(), kSuccess);
        EXPECT_EQ(this->WaitForAcquisitionEnd(), ORVEL_IDLE);
        std::vector<int32_t> image(static_cast<std::size_t>(width) * kRows);
        EXPECT_EQ(GetAcquiredData(image.data(), image.size()), kSuccess);
        THalf half;
        double sum = 0.0;
        for (int row = 0; row < kRows; ++row) {
            for (int column = width / 2; column < width; ++column) {
                const int32_t value = image[static_cast<std::size_t>(row * width + column)];
                sum += value;
                half.brightest = std::max(half.brightest, value);
            }
        }
        half.mean = sum / HalfPixels(width);
        return half;
    }

    static double HalfPixels(int width) { return static_cast<double>(width / 2) * kRows; }

    // Five standard deviations of the difference of two half means, one of a frame of `counts`
    // dark counts a pixel and one of a frame of none: read noise in both, the dark charge's shot
    // noise in the first; and a count for the ADC's rounding.
    double Tolerance(double counts, int width) const {
        const OrvelSim::SensorParameters sensor = this->Sensor();
        const double read = sensor.readNoiseCounts * sensor.readNoiseCounts;
        const double shot = counts / sensor.electronsPerCount;
        return 5.0 * std::sqrt((2.0 * read + shot) / HalfPixels(width)) + 1.0;
    }
};

using LitCameras = ::testing::Types<OrvelTest::ApiLitPciTest, OrvelTest::ApiLitUsbTest>;
TYPED_TEST_SUITE(ApiLongExposureTest, LitCameras);

TYPED_TEST(ApiLongExposureTest, DarkChargeGrowsWithExposuresOfMinutesAndOfAnHour) {
    const OrvelTest::ScopedTimeScale fast{this->kTimeScale};
    this->InitializeShippedCamera();
    int cooling = -1;
    ASSERT_EQ(IsCoolerOn(&cooling), kSuccess);
    ASSERT_EQ(cooling, 0) << "the sensor stays at the room's temperature";
    int width = 0;
    int height = 0;
    ASSERT_EQ(GetDetector(&width, &height), kSuccess);
    const double adcMaximum = std::exp2(this->Sensor().adcBits) - 1.0;

    // The level of a frame that collects no dark charge.
    this->Prepare(0.0f, width);
    const THalf bias = this->Acquire(width);

    for (const float exposure : {60.0f, 300.0f, 3000.0f}) {
        const std::string label = "exposure " + std::to_string(exposure) + " s";
        // The program counts the time in passes of its unit pattern; each pass of the exposure
        // block ends with a pixel dump the reported time holds too.
        EXPECT_NEAR(this->Prepare(exposure, width), exposure, exposure * 1e-4f) << label;
        const THalf half = this->Acquire(width);
        const double dark = this->DarkCountsPerSecond() * exposure;
        EXPECT_NEAR(half.mean - bias.mean, dark, this->Tolerance(dark, width)) << label;
        EXPECT_LT(half.brightest, adcMaximum) << label << ": no pixel saturates";
    }
}

}  // namespace
