// Test support for the head controller: the slot tables that hand Micro its slot's settings
// record and pattern generator, a detector INI in a fresh directory, and fixtures that put a
// simulated PCI camera (behind the kernel-driver stand-in) or a simulated USB camera (on a fresh
// simulated bus) behind the head controller of slot 0.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "head/Micro.h"
#include "head/MicroSlotTables.h"
#include "settings/AcqData.h"
#include "sim/config/SimulationDescriptionReader.h"
#include "sim/head/SimulatedHead.h"
#include "sim/pci/KernelDriverPort.h"
#include "sim/pci/SimulatedKernelDriver.h"
#include "sim/system/SimulatedSystem.h"
#include "sim/usb/FakeLibraryMonitor.h"
#include "sim/usb/SimulatedUsbBus.h"
#include "sim/usb/SimulatedUsbCamera.h"
#include "sim/usb/UsbBusPort.h"
#include "support/NullPatternGenerator.h"
#include "support/ScopedTimeScale.h"
#include "support/SourceTree.h"
#include "support/TempDirectory.h"

namespace OrvelTest {

// The directory of the simulated hardware's libraries (ORVEL_SIM_LIBS as the build passes it).
inline std::string MicroSimLibsDirectory() {
    const char* const directory = std::getenv("ORVEL_SIM_LIBS");
    return directory != nullptr ? directory : "";
}

// A slot's readout pattern generator that counts its releases.
class CountingPatternGenerator final : public NullPatternGenerator {
public:
    void Release() override { ++releases; }

    int releases = 0;
};

// Every slot has a settings record and a pattern generator until a test removes them, and a
// capability record once a test hands one over; installed for the lifetime of the object.
class TestSlotTables final : public IMicroSlotTables {
public:
    TestSlotTables() {
        for (auto& settings : mSettings) {
            settings = std::make_unique<TAcqData>();
        }
        SetMicroSlotTables(this);
    }
    ~TestSlotTables() override { SetMicroSlotTables(nullptr); }
    TestSlotTables(const TestSlotTables&) = delete;
    TestSlotTables& operator=(const TestSlotTables&) = delete;

    TAcqData* GetSettings(int32_t slot) override {
        return InRange(slot) ? mSettings[static_cast<std::size_t>(slot)].get() : nullptr;
    }
    IPatternGeneratorProgram* GetPatternGenerator(int32_t slot) override {
        return InRange(slot) ? &mGenerators[static_cast<std::size_t>(slot)] : nullptr;
    }
    TCameraCapabilities* GetCapabilities(int32_t slot) override {
        return InRange(slot) ? mCapabilities[static_cast<std::size_t>(slot)] : nullptr;
    }

    TAcqData& Settings(int32_t slot) { return *GetSettings(slot); }
    CountingPatternGenerator& Generator(int32_t slot) {
        return mGenerators[static_cast<std::size_t>(slot)];
    }
    void RemoveSettings(int32_t slot) { mSettings[static_cast<std::size_t>(slot)].reset(); }
    // Hands slot `slot` a capability record (not owned; null: none).
    void SetCapabilities(int32_t slot, TCameraCapabilities* capabilities) {
        mCapabilities[static_cast<std::size_t>(slot)] = capabilities;
    }

private:
    static bool InRange(int32_t slot) { return slot >= 0 && slot < Micro::kCameraCount; }

