// Connecting the calibration engine to simulated cameras: the check that decides whether a camera
// can be calibrated, the read-out and report, the constants, the acquisition area, the LED
// detection with its darkness test, the type-21 and 1L cameras and the "795" speed limit.
#include "EngineCameraFixture.h"
#include "EngineProbe.h"
#include "ExceptionCode.h"
#include "RecordingLogger.h"
#include "support/StructureEntries.h"
#include "util/SystemsInUseBlock.h"

#include <unistd.h>

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace engine_test {
namespace {

using Bytes = std::vector<uint8_t>;

bool HasText(const TRecordingLogger& logger, const std::string& text) {
    return Joined(logger).find(text) != std::string::npos;
}

// The brightness writes (register 59) to the head controller, in order.
std::vector<Bytes> BrightnessWrites(const std::vector<Bytes>& writes) {
    std::vector<Bytes> brightness;
    for (const Bytes& write : writes) {
        if (!write.empty() && write[0] == 59) {
            brightness.push_back(write);
        }
    }
    return brightness;
}

// The report's closing lines: the factory coefficients of `slots` (the description's SpeedPar rows
// of those numbers) and the fit temperature and maximum gain.
std::string StoredCalibrationLines(const char* file, const std::vector<int>& slots) {
    const OrvelSim::CameraDescription camera = SystemCamera(file);
    std::ostringstream lines;
    for (const int slot : slots) {
        const std::vector<float> row =
            OrvelTest::StructureFloats(camera, "SpeedPar" + std::to_string(slot));
        lines << "Brixel Coefficients[" << slot << "] = [ " << row.at(0) << ", " << row.at(1)
              << ", " << row.at(2) << " ] Shift Factor = " << row.at(3) << "\n";
    }
    lines << "Brixel Fit Temperature = [ -65 ]\n"
          << "Brixel Max Gain        = [ 1000 ]\n";
    return lines.str();
}

// A connected QU8 camera of model `modelIndex` and device text `device`, reported by its serial
// number, with the factory fit temperature.
void ExpectConnectedCamera(const TEngineProbe& engine, const TRecordingLogger& logger,
                           int32_t modelIndex, const std::string& device) {
    EXPECT_EQ(engine.GetState(), 2);
    EXPECT_TRUE(engine.IsConnected());
    EXPECT_EQ(engine.GetModelIndex(), modelIndex);
    EXPECT_EQ(engine.GetHeadModelText(), "QU8");
    EXPECT_EQ(engine.GetDeviceText(), device);
    EXPECT_EQ(engine.GetMasterFile(), "mstr+emccd512.mst");
    int serial = -1;
    ASSERT_EQ(GetCameraSerialNumber(&serial), kSuccess);
    EXPECT_EQ(engine.GetSerialNumber(), serial);
    EXPECT_TRUE(HasText(logger, "BRIXEL - Detected camera X-" + std::to_string(serial) +
                                    "\n"
                                    "Head Model              = [ QU8 ]\n"
                                    "Device                  = [ " +
                                    device + " ]\n"));
    EXPECT_EQ(engine.GetFitTemperature(), -65);
    EXPECT_EQ(engine.GetShiftTemperature(), -80);
}

using EngineConnectTest = EnginePciTest;

// The realistic LED camera: a type-21 head whose LED DAC nothing but the calibration drives.
class LEDCameraConnectTest : public EngineUsbTest {
protected:
    const char* SystemFile() const override { return "usb-type21-leds.ini"; }
};

TEST_F(LEDCameraConnectTest, ConnectsWithItsLEDsAndTheFullSensorArea) {
    TRecordingLogger logger;
    TEngineProbe engine(&logger, nullptr, nullptr);
    ASSERT_EQ(Connect(engine), 0);
    ExpectConnectedCamera(engine, logger, 1, "C88");

    // The LEDs were found at the first darkness measurement, so the measurements use the whole
    // sensor unbinned.
    EXPECT_TRUE(engine.HasLEDs());
    const std::vector<std::string> areas = ParamsOf("SetImage");
    EXPECT_NE(std::find(areas.begin(), areas.end(),
                        "Params: hbin[ 1 ]  vbin[ 128 ]  hstart[ 1 ]  hend[ 1024 ]  vstart[ 1 ]  "
                        "vend[ 1024 ]"),
              areas.end());
    EXPECT_EQ(areas.back(),
              "Params: hbin[ 1 ]  vbin[ 1 ]  hstart[ 1 ]  hend[ 1024 ]  vstart[ 1 ]  vend[ 1024 ]");
    EXPECT_EQ(engine.GetImagePixels(), 1048576);
    EXPECT_EQ(engine.mImageBuffer.size(), 1048576u);

    EXPECT_TRUE(HasText(logger,
                        "\nSetting Constants:\nVS_DAC_MIN = [ 1 ]\nVS_DAC_MAX = [ 255 ]\n"
                        "VS_DAC_ADDRESS = [ 44 ]\nSATURATION_LEVEL = [ 500000 ]\n"
                        "CAMERA_DARKNESS_THRESHOLD = [ 300 ]\n"
                        "REQUIRED_BASE_SIGNAL = [ 400 ]\n"
                        "ULTRA LED REQUIRED_BASE_SIGNAL = [ 350 ]\n"));
    // One darkness measurement: the LEDs' light ends the test.
    EXPECT_TRUE(HasText(logger, "Testing Darkness\n No Gain 30ms Light Dark Diff = "));
    EXPECT_FALSE(HasText(logger, "No Gain 1s Light Dark Diff"));
    EXPECT_TRUE(HasText(logger, "\nLEDs detected in Camera\n"));
    EXPECT_TRUE(HasText(logger, "Setting acq area (Using LEDs)        = [ 1, 1024, 1, 1024 ]\n"));
    // The stored coefficients of the slots of its three EM speeds and the fit temperature close
    // the log.
    EXPECT_TRUE(Joined(logger).ends_with(StoredCalibrationLines(SystemFile(), {1, 3, 4})))
        << Joined(logger);
    // The long report's speed block ends without a line break.
    EXPECT_TRUE(HasText(logger,
                        "Channel[ 0 ] = 2N\n  HS Speed[ 0 ] = 10 MHz\n  HS Speed[ 1 ] = 5 MHz\n"
                        "  HS Speed[ 2 ] = 1 MHz\nSetting Constants:"));

    // The detection: the VS level at mid range, LED DAC full, brightness full, then brightness 0.
    EXPECT_TRUE(InOrder(WritesTo(44), {Bytes{3, 128}}));
    EXPECT_TRUE(InOrder(WritesTo(13), {Bytes{2, 0x2F, 0xFF}}));
    EXPECT_EQ(BrightnessWrites(WritesTo(112)), (std::vector<Bytes>{{59, 255}, {59, 0}}));
}

// default.ini's camera has no LEDs: the darkness test runs its three measurements on the
// binned area, and the profile set-up chooses and sets the EM amplifier's highest pre-amp gain.
TEST_F(EngineConnectTest, DefaultCameraConnectsWithoutLEDsOnTheBinnedArea) {
    TRecordingLogger logger;
    TEngineProbe engine(&logger, nullptr, nullptr);
    ASSERT_EQ(Connect(engine), 0);
    ExpectConnectedCamera(engine, logger, 0, "C97");

    EXPECT_FALSE(engine.HasLEDs());
    EXPECT_EQ(ParamsOf("SetImage").back(),
              "Params: hbin[ 1 ]  vbin[ 64 ]  hstart[ 1 ]  hend[ 512 ]  vstart[ 1 ]  vend[ 512 ]");
    EXPECT_EQ(engine.GetImagePixels(), 4096);
    EXPECT_EQ(engine.mImageBuffer.size(), 4096u);
    EXPECT_EQ(engine.miPreAmpGain, 2);
    EXPECT_EQ(ParamsOf("SetPreAmpGain").back(), "Params: index[ 2 ]");

    EXPECT_TRUE(HasText(logger,
                        "\nSetting Constants:\nVS_DAC_MIN = [ 1 ]\nVS_DAC_MAX = [ 4095 ]\n"
                        "VS_DAC_ADDRESS = [ 12 ]\nSATURATION_LEVEL = [ 147456 ]\n"
                        "CAMERA_DARKNESS_THRESHOLD = [ 100 ]\n"
                        "REQUIRED_BASE_SIGNAL = [ 125 ]\n"
                        "ULTRA LED REQUIRED_BASE_SIGNAL = [ 350 ]\n"));
    // The darkness test's three measurements, in order.
    const std::string all = Joined(logger);
    const std::size_t first = all.find("Testing Darkness\n No Gain 30ms Light Dark Diff = ");
    const std::size_t second = all.find("\n   No Gain 1s Light Dark Diff = ");
    const std::size_t third = all.find("\n1000x Gain 1s Light Dark Diff = ");
    EXPECT_TRUE(first < second && second < third && third != std::string::npos) << all;
    EXPECT_FALSE(HasText(logger, "LEDs detected"));
    EXPECT_FALSE(HasText(logger, "Using LEDs"));
    EXPECT_TRUE(HasText(logger, "Setting acq area        = [ 1, 512, 1, 512 ]\n"));
    // The stored coefficients of both EM speeds and the fit temperature close the log.
    EXPECT_TRUE(Joined(logger).ends_with(StoredCalibrationLines(SystemFile(), {0, 1})))
        << Joined(logger);
    // The long report's speed block ends without a line break.
    EXPECT_TRUE(HasText(logger,
                        "Channel[ 0 ] = 2G\n  HS Speed[ 0 ] = 10 MHz\n"
                        "  HS Speed[ 1 ] = 1 MHz\nSetting Constants:"));

    // The darkness test: mid level on channel 1 and 0 on channel 2 of the vertical-shift DAC.
    EXPECT_TRUE(InOrder(WritesTo(12), {Bytes{1, 0x28, 0x00}, Bytes{2, 0x20, 0x00}}));
}

// A camera whose EM amplifier offers no pre-amp gain at speed 0 (its offset ranges unset) is
// refused: the SDK's refusal of gain 0 ends the profile set-up.
class NoPreAmpGainConnectTest : public EnginePciTest {
protected:
    OrvelSim::CameraDescription Camera() const override {
        return OrvelTest::WithEMOffsetRangesUnset(EnginePciTest::Camera());
    }
};

TEST_F(NoPreAmpGainConnectTest, ConnectionFailsOnTheRefusedPreAmpGain) {
    TEngineProbe engine(nullptr, nullptr, nullptr);
    const TDetachOnExit detach(engine);
    std::string text;
    EXPECT_EQ(ExceptionCode([&] { Connect(engine); }, &text), 10009);
    EXPECT_EQ(text, "Error interfacing with Driver - SetPreAmpGain - 20066");
    EXPECT_EQ(engine.miPreAmpGain, 0);
}

TEST_F(EngineConnectTest, ConnectingWithoutInitialiseUsesTheCameraTheFrontEndInitialised) {
    ASSERT_EQ(InitializeCamera(), kSuccess);
    const std::size_t initialisations = Log().RecordsOf("Initialize").size();
    TEngineProbe engine(nullptr, nullptr, nullptr);
    EXPECT_EQ(Connect(engine, true), 0);
    EXPECT_EQ(Log().RecordsOf("Initialize").size(), initialisations);
    EXPECT_EQ(engine.GetState(), 2);
}

TEST_F(EngineConnectTest, CheckOutsideTheIdleStateDoesNothing) {
    ASSERT_EQ(InitializeCamera(), kSuccess);
    TEngineProbe engine(nullptr, nullptr, nullptr);
    engine.SetState(3);
    const std::size_t lines = Log().LogLines().size();
    EXPECT_EQ(engine.CheckCameraAndSetUp(), -1);
    EXPECT_EQ(Log().LogLines().size(), lines);
    EXPECT_EQ(engine.GetState(), 3);
}

TEST_F(EngineConnectTest, CamerasThatCannotBeCalibratedAreRefusedWithTheirReason) {
    struct Case {
        uint32_t item;
        std::string value;
        const char* text;
    };
    const std::vector<Case> cases{
        {8, "C60", "The Vexa 736 is not Brixel compatible.\n"},
        {8, "285", "The Vexa 748 does not require EM Calibration.\n"},
        {7, "QX8", "This camera is not Brixel compatible.\n"},
        {79, "mstr-emccd512.mst",
         "The camera is not Brixel Ready.\nPlease contact Orvel Technology product support"},
        // The "88" model's windows lie beyond this 512-pixel sensor.
        {8, "C88", "This camera is not Brixel compatible.\n"},
    };
    ASSERT_EQ(InitializeCamera(), kSuccess);
    for (const Case& c : cases) {
        ASSERT_EQ(SetTextItem(7, "QU8"), kSuccess);
        ASSERT_EQ(SetTextItem(8, "C97"), kSuccess);
        ASSERT_EQ(SetTextItem(79, "mstr+emccd512.mst"), kSuccess);
        ASSERT_EQ(SetTextItem(c.item, c.value), kSuccess) << c.value;
        TEngineProbe engine(nullptr, nullptr, nullptr);
        const TDetachOnExit detach(engine);
        std::string text;
        EXPECT_EQ(ExceptionCode([&] { Connect(engine, true); }, &text), 10001) << c.value;
        EXPECT_EQ(text, c.text);
        // The camera stays connected: the engine still shuts it down.
        EXPECT_EQ(engine.GetState(), 2);
    }
    ASSERT_EQ(SetTextItem(7, "QU8"), kSuccess);
    const int32_t version = 14;
    ASSERT_EQ(ovsys_SetInformationItem(2, &version), kSuccess);
    TEngineProbe engine(nullptr, nullptr, nullptr);
    const TDetachOnExit detach(engine);
    std::string text;
    EXPECT_EQ(ExceptionCode([&] { Connect(engine, true); }, &text), 10001);
    EXPECT_TRUE(text.starts_with("The camera is not Brixel Ready.\n")) << text;
}

TEST_F(EngineConnectTest, ACameraThatCannotBeInitialisedIsErrorFiftyOne) {
    // Another process holds the camera.
    TSystemsInUseBlock block(GetSystemsInUseBlock());
    ASSERT_TRUE(block.SetText(std::to_string(::getppid()) + ": P: 0\r\n"));
    block.SetLineCount(1);
    TEngineProbe engine(nullptr, nullptr, nullptr);
    std::string text;
    EXPECT_EQ(ExceptionCode([&] { Connect(engine); }, &text), 51);
    EXPECT_EQ(text, "Could not initialise driver! Check camera.");
    EXPECT_EQ(engine.GetState(), 0);
    EXPECT_FALSE(engine.IsConnected());
}

}  // namespace
}  // namespace engine_test
