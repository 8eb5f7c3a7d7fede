// Initialize through the C API over simulated PCI and USB cameras: the initialised slot, its
// registry line and first settings, the repeated and refused calls, the failures that close the
// slot again, and rounds of Initialize and ShutDown that leave nothing behind.
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "api/ApiFixture.h"
#include "api/CameraSystems.h"
#include "api/ProcessFrameObjects.h"
#include "api/ShippedCameraFixture.h"
#include "api/SlotCameras.h"
#include "api/orvelsdk.h"
#include "device/USBCameraEnumerator.h"
#include "platform/RegistryStore.h"
#include "sim/config/SimulationDescription.h"
#include "sim/pci/KernelDriverPort.h"
#include "sim/system/SimulatedSystem.h"
#include "support/NullPatternGenerator.h"
#include "support/ProcessResources.h"
#include "support/ResultCodes.h"
#include "support/ScopedEnvironment.h"
#include "support/SourceTree.h"
#include "support/TempDirectory.h"
#include "util/Clock.h"
#include "util/ProductVersion.h"
#include "util/SystemsInUseBlock.h"

namespace OrvelTest {
namespace {

// The operation of a camera of this kind (1 would be the plain controller's).
constexpr const char* kDetectorIni = "[System]\nOperation=4\n";

std::string RegistryText() {
    return TSystemsInUseBlock(GetSystemsInUseBlock()).GetText();
}

std::string MyLine(char kind, int index) {
    return std::to_string(::getpid()) + ": " + kind + ": " + std::to_string(index) + "\r\n";
}

bool Contains(const std::vector<std::string>& messages, const std::string& text) {
    return std::find(messages.begin(), messages.end(), text) != messages.end();
}

uint32_t CameraType() {
    CapabilitiesRecord caps{};
    caps.Size = sizeof(caps);
    EXPECT_EQ(GetCapabilities(&caps), kSuccess);
    return caps.CameraType;
}

// The default system's PCI camera, started through Initialize.
class InitializePciTest : public ApiPciTest {
protected:
    OrvelSim::CameraDescription Camera() const override { return ShippedCamera("default.ini"); }
    void TearDown() override {
        TearDownSlots();
        ApiPciTest::TearDown();
    }
    void SetUp() override {
        ApiPciTest::SetUp();
        WriteIni(kDetectorIni);
    }
    uint32_t Start() { return Initialize(Directory().string().c_str()); }
    // Nothing of slot 0 outlives a failed start-up: no record, no thread, no registry line.
    void ExpectClosed() {
        EXPECT_EQ(gSlotState[0].load(), TSlotState::none);
        EXPECT_EQ(gSlotMicro[0], nullptr);
        EXPECT_EQ(gSlotAcqData[0], nullptr);
        EXPECT_EQ(gSlotPreAmpGainMap[0], nullptr);
        EXPECT_EQ(gSlotCapabilities[0], nullptr);
        EXPECT_EQ(gSlotCameraInformation[0], nullptr);
        EXPECT_EQ(gSlotIntensifierRecord[0], nullptr);
        EXPECT_EQ(gSlotIntensifierAccessor[0], nullptr);
        EXPECT_EQ(gSlotCameraEntryList[0], nullptr);
        EXPECT_EQ(gSlotCameraI2c[0], nullptr);
        EXPECT_EQ(gSlotDDGControl[0], nullptr);
        EXPECT_EQ(gSlotCriticalSection[0], nullptr);
        EXPECT_EQ(gTemperatureThreads[0].mThread, nullptr);
        EXPECT_EQ(RegistryText(), "");
    }
};

TEST_F(InitializePciTest, PciCameraComesUpInitialisedAndShutsDown) {
    ASSERT_EQ(Start(), kSuccess);
    EXPECT_EQ(gSlotState[0].load(), TSlotState::initialised);
    EXPECT_EQ(CameraType(), 1u);
    EXPECT_EQ(RegistryText(), MyLine('P', 0));
    // The default camera's controller reports hardware word 38.
    EXPECT_STREQ(gSlotMicro[0]->GetControllerCardModel(), "KCB-31");
    EXPECT_EQ(gSlotAcqData[0]->mControllerClock, 27000000);
    EXPECT_NE(gSlotCameraInformation[0], nullptr) << "the head description was read";
    EXPECT_NE(gTemperatureThreads[0].mThread, nullptr) << "an EMCCD head is monitored";
    ASSERT_NE(gSlotCameraI2c[0], nullptr);
    ASSERT_NE(gSlotCameraEntryList[0], nullptr);
    EXPECT_EQ(&gSlotCameraEntryList[0]->GetCameraI2c(), gSlotCameraI2c[0].get());
    int32_t major = 0;
    int32_t minor = 0;
    int32_t revision = 0;
    int32_t build = 0;
    GetProductVersionNumbers(&major, &minor, &revision, &build);
    EXPECT_EQ(gSlotAcqData[0]->mProductVersionWord,
              static_cast<uint32_t>(major << 24 | minor << 16 | revision << 8 | build));
    const std::vector<std::string> records = Log().RecordsOf("Initialize");
    ASSERT_FALSE(records.empty());
    EXPECT_EQ(records.front(), "Params: dir[ " + Directory().string() + " ]");
    EXPECT_EQ(records.back(), "Result: ui ret[ 20002 ]");

    EXPECT_EQ(ShutDown(), kSuccess);
    ExpectClosed();
    EXPECT_EQ(gTemperatureThreads[0].mThread, nullptr);
    EXPECT_EQ(Driver().OpenHandles(), 0u);
}

TEST_F(InitializePciTest, DefaultCameraReportsTheSerialNumberOfItsVersionText) {
    ASSERT_EQ(Start(), kSuccess);
    int serial = 0;
    EXPECT_EQ(GetCameraSerialNumber(&serial), kSuccess);
    EXPECT_EQ(serial, 9701);
}

TEST_F(InitializePciTest, SecondInitializeReturnsAtOnceWithoutAResultRecord) {
    ASSERT_EQ(Start(), kSuccess);
    const Micro* const micro = gSlotMicro[0].get();
    const std::size_t results = Log().RecordsOf("Initialize").size();
    EXPECT_EQ(Start(), kSuccess);
    const std::vector<std::string> records = Log().RecordsOf("Initialize");
    ASSERT_EQ(records.size(), results + 1) << "only the Params record";
    EXPECT_TRUE(records.back().starts_with("Params:"));
    EXPECT_EQ(gSlotMicro[0].get(), micro);
    EXPECT_EQ(RegistryText(), MyLine('P', 0));
}

TEST_F(InitializePciTest, StaleLineOfThisProcessIsReplacedAndTheCameraInitialised) {
    TSystemsInUseBlock block(GetSystemsInUseBlock());
    ASSERT_TRUE(block.SetText(MyLine('P', 0)));
    block.SetLineCount(1);
    ASSERT_EQ(Start(), kSuccess);
    EXPECT_EQ(gSlotState[0].load(), TSlotState::initialised);
    EXPECT_EQ(RegistryText(), MyLine('P', 0)) << "one line";
}

TEST_F(InitializePciTest, CameraOfAnotherProcessIsRefusedWithNothingCreated) {
    const std::string other = std::to_string(::getppid()) + ": P: 0\r\n";
    TSystemsInUseBlock block(GetSystemsInUseBlock());
    ASSERT_TRUE(block.SetText(other));
    block.SetLineCount(1);
    EXPECT_EQ(Start(), 20992u);
    EXPECT_EQ(gSlotMicro[0], nullptr);
    EXPECT_EQ(gSlotAcqData[0], nullptr);
    EXPECT_EQ(RegistryText(), other);
    OrvelUtility::TOrvelSemaphore semaphore(kInitialisationSemaphoreName);
    EXPECT_TRUE(semaphore.Wait(0)) << "the semaphore was given back";
    semaphore.Release();
}

TEST_F(InitializePciTest, CoolerModeOneKeepsTheCoolerOnAtShutDown) {
    ASSERT_EQ(Start(), kSuccess);
    ASSERT_EQ(SetCoolerMode(1), kSuccess);
    EXPECT_EQ(ShutDown(), kSuccess);
    std::vector<std::string> records = Log().RecordsOf("ShutDown");
    EXPECT_TRUE(Contains(records, "Cooler not switched off!"));
}

TEST_F(InitializePciTest, UnreadableHeadDescriptionClosesTheSlotUnlessDebug) {
    for (uint32_t address = 80; address < 88; ++address) {
        Head().Faults().SetI2CNack(address, true);
    }
    EXPECT_EQ(Start(), 20990u);
    ExpectClosed();

    WriteIni(std::string(kDetectorIni) + "Debug=1\n");
    EXPECT_EQ(Start(), 20006u);
    EXPECT_NE(gSlotState[0].load(), TSlotState::none) << "left open for inspection";
    EXPECT_NE(gSlotMicro[0], nullptr);
    EXPECT_EQ(RegistryText(), "") << "registered only on success";
    EXPECT_EQ(ShutDown(), kSuccess);
}

// The default camera with its structure on the device-80 medium, one EEPROM device per page.
class InitializeDevice80Test : public InitializePciTest {
protected:
    OrvelSim::CameraDescription Camera() const override {
        OrvelSim::CameraDescription camera = InitializePciTest::Camera();
        camera.eepromMedium = OrvelSim::EepromMedium::Device80Pages;
        return camera;
    }
};

// A device-80 EEPROM that answers the probe but not the burst of its first page holds no maker
// text the head could be recognised by: the camera's INI file, here the head's own INI file,
// describes the head instead.
TEST_F(InitializeDevice80Test, UnreadableFirstPageTakesTheHeadFromTheIniFile) {
    std::ifstream headIni(SourceTree() / "sim" / "heads" / "emccd512-head.ini");
    std::string text((std::istreambuf_iterator<char>(headIni)), {});
    const std::size_t system = text.find("[System]\n");
    ASSERT_NE(system, std::string::npos);
    text.insert(system + std::string("[System]\n").size(), "Operation=4\n");
    WriteIni(text);
    Head().Faults().SetBurstReadFault(80);
    Head().Bus().Log().Clear();

    ASSERT_EQ(Start(), kSuccess);
    int width = 0;
    int height = 0;
    EXPECT_EQ(GetDetector(&width, &height), kSuccess);
    EXPECT_EQ(width, 512);
    EXPECT_EQ(height, 512);
    for (const OrvelSim::I2CTransfer& transfer : Traffic()) {
        EXPECT_FALSE(transfer.address > 80 && transfer.address < 88)
            << "page " << int{transfer.address - 80} << " was read after page 0";
    }
}

TEST_F(InitializePciTest, SilentHeadClosesTheSlot) {
    Head().Faults().mailboxSilent.store(true);
    EXPECT_NE(Start(), kSuccess);
    ExpectClosed();
    EXPECT_EQ(Driver().OpenHandles(), 0u);
}

// A readout pattern generator that fails with an exception while the head description loads.
class ThrowingPatternGenerator : public NullPatternGenerator {
public:
    int32_t LoadChannelPatterns(int32_t, const char*, const char*) override {
        throw std::runtime_error("pattern store gone");
    }
    int32_t LoadMasterFile(const char*, const char*) override {
        throw std::runtime_error("pattern store gone");
    }
};

TEST_F(InitializePciTest, ExceptionEndsAsALoggedFailureWithTheSlotClosed) {
    gSlotPatternGenerator[0] = std::make_unique<ThrowingPatternGenerator>();
    EXPECT_NE(Start(), kSuccess);
    ExpectClosed();
    const std::vector<std::string> lines = Log().LogLines();
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const std::string& line) {
        return line.find("pattern store gone") != std::string::npos;
    }));
}

