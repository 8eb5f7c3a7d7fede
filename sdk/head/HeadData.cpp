// The head record: construction with the detection of the structure EEPROM, the choice of the
// source a load reads, the INI source and the pushes of intensifier values to the head.
#include "head/HeadData.h"

#include <array>

#include "head/HeadStructureLayout.h"
#include "settings/HeadProducts.h"
#include "util/ProfileReader.h"
#include "util/SafeString.h"

namespace {

constexpr uint8_t kEEPROM80 = 80;
constexpr uint8_t kEEPROM81 = 81;
constexpr uint8_t kTirelPemrinEEPROM = 82;

// Head command 12 setting that the acquisition set-up derives from the horizontal speed; a load
// starts it from 0.
constexpr int32_t kSpeedDependentHeadSetting = 8;

constexpr uint8_t kIntensifierOffsetDevice = 13;
constexpr uint8_t kIntensifierOffsetRegister = 8;
constexpr uint8_t kIntensifierTripDevice = 75;

// A three-byte block for a 16-bit register, high byte first: RegisterWord(5, 0x0123) gives 5,
// 0x01, 0x23. The word that SetProtectedAccess sends has the opposite byte order.
std::array<uint8_t, 3> RegisterWord(uint8_t reg, uint16_t value) {
    return {reg, static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value & 0xFF)};
}

// Asks the controller it is given rather than using the record's ProductID, because the two
// writers below take their controller as a parameter.
bool IsUSBIntensifiedHead(IHeadController& headController) {
    int32_t productId = 0;
    headController.GetProductID(productId);
    return productId == HeadProducts::kUSBIntensified;
}

}  // namespace

THeadData::THeadData(IHeadController& headController, TAcqData& acqData)
    : HeadController(headController), AcqData(acqData) {
    // Must come first: both the EEPROM detection and the choice of voltage adjuster below depend
    // on ProductID.
    HeadController.GetProductID(ProductID);
    DetectEEPROMDevice();
    // Heads with adjustable sensor voltages need the adjuster before a load fills it.
    if (!Description.VoltageAdjust) {
        Description.VoltageAdjust = TCCDVoltageAdjust::Create(ProductID);
    }
}

// Probes by reading register 0. Only the transfer result counts; the byte read is dropped.
bool THeadData::DeviceAnswers(uint8_t device) {
    uint8_t value = 0;
    return HeadController.I2CRead(device, 0, value) == IHeadController::kSuccess;
}

uint8_t THeadData::DetectEEPROMDevice() {
    // Device 80 stays selected on a non-USB head when neither address answers, so this value alone
    // does not prove that an EEPROM is present. It also wins when both answer; 81 is taken only
    // when 80 is silent.
    EEPROMDevice = kEEPROM80;
    if (HeadController.IsUSB()) {
        EEPROMDevice = HeadProducts::IsTirelOrPemrin(ProductID) ? kTirelPemrinEEPROM : kEEPROM81;
    } else if (!DeviceAnswers(kEEPROM80) && DeviceAnswers(kEEPROM81)) {
        EEPROMDevice = kEEPROM81;
    }
    return EEPROMDevice;
}

// Both resets go out before the source is chosen, so they have taken place even when the load then
// fails. Their results are not checked.
int32_t THeadData::Load(bool apply) {
    HeadController.ResetReadoutCapabilityProbe();
    HeadController.SetHeadSetting(kSpeedDependentHeadSetting, 0);
    return ConcludeLoad(ReadSource(ChooseSource(), apply));
}

