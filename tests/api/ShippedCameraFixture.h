// A camera of a shipped simulation description (sim/systems/) in slot 0 of the API's tables,
// brought up as an application brings it up: Initialize over a detector.ini of an EMCCD head
// written in the fixture's folder, ShutDown at the end.
#pragma once

#include <cstddef>
#include <stdexcept>
#include <string>

#include <gtest/gtest.h>

#include "api/ApiFixture.h"
#include "api/CameraSystems.h"
#include "api/SlotCameras.h"
#include "api/orvelsdk.h"
#include "sim/config/SimulationDescriptionReader.h"
#include "support/EmccdDetectorIni.h"
#include "support/ScopedWorkingDirectory.h"
#include "support/SourceTree.h"
#include "support/WaitUntil.h"

namespace OrvelTest {

inline OrvelSim::CameraDescription ShippedCamera(const char* file, std::size_t index = 0) {
    return OrvelSim::SimulationDescriptionReader::ReadFile(ShippedSystems() / file)
        .cameras.at(index);
}

// `camera` behind a classic PCI controller card (configuration byte 0): Initialize over
// kEmccdDetectorIni, which has no Vexa key, makes its head one of the classic family (bVexa 0,
// not an EMCCD head to the head controller).
inline OrvelSim::CameraDescription OnClassicCard(OrvelSim::CameraDescription camera) {
    camera.cardConfiguration = 0;
    return camera;
}

template <class Base>
class ShippedCameraTest : public Base {
protected:
    void TearDown() override {
        if (mInitialized) {
            ShutDown();
        }
        Base::TearDown();
    }

    // Slot 0 brought up as an application brings it up: Initialize over the fixture's
    // detector.ini (DetectorIni()) with the description's camera attached.
    // Called again, it shuts the camera down first.
    Micro& InitializeShippedCamera() {
        StartShippedCamera(Initialize);
        if (!gSlotMicro[0]) {
            throw std::runtime_error("Initialize left slot 0 empty");
        }
        return *gSlotMicro[0];
    }
    // Slot 0 holding the device only, as InitializeDevice over the fixture's detector.ini leaves
    // it (no capability record); shut down at the end.
    void InitializeShippedDeviceOnly() { StartShippedCamera(InitializeDevice); }

    // The status once GetStatus stops saying acquiring; ORVEL_ACQUIRING when it has not within
    // WaitUntil's limit of real time, -1 when GetStatus fails.
    static int WaitForAcquisitionEnd() {
        int status = ORVEL_ACQUIRING;
        bool failed = false;
        WaitUntil([&] {
            failed = GetStatus(&status) != 20002u;
            return failed || status != ORVEL_ACQUIRING;
        });
        return failed ? -1 : status;
    }
    // ShutDown now, not again at the end.
    void ShutDownShippedCamera() {
        ShutDown();
        mInitialized = false;
    }
    // The detector.ini InitializeShippedCamera writes.
    virtual std::string DetectorIni() const { return kEmccdDetectorIni; }
    // Makes the camera findable before Initialize looks for it (the PCI card always is).
    virtual void AttachShippedCamera() {}

    // Slot 0 brought up by Initialize with nothing pending, as a finished preparation leaves it.
    Micro& InitializeWithNothingPending() {
        Micro& micro = InitializeShippedCamera();
        gSlotSettingsChanged[0].store(0);
        return micro;
    }