TEST_F(InitializePciTest, RoundsOfInitializeAndShutDownLeaveNothingBehind) {
    ASSERT_EQ(Start(), kSuccess);
    ASSERT_EQ(ShutDown(), kSuccess);
    const OrvelTest::ProcessResources before = OrvelTest::CurrentProcessResources();
    for (int round = 0; round < 20; ++round) {
        ASSERT_EQ(Start(), kSuccess);
        ASSERT_EQ(ShutDown(), kSuccess);
    }
    EXPECT_TRUE(OrvelTest::ProcessReturnsTo(before))
        << "now " << OrvelTest::CurrentProcessResources() << ", before " << before;
    EXPECT_EQ(RegistryText(), "");
}

// The pattern generator rebuilds its track list only on a camera whose read modes carry bit 0x20.
TEST_F(InitializePciTest, TrackSetUpFollowsTheReadModeCapability) {
    ASSERT_EQ(Start(), kSuccess);
    CapabilitiesRecord caps{};
    caps.Size = sizeof(caps);
    ASSERT_EQ(GetCapabilities(&caps), kSuccess);
    ASSERT_NE(caps.ReadModes & 0x20u, 0u);
    EXPECT_EQ(gSlotAcqData[0]->mbTrackSetUp, 1);
}

// A PCI camera whose head firmware needs a newer kernel driver than the card has.
class InitializeOldDriverTest : public InitializePciTest {
protected:
    OrvelSim::CameraDescription Camera() const override {
        OrvelSim::CameraDescription camera = InitializePciTest::Camera();
        camera.firmwareBuild = 30;
        return camera;
    }
    OrvelSim::PciCardSettings CardSettings() const override {
        OrvelSim::PciCardSettings card;
        card.driverVersion = (60u << 16) | 1023u;
        return card;
    }
};