// The order is the precedence: the INI file when its switch is above 0 or in demo mode, then USB,
// then device 80, then 81. A USB head is not probed here, so a missing EEPROM can only show up in
// its loader.
THeadData::Source THeadData::ChooseSource() {
    const char* iniPath = HeadController.GetIniPath();
    const int32_t iniFirst = OrvelPlatform::ProfileReader::ReadInt("System", "MeMeMe", 0, iniPath);
    if (iniFirst > 0 || HeadController.IsDemoMode()) {
        return Source::IniFile;
    }
    if (HeadController.IsUSB()) {
        return Source::USBEEPROM;
    }
    // Probes afresh instead of relying on EEPROMDevice, whose default of 80 cannot express that
    // nothing answered.
    if (DeviceAnswers(kEEPROM80)) {
        return Source::EEPROM80;
    }
    if (DeviceAnswers(kEEPROM81)) {
        return Source::EEPROM81;
    }
    return Source::None;
}

// Only the EEPROM loaders receive `apply`; the INI source ignores it.
int32_t THeadData::ReadSource(Source source, bool apply) {
    switch (source) {
        case Source::IniFile:
            return LoadFromIniFile(HeadController.GetIniPath());
        case Source::USBEEPROM:
            return LoadFromUSBEEPROM(apply);
        case Source::EEPROM80:
            return LoadFromEEPROM80(apply);
        case Source::EEPROM81:
            return LoadFromEEPROM81(apply);
        case Source::None:
            break;
    }
    return kNoStructureEEPROM;
}

int32_t THeadData::ConcludeLoad(int32_t sourceResult) {
    // Set before the result is looked at, so after a failed load it reflects whatever version the
    // description holds at that point. A source failure takes precedence over an unknown version
    // in the returned code.
    Recognised = Description.EPROMVersion <= HeadStructureLayout::kNewestKnownVersion;
    if (sourceResult != kLoaded) {
        return sourceResult;
    }
    if (!Recognised) {
        // The description is not rolled back here; the caller learns of the newer structure from
        // the code, the text and Recognised.
        SafeSprintf(ErrorText, sizeof(ErrorText), "Structure %d Not Recognised",
                    Description.EPROMVersion);
        return kStructureNotRecognised;
    }
    return kLoaded;
}

int32_t THeadData::LoadFromIniFile(const char* iniPath) {
    if (LoadHeadIni(iniPath, AcqData, ProductID) != 0) {
        SafeStrCpy(ErrorText, iniPath);
        return kIniFileUnreadable;
    }
    // The returned result is fixed here. The register tables and intensifier writes that follow
    // need real hardware, hence the demo mode check, and a failure in them does not alter what the
    // load reports.
    const int32_t result = UpdateAcqData(this, &AcqData);
    if (!HeadController.IsDemoMode()) {
        ReadRegisterTables(iniPath);
        WriteIntensifierTempOffset(HeadController);
        WriteIntensifierTempTrips(HeadController);
    }
    return result;
}

int32_t THeadData::WriteIntensifierTempOffset(IHeadController& headController) {
    if (!IsUSBIntensifiedHead(headController)) {
        return -1;
    }
    // The offset is already held as two separate bytes, so it is sent as register, high, low
    // without going through RegisterWord.
    const std::array<uint8_t, 3> bytes{kIntensifierOffsetRegister, Description.HighByteTempOffset,
                                       Description.LowByteTempOffset};
    return headController.I2CBlockWrite(kIntensifierOffsetDevice, bytes) ==
                   IHeadController::kSuccess
               ? 0
               : -1;
}

int32_t THeadData::WriteIntensifierTempTrips(IHeadController& headController) {
    if (!IsUSBIntensifiedHead(headController)) {
        return -1;
    }
    const std::array words{RegisterWord(5, Description.TempTripHigh),
                           RegisterWord(2, Description.TempTripHyst),
                           RegisterWord(4, Description.TempTripLow)};
    int32_t result = 0;
    // A failed write does not end the loop: if the second word fails, the third is still sent and
    // the result is -1. That result therefore does not tell which of the trip registers hold new
    // values.
    for (const auto& word : words) {
        if (headController.I2CBlockWrite(kIntensifierTripDevice, word) !=
            IHeadController::kSuccess) {
            result = -1;
        }
    }
    return result;
}