    // An acquisition memory set up as a preparation leaves it (the head controller's set-up valid)
    // with nothing pending in the slot.
    void MarkPrepared() {
        gSlotSettingsChanged[0].store(0);
        if (TheSlotMicro().GetAcquisitionPlan().imagePixels == 0) {
            ASSERT_EQ(TheSlotMicro().AllocateAcquisitionBuffer(512, 16), 20002u);
            TheSlotMicro().SetAcquisitionPlan(SmallSeries(Micro::kInfiniteFrameCount));
        }
        ASSERT_EQ(TheSlotMicro().PrepareAcquisitionMemory(), 20002u);
        ASSERT_TRUE(TheSlotMicro().IsAcquisitionPrepared());
    }
    // The camera acquires a series that runs until it is aborted, and the slot knows it.
    void StartAcquiring() {
        MarkPrepared();
        ASSERT_EQ(TheSlotMicro().StartAcquisition(), 20002u);
        gSlotState[0].store(TSlotState::acquiring);
    }
    void StopAcquiring() {
        TheSlotMicro().AbortAcquisition();
        gSlotState[0].store(TSlotState::initialised);
    }
    // Small images kept in a circular store, as many as the camera takes.
    static TAcquisitionPlan SmallSeries(int32_t images) {
        TAcquisitionPlan plan;
        plan.acquisitionMode = 5;
        plan.imagePixels = 512;
        plan.numberOfImages = static_cast<uint32_t>(images);
        plan.accumulations = 1;
        plan.memoryStoreKind = 1;
        return plan;
    }

    TAcqData& Settings() { return *gSlotAcqData[0]; }
    Micro& TheSlotMicro() { return *gSlotMicro[0]; }
    bool SettingsChanged() const { return gSlotSettingsChanged[0].load() != 0; }

private:
    // `start` (Initialize or InitializeDevice) over the fixture's detector.ini with the camera
    // attached, after shutting down what an earlier start brought up. The camera attached anew
    // may be another one: slot 0 is unbound from the camera it stood for.
    void StartShippedCamera(unsigned int (*start)(const char*)) {
        if (mInitialized) {
            ShutDownShippedCamera();
            ForgetSlotCameras();
        }
        AttachShippedCamera();
        this->WriteIni(DetectorIni());
        const ScopedWorkingDirectory directory(this->Directory());
        EXPECT_EQ(start(this->Directory().string().c_str()), 20002u);
        mInitialized = true;
    }

    bool mInitialized = false;
};

// default.ini's PCI camera (or another shipped PCI description) behind the driver stand-in.
class ApiShippedPciTest : public ShippedCameraTest<ApiPciTest> {
protected:
    OrvelSim::CameraDescription Camera() const override { return ShippedCamera(SystemFile()); }
    virtual const char* SystemFile() const { return "default.ini"; }
};

// usb-emccd.ini's camera, programmed, on the fixture's bus.
class ApiShippedUsbTest : public ShippedCameraTest<ApiUsbTest> {
protected:
    void AttachShippedCamera() override {
        OrvelSim::UsbCameraOptions options;
        options.programmed = true;
        AttachCamera(UsbCamera(), options);
        EnumerateCameraSystems();
    }
    // The camera AttachShippedCamera attaches.
    virtual OrvelSim::CameraDescription UsbCamera() const { return ShippedCamera("usb-emccd.ini"); }
};

// The frame-transfer SRN camera of pci-srn285.ini; Initialize probes its SRN support.
class ApiSRNCameraTest : public ApiShippedPciTest {
protected:
    const char* SystemFile() const override { return "pci-srn285.ini"; }
    // The head section carries the head's model, which the capability rules read, and a
    // frame-transfer sensor.
    std::string DetectorIni() const override {
        return "[System]\nOperation=4\nHead=QU8C285_BV\n[QU8C285_BV]\nEMCCDRegisterSize=536\n"
               "Type=1\n";
    }
};

// A USB camera the test chooses, programmed, on the fixture's bus, brought up by Initialize over a
// detector.ini of system operation 4 without a head section: the head describes itself.
class ApiChosenUsbCameraTest : public ShippedCameraTest<ApiUsbTest> {
protected:
    Micro& InitializeUsbCamera(const OrvelSim::CameraDescription& camera) {
        mChosenCamera = camera;
        return InitializeShippedCamera();
    }
    std::string DetectorIni() const override { return "[System]\nOperation=4\n"; }
    void AttachShippedCamera() override {
        OrvelSim::UsbCameraOptions options;
        options.programmed = true;
        AttachCamera(mChosenCamera, options);
        EnumerateCameraSystems();
    }

private:
    OrvelSim::CameraDescription mChosenCamera;
};

}  // namespace OrvelTest