    std::array<std::unique_ptr<TAcqData>, Micro::kCameraCount> mSettings;
    std::array<CountingPatternGenerator, Micro::kCameraCount> mGenerators;
    std::array<TCameraCapabilities*, Micro::kCameraCount> mCapabilities{};
};

// A PCI camera on card 0 with a small sensor.
inline OrvelSim::CameraDescription MicroPciCamera() {
    OrvelSim::CameraDescription camera;
    camera.section = "Camera1";
    camera.transport = OrvelSim::Transport::Pci;
    camera.cardIndex = 0;
    camera.headModel = "QU8C97_BV";
    camera.sensor.width = 32;
    camera.sensor.height = 16;
    return camera;
}

// The USB camera of sim/systems/usb-emccd.ini with another product id.
inline OrvelSim::CameraDescription MicroUsbCamera(int32_t productId = 12) {
    OrvelSim::CameraDescription camera =
        OrvelSim::SimulationDescriptionReader::ReadFile(ShippedSystems() / "usb-emccd.ini")
            .cameras.at(0);
    camera.productId = productId;
    return camera;
}

// A detector INI of its own, the slot tables, SDK time 1000 times faster than real time (the
// head controller's fixed pauses pass at once) and an empty simulated USB bus, so that no USB
// camera is counted unless a test plugs one in.
class MicroTest : public ::testing::Test {
protected:
    static constexpr uint32_t kSuccess = 20002;

    void SetUp() override {
        ASSERT_TRUE(std::filesystem::exists(MicroSimLibsDirectory() + "/libkvcamsim.so"))
            << "no simulated hardware libraries (ORVEL_SIM_LIBS)";
        OrvelSim::FakeLibraryMonitor::Reset();
        mBus = std::make_shared<OrvelSim::SimulatedUsbBus>();
        OrvelSim::UsbBusPort::Install(mBus);
        WriteIni("[System]\n");
    }

    void TearDown() override {
        mMicro.reset();
        OrvelSim::UsbBusPort::Uninstall();
        EXPECT_TRUE(OrvelSim::FakeLibraryMonitor::Misuses().empty())
            << "first misuse: " << OrvelSim::FakeLibraryMonitor::Misuses().front();
    }

    void WriteIni(const std::string& text) { std::ofstream(IniPath(), std::ios::trunc) << text; }
    std::string IniPath() const { return (mDirectory / "detector.ini").string(); }
    const std::filesystem::path& Directory() const { return mDirectory.Path(); }

    // The head controller of `slot`, kept by the fixture (a later call replaces it).
    Micro& MakeMicro(int32_t slot = 0) {
        mMicro.reset();
        mMicro = std::make_unique<Micro>(IniPath().c_str(), slot, nullptr);
        return *mMicro;
    }
    Micro& TheMicro() { return *mMicro; }
    // Destroys the head controller; what it does on the way out is then visible.
    void DestroyMicro() { mMicro.reset(); }

    TestSlotTables& Slots() { return mSlots; }
    OrvelSim::SimulatedUsbBus& Bus() { return *mBus; }
    const std::shared_ptr<OrvelSim::SimulatedUsbBus>& SharedBus() const { return mBus; }

private:
    ScopedTimeScale mTimeScale{1000.0};
    TempDirectory mDirectory;
    TestSlotTables mSlots;
    std::shared_ptr<OrvelSim::SimulatedUsbBus> mBus;
    std::unique_ptr<Micro> mMicro;
};

// One PCI camera behind a driver stand-in installed for the test.
class MicroPciTest : public MicroTest {
protected:
    void SetUp() override {
        MicroTest::SetUp();
        OrvelSim::SimulationDescription description;
        description.cameras = {Camera()};
        mSystem = std::make_unique<OrvelSim::SimulatedSystem>(description);
        mDriver = std::make_shared<OrvelSim::SimulatedKernelDriver>(mSystem.get(), CardSettings());
        OrvelSim::KernelDriverPort::Install(mDriver);
    }

    // The head controller goes before the driver, so its device still finds the driver.
    void TearDown() override {
        DestroyMicro();
        OrvelSim::KernelDriverPort::Uninstall();
        EXPECT_EQ(mDriver->OpenHandles(), 0u) << "a driver handle was left open";
        mDriver.reset();
        mSystem.reset();
        MicroTest::TearDown();
    }

    // What the fixture attaches; a test fixture may describe another camera or card.
    virtual OrvelSim::CameraDescription Camera() const { return MicroPciCamera(); }
    virtual OrvelSim::PciCardSettings CardSettings() const { return {}; }

