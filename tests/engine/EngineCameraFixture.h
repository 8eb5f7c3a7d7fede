// Simulated cameras for the calibration engine, reached the way the utility reaches them: the
// engine calls the SDK's C functions, the SDK talks to a camera of a simulation description
// (sim/systems/) over the simulated PCI card or USB bus. The test's directory holds detector.ini
// and is the working directory while the engine connects, since Initialize reads "./".
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "api/ApiFixture.h"
#include "api/CameraSystems.h"
#include "api/orvelsdk.h"
#include "engine/EMCalibrate.h"
#include "sim/config/SimulationDescriptionReader.h"
#include "support/ResultCodes.h"
#include "support/ScopedWorkingDirectory.h"
#include "support/SourceTree.h"

namespace engine_test {

// detector.ini of an EMCCD system: its head section gives the EM register's size. The
// calibration takes one image at a time, so the circular buffer is the smallest the driver allows
// (5 MiB) instead of its default 48 MiB: every preparation clears the whole ring, which at the
// default size takes most of a whole recalibration's CPU time.
inline constexpr const char* kDetectorIni =
    "[System]\nOperation=4\nCircularBufferSize=5\nHead=EMCCD\n[EMCCD]\nEMCCDRegisterSize=536\n";

inline OrvelSim::CameraDescription SystemCamera(const char* file) {
    return OrvelSim::SimulationDescriptionReader::ReadFile(OrvelTest::ShippedSystems() / file)
        .cameras.at(0);
}

// Writes one text information item of the current camera (`width` characters wide).
inline uint32_t SetTextItem(uint32_t item, const std::string& text) {
    std::vector<char> bytes(64, '\0');
    std::copy(text.begin(), text.end(), bytes.begin());
    return ovsys_SetInformationItem(item, bytes.data());
}

// True when `part` occurs in order inside `whole` (other elements may come between).
template <class T>
bool InOrder(const std::vector<T>& whole, const std::vector<T>& part) {
    auto at = whole.begin();
    for (const T& element : part) {
        at = std::find(at, whole.end(), element);
        if (at == whole.end()) {
            return false;
        }
        ++at;
    }
    return true;
}

// One string of all the texts the engine logged.
template <class Logger>
std::string Joined(const Logger& logger) {
    std::string all;
    for (const std::string& text : logger.mTexts) {
        all += text;
    }
    return all;
}

template <class Base>
class EngineCameraTest : public Base {
protected:
    // A description the simulator does not ship (yet) skips the test.
    void SetUp() override {
        if (!std::filesystem::exists(OrvelTest::ShippedSystems() / SystemFile())) {
            mSkipped = true;
            GTEST_SKIP() << "no simulated camera " << SystemFile();
        }
        Base::SetUp();
        this->WriteIni(kDetectorIni);
        mFitTemperature = giFitTemperature.load();
    }
    void TearDown() override {
        if (mSkipped) {
            return;
        }
        // A connection sets the process's fit temperature; the next test starts from the old one.
        giFitTemperature.store(mFitTemperature);
        this->TearDownSlots();
        Base::TearDown();
    }
    virtual const char* SystemFile() const { return "default.ini"; }

    // Connects `engine` to camera 0 from the test's directory.
    int Connect(TEMCalibrate& engine, bool skipInitialise = false) {
        EnumerateCameraSystems();
        const OrvelTest::ScopedWorkingDirectory directory(this->Directory());
        return engine.Connect(0, skipInitialise);
    }
    // Initialises camera 0 the way the front end does before it connects the engine.
    uint32_t InitializeCamera() {
        EnumerateCameraSystems();
        return Initialize(this->Directory().string().c_str());
    }
    // The "Params:" records `function` wrote, in order.
    std::vector<std::string> ParamsOf(const std::string& function) {
        std::vector<std::string> params;
        for (const std::string& record : this->Log().RecordsOf(function)) {
            if (record.starts_with("Params:")) {
                params.push_back(record);
            }
        }
        return params;
    }
    // The writes to I2C device `address` of the camera's head so far.
    std::vector<std::vector<uint8_t>> WritesTo(uint8_t address) {
        return OrvelTest::WritesTo(this->Traffic(), address);
    }

private:
    bool mSkipped = false;
    int32_t mFitTemperature = 0;
};

// A PCI camera of description `SystemFile()`.
class EnginePciTest : public EngineCameraTest<OrvelTest::ApiPciTest> {
protected:
    OrvelSim::CameraDescription Camera() const override { return SystemCamera(SystemFile()); }
};

// A USB camera of description `SystemFile()` (or the variant `UsbCamera()` makes of it), plugged
// in with its firmware running.
class EngineUsbTest : public EngineCameraTest<OrvelTest::ApiUsbTest> {
protected:
    void SetUp() override {
        EngineCameraTest::SetUp();
        if (IsSkipped()) {
            return;
        }
        OrvelSim::UsbCameraOptions options;
        options.programmed = true;
        AttachCamera(UsbCamera(), options);
    }
    virtual OrvelSim::CameraDescription UsbCamera() const { return SystemCamera(SystemFile()); }
};

}  // namespace engine_test
