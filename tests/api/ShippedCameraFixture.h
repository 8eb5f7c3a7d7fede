// A camera of a shipped simulation description (sim/systems/) in slot 0 of the API's tables,
// initialised with its device open, its settings carrying what detector.ini gives an EMCCD head
// of the description (head model text, master pattern file, the EMCCD-family flag), and its
// capability record. The SRN camera's support level comes from the head controller's own probe.
#pragma once

#include <functional>
#include <stdexcept>
#include <string>

#include <gtest/gtest.h>

#include "api/ApiFixture.h"
#include "api/CameraSystems.h"
#include "api/orvelsdk.h"
#include "head/ReadoutCapabilityProbe.h"
#include "sim/config/SimulationDescriptionReader.h"
#include "support/ScopedWorkingDirectory.h"
#include "support/SourceTree.h"

namespace OrvelTest {

// The detector.ini of an EMCCD head: what Initialize reads besides the head itself.
inline constexpr const char* kEmccdDetectorIni =
    "[System]\nOperation=4\nHead=EMCCD\n[EMCCD]\nEMCCDRegisterSize=536\n";

inline OrvelSim::CameraDescription ShippedCamera(const char* file) {
    return OrvelSim::SimulationDescriptionReader::ReadFile(ShippedSystems() / file).cameras.at(0);
}

// What detector.ini and the head's description give the settings of an EMCCD head of `camera`
// (one AD channel with the description's pattern file).
inline void ApplyDetectorIniOf(const OrvelSim::CameraDescription& camera,
                               const std::string& iniPath, TAcqData& settings) {
    settings.SetIniFileName(iniPath);
    settings.bVexa = 1;
    settings.mbEMCCD = 1;
    settings.mHeadModel = camera.headModel;
    settings.mMasterPatternFile = camera.masterFile;
    settings.mNumChannels = 1;
    settings.mADChannel[0].mPatternFileName = camera.patternFile;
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
        if (mInitialized) {
            ShutDownShippedCamera();
        }
        AttachShippedCamera();
        this->WriteIni(DetectorIni());
        const ScopedWorkingDirectory directory(this->Directory());
        EXPECT_EQ(Initialize(this->Directory().string().c_str()), 20002u);
        mInitialized = true;
        if (!gSlotMicro[0]) {
            throw std::runtime_error("Initialize left slot 0 empty");
        }
        return *gSlotMicro[0];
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

    // Slot 0 initialised over the description's camera; `prepare` changes the settings before
    // the head controller and the capability record are built.
    Micro& PutShippedCameraInSlot(const OrvelSim::CameraDescription& camera,
                                  const std::function<void(TAcqData&)>& prepare = nullptr) {
        const std::string iniPath = this->IniPath();
        Micro& micro = this->PutCameraInSlot(TSlotState::initialised, [&](TAcqData& settings) {
            ApplyDetectorIniOf(camera, iniPath, settings);
            if (prepare) {
                prepare(settings);
            }
        });
        EXPECT_EQ(micro.OpenDevice(false), 20002u);
        micro.SetEMCCDHead(true);
        this->BuildCapabilities();
        gSlotSettingsChanged[0].store(0);
        return micro;
    }

    // The SRN support level the head controller's probe finds for the slot's camera.
    void ProbeSRNSupport(uint16_t firmwareBuild) {
        TAcqData& settings = Settings();
        const TReadoutCapabilityProbe probe(
            gSlotMicro[0]->GetI2CInterface(), true, firmwareBuild, !gSlotMicro[0]->IsUSB(),
            settings.mMasterPatternFile.c_str(), this->IniPath().c_str(), nullptr);
        settings.SetSRNSupport(probe.GetSupportLevel());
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
    bool mInitialized = false;
};

// default.ini's PCI camera (or another shipped PCI description) behind the driver stand-in.
class ApiShippedPciTest : public ShippedCameraTest<ApiPciTest> {
protected:
    OrvelSim::CameraDescription Camera() const override { return ShippedCamera(SystemFile()); }
    virtual const char* SystemFile() const { return "default.ini"; }
    Micro& PutShippedCameraInSlot(const std::function<void(TAcqData&)>& prepare = nullptr) {
        return ShippedCameraTest::PutShippedCameraInSlot(Camera(), prepare);
    }
};

// usb-emccd.ini's camera, programmed, on the fixture's bus.
class ApiShippedUsbTest : public ShippedCameraTest<ApiUsbTest> {
protected:
    Micro& PutShippedCameraInSlot(const std::function<void(TAcqData&)>& prepare = nullptr) {
        const OrvelSim::CameraDescription camera = ShippedCamera("usb-emccd.ini");
        AttachProgrammed(camera);
        return ShippedCameraTest::PutShippedCameraInSlot(camera, prepare);
    }
    void AttachShippedCamera() override {
        AttachProgrammed(ShippedCamera("usb-emccd.ini"));
        EnumerateCameraSystems();
    }

private:
    void AttachProgrammed(const OrvelSim::CameraDescription& camera) {
        OrvelSim::UsbCameraOptions options;
        options.programmed = true;
        AttachCamera(camera, options);
    }
};

// The frame-transfer SRN camera of pci-srn285.ini with its probed SRN support.
class ApiSRNCameraTest : public ApiShippedPciTest {
protected:
    const char* SystemFile() const override { return "pci-srn285.ini"; }
    // A frame-transfer sensor.
    std::string DetectorIni() const override { return std::string(kEmccdDetectorIni) + "Type=1\n"; }
    Micro& PutSRNCameraInSlot(const std::function<void(TAcqData&)>& prepare = nullptr) {
        Micro& micro = PutShippedCameraInSlot([&](TAcqData& settings) {
            settings.ChipType = 1;  // detector.ini: frame-transfer sensor
            if (prepare) {
                prepare(settings);
            }
        });
        ProbeSRNSupport(Camera().firmwareBuild);
        return micro;
    }
};

}  // namespace OrvelTest
