// Test support for the USB camera device: a head controller that stands in for Micro (INI file,
// demo mode, head type, vendor-request log, restore steps), and a fixture that plugs a simulated
// USB camera of sim/systems/usb-emccd.ini into a fresh simulated bus and opens it.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "UsbSimulation.h"
#include "device/DeviceUSB.h"
#include "device/DeviceUSBHeadController.h"
#include "device/SystemIndexDevice.h"
#include "sim/config/SimulationDescriptionReader.h"
#include "sim/head/SimulatedHead.h"
#include "sim/usb/SimulatedUsbCamera.h"
#include "support/SourceTree.h"
#include "support/TempDirectory.h"
#include "util/VRLog.h"

namespace OrvelTest {

inline std::filesystem::path ShippedSystem(const char* name) {
    return OrvelTest::ShippedSystems() / name;
}

// The USB camera of usb-emccd.ini (product 12, FX2 controller), with another product id.
inline OrvelSim::CameraDescription UsbEmccdCamera(int32_t productId = 12) {
    OrvelSim::CameraDescription camera =
        OrvelSim::SimulationDescriptionReader::ReadFile(ShippedSystem("usb-emccd.ini"))
            .cameras.at(0);
    camera.productId = productId;
    return camera;
}

// The head controller's side of the USB camera device, with what a test wants to see of it.
class TestUsbHeadController final : public IUSBDeviceHeadController {
public:
    explicit TestUsbHeadController(std::string iniPath) : mIniPath(std::move(iniPath)) {}

    int32_t productId = 12;
    bool demoMode = false;
    std::vector<TVendorRequestRecord> loggedRequests;
    std::vector<std::string> restoreSteps;
    std::function<bool()> loadFirmware = [] { return true; };
    std::unique_ptr<TVRLog> vendorRequestLog;

    bool HasI2CControlPath() const override { return i2cControlPath; }
    uint32_t I2CWrite(uint8_t, uint8_t, uint8_t) override { return 20002; }
    const char* GetIniPath() const override { return mIniPath.c_str(); }
    bool IsDemoMode() const override { return demoMode; }
    bool IsTirelOrPemrin() const override { return productId == 7 || productId == 8; }
    bool IsVexaUltra() const override { return productId == 17 || productId == 18; }
    bool IsKolmXL() const override { return productId == 22; }
    bool IsUSBQuell() const override { return productId == 15; }
    bool HasI2CCooler() const override {
        constexpr int32_t kI2CCoolerProducts[] = {13, 21, 17, 18, 14, 15, 22, 26};
        return std::ranges::find(kI2CCoolerProducts, productId) != std::end(kI2CCoolerProducts);
    }
    uint32_t WriteFrontEndTimings(double, double, double, uint8_t) override { return 20002; }
    uint8_t GetFrontEndModeByte() const override { return kNoGateModeStep; }
    uint32_t SetFrontEndGateMode(uint8_t, uint8_t) override { return 20002; }
    void LogVendorRequest(const TVendorRequestRecord& record) override {
        const std::lock_guard lock(recordMutex);
        loggedRequests.push_back(record);
        if (vendorRequestLog) {
            vendorRequestLog->LogVendorRequest(static_cast<int>(record.cameraIndex), record.request,
                                               record.value, record.index,
                                               static_cast<int>(record.length), record.direction,
                                               record.data, static_cast<int>(record.result));
        }
    }
    bool LoadFirmware() override {
        Record("LoadFirmware");
        return loadFirmware();
    }
    void MarkLinkReturned() override { Record("MarkLinkReturned"); }
    uint32_t WriteShutterControl(bool open) override {
        const std::lock_guard lock(recordMutex);
        shutterRequests.push_back(open);
        return shutterResult;
    }

    // The acquisition path's side: what the acquisition preparation would have stored.
    uint32_t framePixels = 0;
    uint32_t expectedFrames = 1;
    bool headFrameParameterSet = false;
    uint8_t frontEndBoardId = 0;
    bool i2cControlPath = false;
    bool frameCounterWrap = false;
    bool featureBit28 = false;
    bool kineticGateStepping = false;
    uint32_t shutterResult = 20002;
    std::vector<bool> shutterRequests;
    std::vector<uint32_t> acquisitionStateRequests;
    std::vector<int32_t> kineticGateSteps;
    uint32_t frontEndCounterResets = 0;

