// What the settings derivation's tests put around it: a head setup that keeps what the derivation
// hands the head controller, a pattern generator that records the program's loads (and opens the
// files through the configuration-file reader when asked), head controllers that give that setup
// over a simulated bus or a simulated head, and a rig of head record and settings record.
#pragma once

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "SimulatedBusController.h"
#include "head/HeadData.h"
#include "head/HeadSetup.h"
#include "settings/AcqData.h"
#include "sim/i2c/RegisterMapDevice.h"
#include "support/NullPatternGenerator.h"
#include "util/ConfigFile.h"
#include "util/SafeString.h"

namespace DerivationTest {

// Records the program's calls in order ("Release", "Allocate 0", "Pattern 1 <path>",
// "Master <path>", "SecondVSTimingCode 6").
class RecordingPatternGenerator final : public OrvelTest::NullPatternGenerator {
public:
    // true: a load opens the file through the configuration-file reader (disk or archive, any
    // letter case); false: every load succeeds unless its path is in `unreadable`.
    bool openFiles = false;
    std::set<std::string> unreadable;
    int32_t vsAllLength = kDefaultVSAllWordCount;
    std::vector<std::string> calls;

    void Release() override { calls.push_back("Release"); }
    void Allocate(int32_t cameraIndex) override {
        calls.push_back("Allocate " + std::to_string(cameraIndex));
    }
    int32_t LoadChannelPatterns(int32_t channel, const char* filePath,
                                const char* iniPath) override {
        calls.push_back("Pattern " + std::to_string(channel) + " " + filePath);
        return Load(filePath, iniPath);
    }
    int32_t LoadMasterFile(const char* filePath, const char* iniPath) override {
        calls.push_back(std::string("Master ") + filePath);
        return Load(filePath, iniPath);
    }
    int32_t GetVSAllWordCount() const override { return vsAllLength; }
    void SetSecondTimingCode(int32_t timingCode) override {
        calls.push_back("SecondVSTimingCode " + std::to_string(timingCode));
    }

    // The calls whose text starts with `kind`.
    std::vector<std::string> CallsOf(std::string_view kind) const {
        std::vector<std::string> found;
        std::ranges::copy_if(calls, std::back_inserter(found),
                             [kind](const std::string& call) { return call.starts_with(kind); });
        return found;
    }

private:
    int32_t Load(const char* filePath, const char* iniPath) const {
        if (!openFiles) {
            return unreadable.contains(filePath) ? kFileNotOpened : kLoaded;
        }
        TConfigFile file(filePath, iniPath);
        return file.Open(false) != nullptr ? kLoaded : kFileNotOpened;
    }
};

// Keeps everything the derivation hands the head controller; answers its questions as set.
class RecordingHeadSetup final : public IHeadSetup {
public:
    struct SetPoint {
        float ratePerInterval;
        int32_t shutdown;
        bool enable;
    };

    // Answers.
    bool hasGenerator = true;
    int32_t cameraIndex = 0;
    int32_t conversionResult = 0;
    bool fihcdnPattern = false;
    uint16_t firmwareBuild = 0;

    RecordingPatternGenerator generator;
    // A slot generator of the SDK's own that takes the place of the recording one when set.
    IPatternGeneratorProgram* slotGenerator = nullptr;

    // What was handed over.
    std::vector<int32_t> serialNumbers;
    std::vector<int8_t> temperatureOffsets;
    std::vector<uint8_t> descriptorControl;
    std::vector<uint8_t> referenceOffsets;
    int32_t descriptors = 0;
    std::vector<uint16_t> gainTableCDSSamples;
    std::vector<uint16_t> gainTableDividers;
    std::vector<uint16_t> gainTableHighCapacity;
    int32_t additionalDataInitialisations = 0;
    std::vector<float> equation;
    std::vector<uint8_t> optionBytes;
    std::vector<std::pair<bool, uint8_t>> tirelSetUps;
    std::vector<int32_t> convertedGains;
    std::vector<std::string> finPatternPaths;
    int32_t verticalClockUpdates = 0;
    std::vector<uint8_t> photonCountingSeenByFIHCDN;
    std::vector<SetPoint> setPoints;