    // The head controller of slot 0 with its device open.
    Micro& OpenMicro() {
        Micro& micro = MakeMicro();
        EXPECT_EQ(micro.OpenDevice(false), kSuccess);
        return micro;
    }

    OrvelSim::SimulatedKernelDriver& Driver() { return *mDriver; }
    OrvelSim::SimulatedPciCard& Card() { return mDriver->Card(0); }
    OrvelSim::SimulatedHead& Head() { return Card().Head(); }
    std::vector<OrvelSim::I2CTransfer> Traffic() { return Head().Bus().Log().Transfers(); }

private:
    std::unique_ptr<OrvelSim::SimulatedSystem> mSystem;
    std::shared_ptr<OrvelSim::SimulatedKernelDriver> mDriver;
};

// One USB camera on the fixture's bus, plugged in by the test.
class MicroUsbTest : public MicroTest {
protected:
    void TearDown() override {
        DestroyMicro();
        mCamera.reset();
        mHead.reset();
        MicroTest::TearDown();
    }

    OrvelSim::SimulatedUsbCamera& AttachCamera(
        const OrvelSim::CameraDescription& description = MicroUsbCamera(),
        const OrvelSim::UsbCameraOptions& options = {}) {
        DestroyMicro();
        mCamera.reset();
        mHead = std::make_unique<OrvelSim::SimulatedHead>(description);
        mCamera = OrvelSim::SimulatedUsbCamera::Attach(SharedBus(), *mHead, options);
        return *mCamera;
    }

    OrvelSim::SimulatedUsbCamera& AttachProgrammedCamera(int32_t productId = 12) {
        OrvelSim::UsbCameraOptions options;
        options.programmed = true;
        return AttachCamera(MicroUsbCamera(productId), options);
    }

    // The vendor requests of `request` on the bus since the last ClearTraffic.
    std::size_t RequestsOf(uint8_t request) {
        const auto log = Bus().TransferLog();
        return static_cast<std::size_t>(
            std::count_if(log.begin(), log.end(), [request](const auto& record) {
                return record.kind == OrvelSim::UsbTransferRecord::Kind::control &&
                       record.setup.request == request;
            }));
    }
    void ClearTraffic() { Bus().ClearTransferLog(); }

    OrvelSim::SimulatedHead& Head() { return *mHead; }
    OrvelSim::SimulatedUsbCamera& Camera() { return *mCamera; }
    std::vector<OrvelSim::I2CTransfer> Traffic() { return mHead->Bus().Log().Transfers(); }

private:
    std::unique_ptr<OrvelSim::SimulatedHead> mHead;
    std::shared_ptr<OrvelSim::SimulatedUsbCamera> mCamera;
};

// Whether `transfer` selects front-end register 0xB1 for the status read a USB camera's device
// makes once a second, whatever the test is doing.
inline bool IsFrontEndMonitorSelection(const OrvelSim::I2CTransfer& transfer) {
    constexpr uint8_t kFrontEndDevice = 0x70;
    constexpr uint8_t kFrontEndStatusRegister = 0xB1;
    return transfer.address == kFrontEndDevice &&
           transfer.direction == OrvelSim::I2CTransfer::Direction::Write &&
           transfer.bytes == std::vector<uint8_t>{kFrontEndStatusRegister};
}

// The writes to `address` among `traffic`, as byte strings, leaving out the device's front-end
// monitor.
inline std::vector<std::vector<uint8_t>> WritesTo(const std::vector<OrvelSim::I2CTransfer>& traffic,
                                                  uint8_t address) {
    std::vector<std::vector<uint8_t>> writes;
    for (const auto& transfer : traffic) {
        if (transfer.address == address &&
            transfer.direction == OrvelSim::I2CTransfer::Direction::Write &&
            !IsFrontEndMonitorSelection(transfer)) {
            writes.push_back(transfer.bytes);
        }
    }
    return writes;
}

}  // namespace OrvelTest