    uint32_t GetFramePixelCount() const override { return framePixels; }
    bool IsHeadFrameParameterSet() const override { return headFrameParameterSet; }
    uint32_t GetExpectedFrameCount() const override { return expectedFrames; }
    bool IsUSBPlatformProduct() const override {
        constexpr int32_t kPlatform[] = {5, 12, 22, 26, 13, 21, 17, 18, 14, 15};
        return std::find(std::begin(kPlatform), std::end(kPlatform), productId) !=
               std::end(kPlatform);
    }
    uint8_t GetFrontEndBoardId() const override { return frontEndBoardId; }
    // Called on the read thread as its read step works out how many frames to read, between its
    // look at whether to go on and its read (none: nothing is called).
    std::function<void()> onFramesToRead;
    bool HasRecentFrontEndBoard() const override {
        if (onFramesToRead) {
            onFramesToRead();
        }
        return (IsUSBPlatformProduct() && frontEndBoardId > 2) ||
               (productId == 1 && frontEndBoardId > 4);
    }
    bool IsVexaUltraModel() const override { return IsVexaUltra(); }
    bool HasFeatureBit28() const override { return featureBit28; }
    bool UsesFrameCounterWrap() const override { return frameCounterWrap; }
    void ResetFrontEndCounter() override {
        const std::lock_guard lock(recordMutex);
        ++frontEndCounterResets;
    }
    uint32_t I2CBlockWrite(uint8_t, int32_t, const uint8_t*) override { return 20002; }
    uint32_t ControlAcquisitionState(uint32_t request) override {
        const std::lock_guard lock(recordMutex);
        acquisitionStateRequests.push_back(request);
        return 20002;
    }
    uint32_t CheckTirelPemrinStatus(int32_t& status) override {
        status = IsTirelOrPemrin() ? 4 : 0;
        return 20002;
    }
    IUSBAcquisitionHeadController* AcquisitionStatusSource() override { return nullptr; }
    bool IsKineticGateStepping() override { return kineticGateStepping; }
    void ApplyKineticGateStep(int32_t imageNumber) override {
        const std::lock_guard lock(recordMutex);
        kineticGateSteps.push_back(imageNumber);
    }

private:
    void Record(const char* step) {
        const std::lock_guard lock(recordMutex);
        restoreSteps.push_back(step);
    }

    // The device's threads call the controller too: what it records is kept under this lock.
    std::mutex recordMutex;
    std::string mIniPath;
};

// The USB camera device with its transport primitives open to the tests.
class TestableDeviceUSB final : public DeviceUSB {
public:
    using DeviceUSB::BulkReadChunked;
    using DeviceUSB::BulkTransferIn;
    using DeviceUSB::BulkTransferOut;
    using DeviceUSB::DeviceUSB;
    using DeviceUSB::MaxBulkReadSize;
};

// One vendor request as it crossed the simulated bus.
struct SeenRequest {
    uint8_t request = 0;
    uint16_t value = 0;
    uint16_t index = 0;
    uint16_t length = 0;
    bool in = false;
    int result = 0;

    friend bool operator==(const SeenRequest&, const SeenRequest&) = default;
};

inline std::ostream& operator<<(std::ostream& stream, const SeenRequest& request) {
    return stream << std::hex << "{0x" << int{request.request} << ", 0x" << request.value << ", 0x"
                  << request.index << ", " << std::dec << request.length
                  << (request.in ? ", in" : ", out") << " -> " << request.result << "}";
}

class UsbCameraTest : public UsbBusTest {
protected:
    static constexpr uint32_t kSuccess = 20002;

    void SetUp() override {
        UsbBusTest::SetUp();
        WriteIni("[System]\n");
    }

    void TearDown() override {
        mDevice.reset();
        mCamera.reset();
        mHead.reset();
        UsbBusTest::TearDown();
    }

    // Replaces the camera's INI file.
    void WriteIni(const std::string& text) { std::ofstream(IniPath()) << text; }
    std::string IniPath() const { return (mDirectory / "detector.ini").string(); }
    const TempDirectory& Directory() const { return mDirectory; }

    // Plugs in the camera of `description`, unprogrammed unless the options say otherwise.
    OrvelSim::SimulatedUsbCamera& AttachCamera(
        const OrvelSim::CameraDescription& description = UsbEmccdCamera(),
        OrvelSim::UsbCameraOptions options = {}) {
        mDevice.reset();
        mCamera.reset();
        mHead = std::make_unique<OrvelSim::SimulatedHead>(description);
        mCamera = OrvelSim::SimulatedUsbCamera::Attach(SharedBus(), *mHead, options);
        mController.productId = description.productId;
        return *mCamera;
    }

    OrvelSim::SimulatedUsbCamera& AttachProgrammedCamera(int32_t productId = 12) {
        OrvelSim::UsbCameraOptions options;
        options.programmed = true;
        return AttachCamera(UsbEmccdCamera(productId), options);
    }

    // Opens camera 0 without the opening step, after closing a device opened before: slot 0's
    // device for system index 0, as a start-up of an unbound slot opens it.
    TestableDeviceUSB& OpenDevice() {
        mDevice.reset();
        mDevice =
            std::make_unique<TestableDeviceUSB>(mController, 0, DeviceOfSystemIndex(0).usbKey);
        return *mDevice;
    }

    // The vendor requests on the bus since the last ClearTraffic, oldest first.
    std::vector<SeenRequest> VendorRequests() {
        std::vector<SeenRequest> requests;
        for (const auto& record : Transfers(OrvelSim::UsbTransferRecord::Kind::control)) {
            if ((record.setup.requestType & 0x60) != 0x40) {
                continue;
            }
            requests.push_back({record.setup.request, record.setup.value, record.setup.index,
                                record.setup.length, (record.setup.requestType & 0x80) != 0,
                                record.result});
        }
        return requests;
    }
    void ClearTraffic() { Bus().ClearTransferLog(); }

    OrvelSim::SimulatedHead& Head() { return *mHead; }
    OrvelSim::SimulatedUsbCamera& Camera() { return *mCamera; }
    TestUsbHeadController& Controller() { return mController; }
    TestableDeviceUSB& Device() { return *mDevice; }
    void CloseDevice() { mDevice.reset(); }

private:
    TempDirectory mDirectory;
    TestUsbHeadController mController{(mDirectory / "detector.ini").string()};
    std::unique_ptr<OrvelSim::SimulatedHead> mHead;
    std::shared_ptr<OrvelSim::SimulatedUsbCamera> mCamera;
    std::unique_ptr<TestableDeviceUSB> mDevice;
};

}  // namespace OrvelTest