TEST_F(InitializeOldDriverTest, FirmwareNeedingANewerDriverIsRefused) {
    EXPECT_EQ(Start(), 20010u);
    ExpectClosed();
}

// The firmware and driver builds on either side of that limit.
struct DriverLimitCase {
    const char* name;
    uint16_t firmwareBuild;
    uint32_t driverBuild;
};

class InitializeDriverLimitTest : public InitializePciTest,
                                  public ::testing::WithParamInterface<DriverLimitCase> {
protected:
    OrvelSim::CameraDescription Camera() const override {
        OrvelSim::CameraDescription camera = InitializePciTest::Camera();
        camera.firmwareBuild = GetParam().firmwareBuild;
        return camera;
    }
    OrvelSim::PciCardSettings CardSettings() const override {
        OrvelSim::PciCardSettings card;
        card.driverVersion = (60u << 16) | GetParam().driverBuild;
        return card;
    }
};

TEST_P(InitializeDriverLimitTest, FirmwareAndDriverThatGoTogetherAreAccepted) {
    EXPECT_EQ(Start(), kSuccess);
    EXPECT_EQ(gSlotState[0].load(), TSlotState::initialised);
}

INSTANTIATE_TEST_SUITE_P(Builds, InitializeDriverLimitTest,
                         ::testing::Values(DriverLimitCase{"Firmware30Driver1024", 30, 1024},
                                           DriverLimitCase{"Firmware29Driver1023", 29, 1023}),
                         [](const ::testing::TestParamInfo<DriverLimitCase>& info) {
                             return info.param.name;
                         });