    int32_t GetCameraIndex() const override { return cameraIndex; }
    IPatternGeneratorProgram* GetPatternGenerator() override {
        if (!hasGenerator) {
            return nullptr;
        }
        return slotGenerator != nullptr ? slotGenerator : &generator;
    }
    void SetCameraSerialNumber(int32_t serialNumber) override {
        serialNumbers.push_back(serialNumber);
    }
    void SetTemperatureOffset(int8_t offset) override { temperatureOffsets.push_back(offset); }
    void SetHeadDescriptor(const THeadDescriptorTables& descriptor) override {
        ++descriptors;
        descriptorControl.assign(descriptor.control.begin(), descriptor.control.end());
        referenceOffsets.assign(descriptor.referenceOffsets.begin(),
                                descriptor.referenceOffsets.end());
    }
    void SetGainTables(const THeadGainTables& tables) override {
        gainTableCDSSamples.assign(tables.cdsSamples.begin(), tables.cdsSamples.end());
        gainTableDividers.assign(tables.dividers.begin(), tables.dividers.end());
        gainTableHighCapacity.assign(tables.highCapacityOffsets.begin(),
                                     tables.highCapacityOffsets.end());
    }
    void InitialiseAdditionalData() override { ++additionalDataInitialisations; }
    void SetEquationCoefficients(float getM, float getC, float setM, float setC) override {
        equation = {getM, getC, setM, setC};
    }
    void SetHeadOptionByte(uint8_t decimalPlaces) override { optionBytes.push_back(decimalPlaces); }
    void InitialiseTirelHead(bool sensor285, uint8_t frontEndOptions) override {
        tirelSetUps.emplace_back(sensor285, frontEndOptions);
    }
    int32_t ConvertEMGainToDAC(const TAcqData&, int32_t gain, int32_t& registerValue) override {
        convertedGains.push_back(gain);
        registerValue = conversionResult >= 1 ? 100 : 0;
        return conversionResult;
    }
    bool DetectFinPatternSupport(std::string_view patternFilePath) override {
        finPatternPaths.emplace_back(patternFilePath);
        return false;
    }
    void UpdateVerticalClockVoltageCount(TAcqData&) override { ++verticalClockUpdates; }
    bool HasFIHCDNPattern(const TAcqData& acqData) override {
        photonCountingSeenByFIHCDN.push_back(acqData.mbPhotonCountingCamera);
        return fihcdnPattern && acqData.mbPhotonCountingCamera != 0;
    }
    uint32_t GetHeadFirmwareVersion(uint16_t& version, uint16_t& build) override {
        version = 3;
        build = firmwareBuild;
        return IHeadController::kSuccess;
    }
    uint32_t WriteTemperatureSetPoint(float ratePerInterval, int32_t shutdown,
                                      bool enable) override {
        setPoints.push_back({ratePerInterval, shutdown, enable});
        return IHeadController::kSuccess;
    }
};

// A bus controller whose head setup is the recording one, with the front-end board (device
// 0x70) answering its version in register 0 and its revision in register 255.
class SetupBusController final : public SimulatedBusController {
public:
    SetupBusController() { bus.Attach(kFrontEndDevice, frontEnd); }

    void SetBoard(uint8_t version, uint8_t revision) {
        const uint8_t versionByte[] = {version};
        const uint8_t revisionByte[] = {revision};
        frontEnd->SetRegister(0, versionByte);
        frontEnd->SetRegister(255, revisionByte);
    }

    IHeadSetup* GetHeadSetup() override { return &setup; }

    RecordingHeadSetup setup;
    std::shared_ptr<OrvelSim::RegisterMapDevice> frontEnd =
        std::make_shared<OrvelSim::RegisterMapDevice>();
};

// A head record and settings record over the bus controller, the record made of the Orvel maker
// and the head description's defaults otherwise.
struct DerivationRig {
    explicit DerivationRig(int32_t productId = 0, bool usb = false) {
        controller.productId = productId;
        controller.usb = usb;
        head = std::make_unique<THeadData>(controller, acqData);
        SafeStrCpy(D().Manufacturer, "Orvel");
    }

    THeadDescription& D() { return head->Description; }
    RecordingHeadSetup& Setup() { return controller.setup; }
    int32_t Derive() { return UpdateAcqData(head.get(), &acqData); }

    SetupBusController controller;
    TAcqData acqData;
    std::unique_ptr<THeadData> head;
};

}  // namespace DerivationTest
