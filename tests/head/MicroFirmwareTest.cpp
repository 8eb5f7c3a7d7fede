// The USB firmware download of the head controller against simulated USB cameras: when it runs,
// which file it takes, and the camera coming back on the bus with its endpoints.
#include <gtest/gtest.h>

#include <array>
#include <string>

#include "head/MicroSimulation.h"

namespace {

using OrvelTest::MicroUsbTest;

// The vendor request by which an FX2 takes program bytes into its memory. Counting it tells
// whether a download was tried.
constexpr uint8_t kFirmwareDownloadRequest = 0xA0;
constexpr uint16_t kFx2FirmwareRelease = 0x0050;

// The camera shows its own product ids even before the firmware runs, so the controller can
// recognise it and load it without debug mode.
OrvelSim::UsbCameraOptions IdentifiedBeforeFirmware() {
    OrvelSim::UsbCameraOptions options;
    options.idsBeforeFirmware = true;
    return options;
}

TEST_F(MicroUsbTest, CameraWithoutFirmwareGetsItAndComesBackWithItsPipes) {
    AttachCamera(OrvelTest::MicroUsbCamera(12), IdentifiedBeforeFirmware());
    Micro& micro = MakeMicro();
    // The device is already known as USB at this point, but its endpoints exist only once the
    // firmware runs.
    ASSERT_TRUE(micro.IsUSB());
    EXPECT_FALSE(micro.HasUSBPipes());

    EXPECT_TRUE(micro.LoadFirmware());

    EXPECT_EQ(Camera().Program(), OrvelSim::UsbControllerProgram::CameraFirmware);
    EXPECT_TRUE(micro.IsFirmwareLoaded());
    // The same Micro object has the pipes now: LoadFirmware itself picks up the returned camera,
    // and the caller does not have to build a new controller.
    EXPECT_TRUE(micro.HasUSBPipes());
    EXPECT_EQ(micro.GetLoadedFirmwareId(), kFx2FirmwareRelease);
}

TEST_F(MicroUsbTest, RunningFirmwareIsNotDownloadedAgain) {
    AttachProgrammedCamera(5);
    Micro& micro = MakeMicro();
    ClearTraffic();

    // Success here means that firmware is running, not that a download took place: the request
    // count below stays at zero.
    EXPECT_TRUE(micro.LoadFirmware());

    EXPECT_EQ(RequestsOf(kFirmwareDownloadRequest), 0u);
    EXPECT_TRUE(micro.IsFirmwareLoaded());
}

TEST_F(MicroUsbTest, ControllerOutsideTheProductListIsLoadedOnlyInDebugMode) {
    AttachCamera();  // an FX2 that shows the controller's own ids until it runs the firmware
    Micro& micro = MakeMicro();
    ClearTraffic();

    EXPECT_FALSE(micro.LoadFirmware());
    EXPECT_EQ(RequestsOf(kFirmwareDownloadRequest), 0u);
    EXPECT_FALSE(micro.IsFirmwareLoaded());

    // The ini changes after the controller was built, and the next LoadFirmware already obeys it,
    // so the setting is not fixed at construction.
    WriteIni("[System]\nDebug=1\n");
    EXPECT_TRUE(micro.LoadFirmware());
    EXPECT_GT(RequestsOf(kFirmwareDownloadRequest), 0u);
    EXPECT_EQ(Camera().Program(), OrvelSim::UsbControllerProgram::CameraFirmware);
}

TEST_F(MicroUsbTest, Fx3BootLoaderTakesTheFirmwareImage) {
    // This camera is attached without the early ids, hence the debug setting. Product 18 is one of
    // those that take the .img file.
    WriteIni("[System]\nDebug=1\n");
    AttachCamera(OrvelTest::MicroUsbCamera(18));
    Micro& micro = MakeMicro();

    EXPECT_TRUE(micro.LoadFirmware());

    EXPECT_EQ(Camera().Program(), OrvelSim::UsbControllerProgram::CameraFirmware);
}

// Sending the bytes is not enough: the download counts as done only when the camera is back on the
// bus, and otherwise both the return value and the loaded flag say no.
TEST_F(MicroUsbTest, CameraThatDoesNotComeBackFailsTheDownload) {
    OrvelSim::UsbCameraOptions options = IdentifiedBeforeFirmware();
    options.returnsAfterDownload = false;
    AttachCamera(OrvelTest::MicroUsbCamera(12), options);
    Micro& micro = MakeMicro();

    EXPECT_FALSE(micro.LoadFirmware());

    EXPECT_FALSE(micro.IsFirmwareLoaded());
}

TEST_F(MicroUsbTest, FirmwareFileFollowsTheProductsController) {
    AttachProgrammedCamera();
    Micro& micro = MakeMicro();
    const struct {
        // Product -1 stands for an unknown controller and falls back to the .hex file.
        int32_t productId;
        const char* file;
    } cases[] = {{18, "OrvelCam.img"}, {22, "OrvelCam.img"}, {243, "OrvelCam.img"},
                 {5, "OrvelCam.hex"},  {12, "OrvelCam.hex"}, {-1, "OrvelCam.hex"}};
    for (const auto& c : cases) {
        std::array<char, 64> name{};
        micro.GetFirmwareFileName(c.productId, name.data(), name.size());
        EXPECT_STREQ(name.data(), c.file) << "product " << c.productId;
    }
    // Five bytes hold four characters and the terminating zero, so the name is cut to fit and
    // still ends properly.
    std::array<char, 5> shortName{};
    micro.GetFirmwareFileName(5, shortName.data(), shortName.size());
    EXPECT_STREQ(shortName.data(), "Orve");
}

TEST_F(MicroUsbTest, FirmwareIsLookedForBesideTheDetectorIni) {
    AttachProgrammedCamera();
    Micro& micro = MakeMicro();

    std::array<char, Micro::kIniPathSize> folder{};
    micro.GetFirmwareDirectory(folder.data(), folder.size());

    // The folder comes back with its trailing slash.
    EXPECT_EQ(std::string(folder.data()), Directory().string() + "/");
}

}  // namespace