// What the head firmware build decides at the first Initialize, on a KCB-33 card (board id 20
// from the default head): the frame-counter wrap, asked of the head before anything has stored
// its build, and the readout-timing correction of builds 501 to 519.
struct FirmwareBuildCase {
    uint16_t firmwareBuild;
    bool wraps;
    bool corrected;
};

class InitializeFirmwareBuildTest : public InitializePciTest,
                                    public ::testing::WithParamInterface<FirmwareBuildCase> {
protected:
    OrvelSim::CameraDescription Camera() const override {
        OrvelSim::CameraDescription camera = InitializePciTest::Camera();
        camera.firmwareBuild = GetParam().firmwareBuild;
        return camera;
    }
    OrvelSim::PciCardSettings CardSettings() const override {
        OrvelSim::PciCardSettings card;
        card.cardType = 2;
        return card;
    }
};

TEST_P(InitializeFirmwareBuildTest, FrameCounterWrapAndTimingCorrectionFollowTheBuild) {
    ASSERT_EQ(Start(), kSuccess);
    const TAcqData& settings = *gSlotAcqData[0];
    EXPECT_EQ(gSlotMicro[0]->UsesFrameCounterWrap(), GetParam().wraps);
    EXPECT_EQ(settings.mbFrameCounterWrap, GetParam().wraps ? 1 : 0);
    EXPECT_EQ(settings.mbFastBinning, GetParam().corrected ? 1 : 0);
    EXPECT_EQ(settings.mBinHShiftSpeed, GetParam().corrected ? 1.0e-6f : 0.0f);
}

INSTANTIATE_TEST_SUITE_P(
    Builds, InitializeFirmwareBuildTest,
    ::testing::Values(FirmwareBuildCase{436, true, false}, FirmwareBuildCase{437, false, false},
                      FirmwareBuildCase{500, false, false}, FirmwareBuildCase{501, false, true},
                      FirmwareBuildCase{519, false, true}, FirmwareBuildCase{520, false, false}),
    [](const ::testing::TestParamInfo<FirmwareBuildCase>& info) {
        return "Build" + std::to_string(info.param.firmwareBuild);
    });

// A camera on a classic PCI card, whose sensor size detector.ini gives, and whose driver maps no
// acquisition buffer; the driver's parameters are in a registry of the test's own that holds a
// DMA size of 4096 bytes. The size a sensor needs is recorded for the driver's next start; a
// sensor without a buffer size in 32 bits is refused already by the device start-up, with
// nothing recorded.
struct UnmappedBufferCase {
    const char* name;
    const char* format;  // columns, rows
    uint32_t result;
    uint32_t storedSize;
};

