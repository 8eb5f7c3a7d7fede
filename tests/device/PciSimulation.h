// Test support for the PCI camera device: simulated PCI cameras behind an installed kernel driver,
// the kernel-driver door over the stand-in library, and a head controller stand-in that records
// what the device asks of it.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "UsbSimulation.h"
#include "acquisition/CircularBuffer.h"
#include "device/DevicePCI.h"
#include "device/DevicePCIHeadController.h"
#include "platform/KernelDriverDoor.h"
#include "sim/pci/KernelDriverPort.h"
#include "sim/pci/SimulatedKernelDriver.h"
#include "sim/system/SimulatedSystem.h"
#include "support/TempDirectory.h"

namespace OrvelTest {

// A PCI camera on card `cardIndex` with a small sensor, so frames are quick to make.
inline OrvelSim::CameraDescription PciCamera(int32_t cardIndex, int32_t width = 32,
                                             int32_t height = 16) {
    OrvelSim::CameraDescription camera;
    camera.section = "Camera" + std::to_string(cardIndex + 1);
    camera.transport = OrvelSim::Transport::Pci;
    camera.cardIndex = cardIndex;
    camera.headModel = "QU8C97_BV";
    camera.sensor.width = width;
    camera.sensor.height = height;
    camera.noiseSeed = 7 + static_cast<uint64_t>(cardIndex);
    return camera;
}

// What the PCI device asks of its head controller, recorded; the answers are switches.
class PciHeadControllerDouble final : public IDevicePCIHeadController {
public:
    explicit PciHeadControllerDouble(std::string iniPath = {}) : mIniPath(std::move(iniPath)) {}

    bool HasI2CControlPath() const override { return i2cControlPath; }
    uint32_t I2CWrite(uint8_t device, uint8_t first, uint8_t second) override {
        std::lock_guard lock(mMutex);
        mI2CWrites.push_back({device, first, second});
        return 20002;
    }
    uint32_t WriteFrontEndTimings(double, double, double, uint8_t) override { return 20002; }
    uint8_t GetFrontEndModeByte() const override { return kNoGateModeStep; }
    uint32_t SetFrontEndGateMode(uint8_t, uint8_t) override { return 20002; }
    const char* GetIniPath() const override { return mIniPath.c_str(); }
    void SetI2CControlPath(bool present) override { i2cControlPath = present; }
    void SetHighSpeedOption() override { highSpeedOption = true; }
    void SetKCB33Controller() override { kcb33Controller = true; }
    void SetClassicPCIController() override { classicController = true; }
    bool IsMetaDataEnabled() const override { return metaDataEnabled; }
    bool UsesFrameCounterWrap() const override { return frameCounterWrap; }
    void RestartFrameCounter() override { ++frameCounterRestarts; }
    bool CheckFrameThreshold(uint32_t value) override {
        lastThresholdValue = value;
        ++thresholdChecks;
        return thresholdFires;
    }
    uint32_t WriteShutterControl(bool open) override {
        std::lock_guard lock(mMutex);
        mShutter.push_back(open);
        return 20002;
    }
    uint32_t ControlAcquisitionState(uint32_t request) override {
        std::unique_lock lock(mMutex);
        mStateRequests.push_back(request);
        if (mHoldNextStateRequest) {
            mHoldNextStateRequest = false;
            mStateRequestHeld = true;
            mHeldChanged.notify_all();
            mHeldChanged.wait(lock, [this] { return !mStateRequestHeld; });
        }
        return 20002;
    }

    // Keeps the caller of the next ControlAcquisitionState in it until ReleaseStateRequest: the
    // event handler stopped on demand in the middle of an event.
    void HoldNextStateRequest() {
        std::lock_guard lock(mMutex);
        mHoldNextStateRequest = true;
    }
    bool StateRequestHeld() const {
        std::lock_guard lock(mMutex);
        return mStateRequestHeld;
    }
    void ReleaseStateRequest() {
        {
            std::lock_guard lock(mMutex);
            mHoldNextStateRequest = false;
            mStateRequestHeld = false;
        }
        mHeldChanged.notify_all();
    }

    std::vector<bool> ShutterWrites() const {
        std::lock_guard lock(mMutex);
        return mShutter;
    }
    std::vector<uint32_t> StateRequests() const {
        std::lock_guard lock(mMutex);
        return mStateRequests;
    }
    std::vector<std::array<uint8_t, 3>> I2CWrites() const {
        std::lock_guard lock(mMutex);
        return mI2CWrites;
    }

