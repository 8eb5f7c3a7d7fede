// A camera of a shipped simulation description (sim/systems/) in slot 0 of the API's tables,
// initialised with its device open, its settings carrying what detector.ini gives an EMCCD head
// of the description (head model text, master pattern file, the EMCCD-family flag), and its
// capability record. The SRN camera's support level comes from the head controller's own probe.
#pragma once

#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "api/ApiFixture.h"
#include "head/ReadoutCapabilityProbe.h"
#include "sim/config/SimulationDescriptionReader.h"
#include "support/SourceTree.h"

namespace OrvelTest {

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
        OrvelSim::UsbCameraOptions options;
        options.programmed = true;
        const OrvelSim::CameraDescription camera = ShippedCamera("usb-emccd.ini");
        AttachCamera(camera, options);
        return ShippedCameraTest::PutShippedCameraInSlot(camera, prepare);
    }
};

// The frame-transfer SRN camera of pci-srn285.ini with its probed SRN support.
class ApiSRNCameraTest : public ApiShippedPciTest {
protected:
    const char* SystemFile() const override { return "pci-srn285.ini"; }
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