class InitializeUnmappedBufferTest : public InitializePciTest,
                                     public ::testing::WithParamInterface<UnmappedBufferCase> {
protected:
    static constexpr const char* kParameters =
        "SYSTEM\\CurrentControlSet\\Services\\OrvelWDM\\Parameters";
    static constexpr uint32_t kMapBufferRequest = 0x222284;
    static constexpr uint8_t kClassicCardConfiguration = 0;

    void SetUp() override {
        InitializePciTest::SetUp();
        WriteIni(std::string(kDetectorIni) +
                 "Head=H1\n[H1]\nVexa=0\nPixel=16,16\nFormat=" + GetParam().format + "\n");
        Card().SetItem(69, kClassicCardConfiguration);
        std::filesystem::create_directories(RegistryFile().parent_path());
        std::ofstream(RegistryFile()) << "[" << kParameters << "]\nDMASizeBYTES = dword:00001000\n";
        Card().Faults().Set(kMapBufferRequest, OrvelSim::PciRequestFault::Fails);
    }
    std::filesystem::path RegistryFile() const {
        return Directory() / "config" / "orvel" / "registry.ini";
    }
    uint32_t StoredDMASize() const {
        uint32_t size = 0;
        OrvelPlatform::TRegistryStore(RegistryFile()).ReadDword(kParameters, "DMASizeBYTES", size);
        return size;
    }

private:
    const ScopedEnvironment mConfigHome{"XDG_CONFIG_HOME",
                                        (Directory() / "config").string().c_str()};
};

TEST_P(InitializeUnmappedBufferTest, IsRefusedAndRecordsOnlyANeededSizeThatFits) {
    EXPECT_EQ(Start(), GetParam().result);
    ExpectClosed();
    EXPECT_EQ(StoredDMASize(), GetParam().storedSize);
}

INSTANTIATE_TEST_SUITE_P(
    Sensors, InitializeUnmappedBufferTest,
    ::testing::Values(UnmappedBufferCase{"Fits", "512,512", 20010, 512u * 4u * 512u},
                      // 32768 x 4 x 32768 bytes: one more than 32 bits hold.
                      UnmappedBufferCase{"Beyond32Bits", "32768,32768", 20990, 4096u},
                      UnmappedBufferCase{"NoRows", "512,0", 20990, 4096u},
                      UnmappedBufferCase{"NegativeColumns", "-512,512", 20990, 4096u}),
    [](const ::testing::TestParamInfo<UnmappedBufferCase>& info) { return info.param.name; });

// The USB camera of usb-emccd.ini, plugged in without its firmware.
class InitializeUsbTest : public ApiUsbTest {
protected:
    void TearDown() override {
        TearDownSlots();
        ApiUsbTest::TearDown();
    }
    void SetUp() override {
        ApiUsbTest::SetUp();
        WriteIni(kDetectorIni);
    }
    uint32_t Start() {
        EnumerateCameraSystems();
        return Initialize(Directory().string().c_str());
    }
};

TEST_F(InitializeUsbTest, UsbCameraComesUpAsAUsbSystem) {
    AttachProgrammedCamera(12);
    ASSERT_EQ(Start(), kSuccess);
    EXPECT_EQ(gSlotState[0].load(), TSlotState::initialised);
    EXPECT_TRUE(gSlotMicro[0]->IsUSB());
    EXPECT_EQ(gSlotMicro[0]->GetTimingShift(), 1);
    EXPECT_EQ(CameraType(), 13u);
    const std::string registered = RegistryText();
    EXPECT_TRUE(registered.starts_with(std::to_string(::getpid()) + ": U: ")) << registered;
    EXPECT_EQ(ShutDown(), kSuccess);
    EXPECT_EQ(gSlotState[0].load(), TSlotState::none);
    EXPECT_EQ(RegistryText(), "");
}

TEST_F(InitializeUsbTest, FullSpeedLinkIsRefusedAndTheSlotClosed) {
    OrvelSim::UsbCameraOptions options;
    options.maxPacketSize = 64;
    options.programmed = true;
    AttachCamera(MicroUsbCamera(), options);
    EXPECT_EQ(Start(), 20089u);
    EXPECT_EQ(gSlotState[0].load(), TSlotState::none);
    EXPECT_EQ(gSlotMicro[0], nullptr);
    EXPECT_EQ(RegistryText(), "");
}

// Two programmed USB cameras of one kind and serial numbers of their own: the camera slot 0
// starts (4711), which the test then unplugs, and another one (4712) the test plugs in.
class InitializeUsbCameraAwayTest : public InitializeUsbTest {
protected:
    static constexpr int kOwnSerial = 4711;

