// The cameras of a shipped simulation description (sim/systems) behind the kernel-driver stand-in
// and on a simulated bus with the USB firmware running, the first one initialised through the C
// API for this object's lifetime, at the SDK time scale given.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "ScratchFolder.h"
#include "api/CameraSystems.h"
#include "api/ProcessFrame.h"
#include "api/orvelsdk.h"
#include "platform/SimulatedLibraries.h"
#include "sim/pci/KernelDriverPort.h"
#include "sim/pci/SimulatedKernelDriver.h"
#include "sim/system/SimulatedSystem.h"
#include "sim/usb/SimulatedUsbBus.h"
#include "sim/usb/SimulatedUsbCamera.h"
#include "sim/usb/UsbBusPort.h"
#include "tests/support/EmccdDetectorIni.h"
#include "util/Clock.h"

class ShippedCameraRig {
public:
    static constexpr uint32_t kSuccess = 20002;

    ShippedCameraRig(const std::string& description, double timeScale) : mFolder("orvel_shipped") {
        ::setenv(OrvelPlatform::kSimulatedLibrariesVariable, ORVEL_SIM_LIBS_DIR, 1);
        OrvelUtility::SdkClock::SetTimeScale(timeScale);
        std::ofstream(mFolder.Path("detector.ini")) << OrvelTest::kEmccdDetectorIni;
        InitialiseSDKProcess();
        mSystem = OrvelSim::SimulatedSystem::FromFile(std::string(ORVEL_SOURCE_DIR) +
                                                      "/sim/systems/" + description);
        mDriver = std::make_shared<OrvelSim::SimulatedKernelDriver>(mSystem.get());
        mBus = std::make_shared<OrvelSim::SimulatedUsbBus>();
        OrvelSim::KernelDriverPort::Install(mDriver);
        OrvelSim::UsbBusPort::Install(mBus);
        OrvelSim::UsbCameraOptions options;
        options.programmed = true;
        mSystem->AttachUsbCameras(mBus, options);
        EnumerateCameraSystems();
        int handle = 0;
        mInitialised = GetCameraHandle(0, &handle) == kSuccess &&
                       SetCurrentCamera(handle) == kSuccess && Initialise();
    }
    ~ShippedCameraRig() {
        if (mInitialised) {
            ShutDown();
        }
        OrvelSim::UsbBusPort::Uninstall();
        OrvelSim::KernelDriverPort::Uninstall();
        ShutdownSDKProcess();
    }
    ShippedCameraRig(const ShippedCameraRig&) = delete;
    ShippedCameraRig& operator=(const ShippedCameraRig&) = delete;

    bool Initialised() const { return mInitialised; }

    // Shuts the camera down and initialises it again; false when Initialize fails.
    bool Reinitialise() {
        ShutDown();
        mInitialised = Initialise();
        return mInitialised;
    }

    // Shuts the camera down (ShutDown's result); Reinitialise or the rig's end starts it again.
    uint32_t ShutDownCamera() {
        mInitialised = false;
        return ShutDown();
    }
    // Initialises the camera shut down by ShutDownCamera; false when Initialize fails.
    bool InitialiseAgain() {
        mInitialised = Initialise();
        return mInitialised;
    }

    // The times (microseconds of camera time) of the frames of the last series the camera
    // recorded.
    std::vector<double> FrameTimes() const {
        std::vector<double> times;
        if (!mSystem->UsbCameras().empty()) {
            for (const auto& frame : mSystem->UsbCameras().front()->Acquisition().Frames()) {
                times.push_back(static_cast<double>(frame.microseconds));
            }
        } else {
            for (const auto& frame : mDriver->Card(0).Frames()) {
                times.push_back(frame.microseconds);
            }
        }
        return times;
    }

    // Frames the camera made in its last series.
    uint64_t FramesMade() const {
        if (!mSystem->UsbCameras().empty()) {
            return mSystem->UsbCameras().front()->Acquisition().FramesSent();
        }
        return mDriver->Card(0).FramesWritten();
    }

private:
    bool Initialise() { return Initialize(mFolder.Path("").c_str()) == kSuccess; }

    ScratchFolder mFolder;
    std::unique_ptr<OrvelSim::SimulatedSystem> mSystem;
    std::shared_ptr<OrvelSim::SimulatedKernelDriver> mDriver;
    std::shared_ptr<OrvelSim::SimulatedUsbBus> mBus;
    bool mInitialised = false;
};