    std::atomic<bool> i2cControlPath{false};
    std::atomic<bool> highSpeedOption{false};
    std::atomic<bool> kcb33Controller{false};
    std::atomic<bool> classicController{false};
    std::atomic<bool> metaDataEnabled{false};
    std::atomic<bool> frameCounterWrap{false};
    std::atomic<bool> thresholdFires{false};
    std::atomic<uint32_t> frameCounterRestarts{0};
    std::atomic<uint32_t> thresholdChecks{0};
    std::atomic<uint32_t> lastThresholdValue{0};

private:
    std::string mIniPath;
    mutable std::mutex mMutex;
    std::vector<std::array<uint8_t, 3>> mI2CWrites;
    std::vector<bool> mShutter;
    std::vector<uint32_t> mStateRequests;
    std::condition_variable mHeldChanged;
    bool mHoldNextStateRequest = false;
    bool mStateRequestHeld = false;
};

// The acquisition memory's circular buffer as the device sees it: the frame counts it is told.
class RecordingCircularBuffer final : public TCircularBuffer {
public:
    void Update(uint32_t count) override {
        lastCount = count;
        ++updates;
    }
    bool IsValid() override { return true; }
    void Reset() override { lastCount = 0; }
    uint32_t GetCapacity() override { return 0; }
    uint32_t GetFramesPerImage() override { return 1; }

    std::atomic<uint32_t> lastCount{0};
    std::atomic<uint32_t> updates{0};
};

// Simulated PCI cameras behind a driver installed for the test, devices over the stand-in, and
// a camera INI that keeps the acquisition memory small.
class PciCardTest : public ::testing::Test {
protected:
    static constexpr uint32_t kBufferMiB = 8;

    PciCardTest() : mDoor(SimLibsDirectory().c_str()) {
        std::ofstream(mDirectory / "camera.ini")
            << "[System]\nCircularBufferSize=" << kBufferMiB << "\n";
        mHead = std::make_unique<PciHeadControllerDouble>((mDirectory / "camera.ini").string());
    }

    void SetUp() override {
        ASSERT_TRUE(mDoor.IsBound()) << "no kernel-driver stand-in in '" << SimLibsDirectory()
                                     << "' (ORVEL_SIM_LIBS names it)";
    }

    // Devices go before the driver, so their event handlers end while it still serves them.
    void TearDown() override {
        mDevices.clear();
        OrvelSim::KernelDriverPort::Uninstall();
        if (mDriver) {
            EXPECT_EQ(mDriver->OpenHandles(), 0u) << "a driver handle was left open";
            EXPECT_EQ(mDriver->Events().OpenEvents(), 0u) << "driver events were left open";
        }
        mDriver.reset();
        mSystem.reset();
    }

    // Cameras on the given card indexes behind a freshly installed driver.
    void Attach(const std::vector<int32_t>& cardIndexes,
                const OrvelSim::PciCardSettings& settings = {}) {
        std::vector<OrvelSim::CameraDescription> cameras;
        for (const int32_t index : cardIndexes) {
            cameras.push_back(PciCamera(index));
        }
        AttachCameras(cameras, settings);
    }

    void AttachCameras(const std::vector<OrvelSim::CameraDescription>& cameras,
                       const OrvelSim::PciCardSettings& settings = {}) {
        OrvelSim::SimulationDescription description;
        description.cameras = cameras;
        mSystem = std::make_unique<OrvelSim::SimulatedSystem>(description);
        mDriver = std::make_shared<OrvelSim::SimulatedKernelDriver>(mSystem.get(), settings);
        OrvelSim::KernelDriverPort::Install(mDriver);
    }

    DevicePCI& MakeDevice(uint32_t cameraIndex = 0) {
        return MakeDeviceOn(cameraIndex, cameraIndex + 1);
    }

    // A device of slot `cameraIndex` on driver device `driverDeviceNumber`.
    DevicePCI& MakeDeviceOn(uint32_t cameraIndex, uint32_t driverDeviceNumber) {
        mDevices.push_back(
            std::make_unique<DevicePCI>(*mHead, cameraIndex, driverDeviceNumber, mDoor));
        return *mDevices.back();
    }

    // A device with its driver device open and armed, the event handler not started.
    DevicePCI& OpenDevice(uint32_t cameraIndex = 0) {
        DevicePCI& device = MakeDevice(cameraIndex);
        EXPECT_EQ(device.OpenDriverHandle(), 20002u);
        EXPECT_EQ(device.OpenDeviceStep2(0), 20002u);
        return device;
    }

    void DestroyDevices() { mDevices.clear(); }

    // Replaces the camera INI's text.
    void WriteCameraIni(const std::string& text) {
        std::ofstream(mDirectory / "camera.ini", std::ios::trunc) << text;
    }

    OrvelSim::SimulatedKernelDriver& Driver() { return *mDriver; }
    OrvelSim::SimulatedPciCard& Card(size_t index = 0) { return mDriver->Card(index); }
    OrvelSim::SimulatedHead& Head(size_t index = 0) { return Card(index).Head(); }
    PciHeadControllerDouble& HeadController() { return *mHead; }
    const OrvelPlatform::TKernelDriverDoor& Door() const { return mDoor; }
    const std::filesystem::path& Directory() const { return mDirectory.Path(); }

private:
    TempDirectory mDirectory;
    OrvelPlatform::TKernelDriverDoor mDoor;
    std::unique_ptr<PciHeadControllerDouble> mHead;
    std::unique_ptr<OrvelSim::SimulatedSystem> mSystem;
    std::shared_ptr<OrvelSim::SimulatedKernelDriver> mDriver;
    std::vector<std::unique_ptr<DevicePCI>> mDevices;
};

}  // namespace OrvelTest