    void SetUp() override {
        InitializeUsbTest::SetUp();
        mOwnCamera = OrvelSim::SimulatedUsbCamera::Attach(SharedBus(), mOwnHead, Programmed());
    }
    void TearDown() override {
        mOwnCamera.reset();
        InitializeUsbTest::TearDown();
    }

    // Starts the own camera with slot 0, shuts it down and unplugs it.
    void StartAndUnplugTheOwnCamera() {
        ASSERT_EQ(Start(), kSuccess);
        EXPECT_EQ(Serial(), kOwnSerial);
        ASSERT_EQ(ShutDown(), kSuccess);
        mOwnCamera->Unplug();
    }
    std::shared_ptr<OrvelSim::SimulatedUsbCamera> PlugTheOtherCamera() {
        return OrvelSim::SimulatedUsbCamera::Attach(SharedBus(), mOtherHead, Programmed());
    }
    OrvelSim::SimulatedUsbCamera& OwnCamera() { return *mOwnCamera; }
    static int Serial() {
        int read = 0;
        EXPECT_EQ(GetCameraSerialNumber(&read), kSuccess);
        return read;
    }

private:
    static OrvelSim::CameraDescription WithSerial(uint32_t serial) {
        OrvelSim::CameraDescription camera = MicroUsbCamera();
        camera.serialNumber = serial;
        return camera;
    }
    static OrvelSim::UsbCameraOptions Programmed() {
        OrvelSim::UsbCameraOptions options;
        options.programmed = true;
        return options;
    }

    OrvelSim::SimulatedHead mOwnHead{WithSerial(kOwnSerial)};
    OrvelSim::SimulatedHead mOtherHead{WithSerial(4712)};
    std::shared_ptr<OrvelSim::SimulatedUsbCamera> mOwnCamera;
};

// A USB camera once started is known by its serial number: another camera plugged in while it is
// away is not started in its place (and the slot keeps nothing of it), and the camera itself,
// plugged back in under a new address, is. Slot 0 of a program that took no handle.
TEST_F(InitializeUsbCameraAwayTest, ACameraAwayIsRecognisedByItsSerialNumberWhenItIsBack) {
    StartAndUnplugTheOwnCamera();
    auto otherCamera = PlugTheOtherCamera();
    for (int attempt = 0; attempt < 2; ++attempt) {
        EXPECT_EQ(Start(), 20089u) << "attempt " << attempt;
        EXPECT_EQ(gSlotMicro[0], nullptr);
        EXPECT_EQ(gSlotState[0].load(), TSlotState::none);
    }
    otherCamera.reset();
    // Counted between the two events, as a program waiting for its camera counts: the driver
    // library's list cannot tell one camera that left from another that came in its place.
    int cameras = -1;
    ASSERT_EQ(GetAvailableCameras(&cameras), kSuccess);
    EXPECT_EQ(cameras, 0);

    OwnCamera().Replug();
    ASSERT_EQ(Start(), kSuccess);
    EXPECT_EQ(Serial(), kOwnSerial);
    EXPECT_EQ(ShutDown(), kSuccess);
}

// A camera another process holds is not started in the place of a camera that is away.
TEST_F(InitializeUsbCameraAwayTest, ACameraAwayIsNotLookedForAmongTheCamerasOfAnotherProcess) {
    StartAndUnplugTheOwnCamera();
    const auto otherCamera = PlugTheOtherCamera();
    const std::vector<TUSBCamera> cameras = TUSBCameraEnumerator::GetInstance().ListCameras();
    ASSERT_EQ(cameras.size(), 1u);
    const std::string held =
        std::to_string(::getppid()) + ": U: " + std::to_string(cameras[0].portNumber) + "\r\n";
    TSystemsInUseBlock block(GetSystemsInUseBlock());
    ASSERT_TRUE(block.SetText(held));
    block.SetLineCount(1);
    std::atomic<int> requests{0};
    otherCamera->SetRequestObserver([&requests](const OrvelSim::UsbControlSetup&) { ++requests; });

    // 20089 (no camera of this slot's attached), or 20992 where the registry's line index of the
    // slot's camera (a list position on the driver library) is now the held camera's.
    const unsigned int started = Start();
    EXPECT_TRUE(started == 20089u || started == 20992u) << started;
    otherCamera->SetRequestObserver(nullptr);
    EXPECT_EQ(requests.load(), 0) << "the other process's camera was started";
    EXPECT_EQ(RegistryText(), held);
}

// usb-emccd.ini's camera as it powers up, waiting for its firmware (its boot EEPROM gives the
// controller the camera's ids, which tell the host to download): a copy of the description in
// the test's folder, on port 3, plugged into the fixture's bus.
class InitializeUsbWithoutFirmwareTest : public InitializeUsbTest {
protected:
    static constexpr uint8_t kPort = 3;
    static constexpr uint8_t kFirmwareLoad = 0xA0;

    void SetUp() override {
        InitializeUsbTest::SetUp();
        std::ifstream shipped(ShippedSystems() / "usb-emccd.ini");
        std::stringstream text;
        text << shipped.rdbuf();
        std::string description = text.str();
        const std::string port = "UsbPort=1\n";
        const std::size_t at = description.find(port);
        ASSERT_NE(at, std::string::npos);
        description.replace(
            at, port.size(),
            "UsbPort=" + std::to_string(kPort) + "\nUsbFirmwareLoaded=0\nUsbIdsBeforeFirmware=1\n");
        const std::filesystem::path file = Directory() / "usb-without-firmware.ini";
        std::ofstream(file) << description;
        mSystem = OrvelSim::SimulatedSystem::FromFile(file);
        mSystem->AttachUsbCameras(SharedBus());
        ASSERT_EQ(mSystem->UsbCameras().size(), 1u);
    }
    void TearDown() override {
        TearDownSlots();
        mSystem.reset();
        InitializeUsbTest::TearDown();
    }
    OrvelSim::SimulatedUsbCamera& Plugged() { return *mSystem->UsbCameras().front(); }

private:
    std::unique_ptr<OrvelSim::SimulatedSystem> mSystem;
};

TEST_F(InitializeUsbWithoutFirmwareTest, FirmwareIsDownloadedAndTheReenumeratedCameraOpened) {
    ASSERT_EQ(Plugged().Program(), OrvelSim::UsbControllerProgram::BootLoader);
    ASSERT_EQ(Start(), kSuccess);
    EXPECT_GT(RequestsOf(kFirmwareLoad), 0u) << "the firmware went down";
    EXPECT_EQ(Plugged().Program(), OrvelSim::UsbControllerProgram::CameraFirmware);
    const auto devices = Bus().Devices();
    ASSERT_EQ(devices.size(), 1u);
    EXPECT_EQ(devices.front().productId, 12) << "back on the bus with the camera's identity";
    EXPECT_EQ(gSlotState[0].load(), TSlotState::initialised);
    EXPECT_EQ(CameraType(), 13u);
    // The port as the process's USB back end numbers it (the bus port, or the position).
    const std::vector<TUSBCamera> cameras = TUSBCameraEnumerator::GetInstance().ListCameras();
    ASSERT_EQ(cameras.size(), 1u);
    const int32_t port = cameras.front().portNumber;
    ASSERT_GE(port, 0);
    EXPECT_EQ(RegistryText(), MyLine('U', port));
    EXPECT_EQ(ShutDown(), kSuccess);
    EXPECT_EQ(gSlotState[0].load(), TSlotState::none);
    EXPECT_EQ(RegistryText(), "");
}

// A handle asked for while the camera starts up, its firmware download having taken it off the
// bus and brought it back under a new address, is the starting slot's: never a second slot's for
// the same camera. The other thread asks from the download's first request to the running
// firmware on, while the start-up goes on.
TEST_F(InitializeUsbWithoutFirmwareTest,
       AHandleAskedForDuringTheFirmwareDownloadIsTheStartingSlots) {
    EnumerateCameraSystems();
    int given = 0;
    ASSERT_EQ(GetCameraHandle(0, &given), kSuccess);
    const std::thread::id starting = std::this_thread::get_id();
    std::thread taker;
    unsigned int answer = 0;
    int during = 0;
    bool held = false;
    Plugged().SetRequestObserver([&](const OrvelSim::UsbControlSetup&) {
        if (held || std::this_thread::get_id() != starting ||
            Plugged().Program() != OrvelSim::UsbControllerProgram::CameraFirmware) {
            return;
        }
        held = true;
        taker = std::thread([&] { answer = GetCameraHandle(0, &during); });
    });
    const unsigned int started = Start();
    Plugged().SetRequestObserver(nullptr);
    ASSERT_TRUE(held) << "the firmware was not downloaded";
    taker.join();
    ASSERT_EQ(started, kSuccess);

    EXPECT_EQ(answer, kSuccess);
    EXPECT_EQ(during, given);
    int after = 0;
    ASSERT_EQ(GetCameraHandle(0, &after), kSuccess);
    EXPECT_EQ(after, given);
    for (int32_t slot = 1; slot < kCameraSlotCount; ++slot) {
        EXPECT_FALSE(BoundCamera(slot)) << "slot " << slot << " stands for a camera";
    }
}

TEST_F(InitializeUsbWithoutFirmwareTest, RoundsOfInitializeAndShutDownLeaveNothingBehind) {
    ASSERT_EQ(Start(), kSuccess);
    ASSERT_EQ(ShutDown(), kSuccess);
    const OrvelTest::ProcessResources before = OrvelTest::CurrentProcessResources();
    for (int round = 0; round < 20; ++round) {
        ASSERT_EQ(Start(), kSuccess);
        ASSERT_EQ(ShutDown(), kSuccess);
    }
    EXPECT_TRUE(OrvelTest::ProcessReturnsTo(before))
        << "now " << OrvelTest::CurrentProcessResources() << ", before " << before;
    EXPECT_EQ(RegistryText(), "");
}

// A program on the simulated machine of a description (ORVEL_SIMULATION, no test doubles) that
// initialises the default camera, closes the SDK's process frame without ShutDown and ends
// through exit, so that whatever the slot left runs its destructors at process exit.
struct ProcessExitCase {
    const char* name;
    const char* cameraKeys;    // added to the default camera's section
    const char* detectorKeys;  // added to detector.ini's System section
    uint32_t result;           // of Initialize (0: any failure)
    bool slotLeftOpen;
};

class InitializeThenProcessExitTest : public ::testing::TestWithParam<ProcessExitCase> {
protected:
    void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
    void TearDown() override {
        // The child used this process's names for the frame's named objects.
        RemoveProcessFrameObjects();
    }
};

// The case's machine: the default description with the case's keys, and its detector.ini.
// Written before the child starts, as a machine is described before a program runs on it: the
// simulated machine reads ORVEL_SIMULATION once per process, when the SDK first looks for cameras.
void DescribeMachine(const ProcessExitCase& c, const std::filesystem::path& folder) {
    std::ifstream shipped(ShippedSystems() / "default.ini");
    std::stringstream text;
    text << shipped.rdbuf();
    std::string description = text.str();
    description.insert(description.find("[Camera1.Structure]"), std::string(c.cameraKeys) + "\n");
    std::ofstream(folder / "system.ini") << description;
    std::ofstream(folder / "detector.ini") << kDetectorIni << c.detectorKeys;
}

// Runs in the child: 0 when Initialize ended as the case says, then the process exits.
[[noreturn]] void InitializeCloseAndExit(const ProcessExitCase& c,
                                         const std::filesystem::path& folder) {
    ::setenv("TMPDIR", folder.c_str(), 1);
    OrvelSim::KernelDriverPort::Uninstall();
    OrvelUtility::SdkClock::SetTimeScale(1000.0);

    const uint32_t result = Initialize(folder.c_str());
    int status = 0;
    if (c.result == 0 ? result == kSuccess : result != c.result) {
        status = 1;
    } else if ((gSlotMicro[0] != nullptr) != c.slotLeftOpen) {
        status = 2;
    } else if (CloseSDKProcess() != kSuccess) {
        status = 3;
    }
    std::exit(status);
}

TEST_P(InitializeThenProcessExitTest, ProcessEndsCleanlyWhateverTheSlotKept) {
    const TempDirectory folder;
    DescribeMachine(GetParam(), folder.Path());
    const ScopedEnvironment simulation("ORVEL_SIMULATION", (folder.Path() / "system.ini").c_str());
    EXPECT_EXIT(InitializeCloseAndExit(GetParam(), folder.Path()), ::testing::ExitedWithCode(0),
                "");
}

INSTANTIATE_TEST_SUITE_P(
    Slots, InitializeThenProcessExitTest,
    ::testing::Values(ProcessExitCase{"SilentHead", "FaultMailboxSilent=1", "", 0, false},
                      ProcessExitCase{"UnreadableHeadUnderDebug",
                                      "FaultI2CNack=80,81,82,83,84,85,86,87", "Debug=1\n", 20006,
                                      true},
                      ProcessExitCase{"InitialisedAndNeverShutDown", "", "", kSuccess, true}),
    [](const ::testing::TestParamInfo<ProcessExitCase>& info) { return info.param.name; });

}  // namespace
}  // namespace OrvelTest
