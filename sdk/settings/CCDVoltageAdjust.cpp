// CCD voltage adjusters: the factory, the INI reader, the values and keys of the families and the
// write of the acquisition set-up.
#include "settings/CCDVoltageAdjust.h"

#include <array>
#include <cstring>
#include <string_view>

#include "settings/AcqData.h"
#include "settings/HeadIniNumbers.h"
#include "settings/HeadProducts.h"
#include "settings/SensorCodes.h"
#include "util/ProfileReader.h"
#include "util/SafeString.h"

namespace {

// The key and value texts of the INI reader: 31 characters and a terminator.
constexpr std::size_t kIniTextBytes = 32;

// Copies `key` into `buffer` cut to fit with its terminator.
void CopyKey(const char* key, std::span<char> buffer) {
    // The buffer must have passed HasRoom, since size() - 1 would wrap for an empty one. A 32-byte
    // buffer takes up to 31 characters.
    SafeStrNCpy(buffer.data(), key, buffer.size() - 1);
}

bool HasRoom(std::span<char> buffer) {
    return buffer.data() != nullptr && !buffer.empty();
}

uint8_t ReadLowByte(const char* section, const char* key, const char* fileName) {
    std::array<char, kIniTextBytes> value{};
    OrvelPlatform::ProfileReader::ReadString(section, key, "0", value.data(), value.size(),
                                             fileName);
    // Keeps the low 8 bits of the number, so an entry of 300 is read as 44. The length is bounded
    // by the array, so the scan cannot run past it.
    return static_cast<uint8_t>(HeadIniNumbers::LeadingInteger(
        std::string_view(value.data(), ::strnlen(value.data(), value.size()))));
}

}  // namespace

// Reaches the values interface by a cast across the two bases of TStoredCCDVoltageAdjust. The
// result is null for a null pointer or an adjuster without that interface, and it points into the
// same object, so it must not be deleted or outlive it.
IVoltageAdjustValues* VoltageAdjustValuesOf(TCCDVoltageAdjust* voltageAdjust) {
    return dynamic_cast<IVoltageAdjustValues*>(voltageAdjust);
}

// --- TCCDVoltageAdjust ---

std::unique_ptr<TCCDVoltageAdjust> TCCDVoltageAdjust::Create(int32_t productId) {
    switch (productId) {
        case HeadProducts::kBrenta:
            return std::make_unique<TBrentaCCDVoltageAdjust>();
        case HeadProducts::kKolm:
            return std::make_unique<TKolmCCDVoltageAdjust>();
        case HeadProducts::kVexaUltra:
        case HeadProducts::kVexaUltra2:
            return std::make_unique<TVexaUltraCCDVoltageAdjust>();
        default:
            // A head without an adjuster is a normal case: WriteSettingsToHead takes the null as
            // nothing to send.
            return nullptr;
    }
}

// Decides from the settings alone whether a write is due, and leaves the bus untouched when it is
// not. A disabled adjuster therefore sends no zero; the head's register simply keeps what it
// holds.
int32_t TCCDVoltageAdjust::WriteSettingsToHead(const TAcqData& settings, TI2CInterface& bus) {
    const TCCDVoltageAdjust* const adjuster = settings.mCCDVoltageAdjust.get();
    if (adjuster == nullptr) {
        return TI2CInterface::kSuccess;
    }
    // The name is measured within its array, so it need not be terminated.
    const std::string_view sensorCode(
        settings.mSensorName, ::strnlen(settings.mSensorName, sizeof(settings.mSensorName)));
    if (!IsEMSensorCode(sensorCode) || settings.miEPROMVersion < kFirstStructureVersion ||
        adjuster->GetEnable() == 0) {
        return TI2CInterface::kSuccess;
    }
    // The register number goes first, then the value. With amplifier 2 and value 1 at 31 the bytes
    // are {2, 31}; amplifier 0 would pick value 0 instead.
    const std::array<uint8_t, 2> bytes{kVoltageRegister,
                                       adjuster->GetValue(settings.mAmplifier == 0 ? 0 : 1)};
    return bus.BlockWrite(kVoltageDevice, static_cast<int32_t>(bytes.size()), bytes.data());
}

// Returns the value although nothing is stored, so the return does not tell a caller whether the
// adjuster kept it.
uint8_t TCCDVoltageAdjust::SetValue(int32_t /*index*/, uint8_t value) {
    return value;
}

uint8_t TCCDVoltageAdjust::GetValue(int32_t /*index*/) const {
    return 0;
}

void TCCDVoltageAdjust::SetEnable(uint8_t /*value*/) {}

uint8_t TCCDVoltageAdjust::GetEnable() const {
    return 0;
}

uint32_t TCCDVoltageAdjust::GetValueKeyName(int32_t /*index*/, std::span<char> buffer) const {
    return HasRoom(buffer) ? kSuccess : kSecondParameterInvalid;
}

uint32_t TCCDVoltageAdjust::GetEnableKeyName(std::span<char> buffer) const {
    return HasRoom(buffer) ? kSuccess : kFirstParameterInvalid;
}

// Serves all families with one routine: the virtual key getters supply the INI names and the
// virtual setters take the results. A Vexa Ultra adjuster thus reads VOD_L, VOD_H and VOD_Enable.
// An entry missing from the file sets its value to 0 rather than keeping the earlier one.
void TCCDVoltageAdjust::LoadFromIni(const char* section, const char* fileName) {
    if (section == nullptr || fileName == nullptr) {
        return;
    }
    // Zeroed so that each key is a terminated string even when a getter leaves its buffer alone.
    // The getters' results can be ignored, as these arrays have room.
    std::array<char, kIniTextBytes> value0Key{};
    std::array<char, kIniTextBytes> value1Key{};
    std::array<char, kIniTextBytes> enableKey{};
    GetValueKeyName(0, value0Key);
    GetValueKeyName(1, value1Key);
    GetEnableKeyName(enableKey);
    SetValue(0, ReadLowByte(section, value0Key.data(), fileName));
    SetValue(1, ReadLowByte(section, value1Key.data(), fileName));
    SetEnable(ReadLowByte(section, enableKey.data(), fileName));
}

// --- TStoredCCDVoltageAdjust ---

uint8_t TStoredCCDVoltageAdjust::SetValue(int32_t index, uint8_t value) {
    if (index == 0) {
        muc_value0 = value;
    } else if (index == 1) {
        muc_value1 = value;
    }
    // An index other than 0 or 1 changes nothing, yet the value still comes back as if it had been
    // taken.
    return value;
}

uint8_t TStoredCCDVoltageAdjust::GetValue(int32_t index) const {
    if (index == 0) {
        return muc_value0;
    }
    return index == 1 ? muc_value1 : 0;
}

void TStoredCCDVoltageAdjust::SetEnable(uint8_t value) {
    muc_enable = value;
}

uint8_t TStoredCCDVoltageAdjust::GetEnable() const {
    return muc_enable;
}

uint32_t TStoredCCDVoltageAdjust::GetValueKeyName(int32_t index, std::span<char> buffer) const {
    if (!HasRoom(buffer)) {
        // The code names the position of the buffer in the parameter list, which is why
        // GetEnableKeyName reports the first parameter for the same fault.
        return kSecondParameterInvalid;
    }
    if (index == 0) {
        CopyKey(mKeys.value0, buffer);
    } else if (index == 1) {
        CopyKey(mKeys.value1, buffer);
    }
    // Also reached for an index other than 0 or 1, so success alone does not mean that a key was
    // copied.
    return kSuccess;
}

uint32_t TStoredCCDVoltageAdjust::GetEnableKeyName(std::span<char> buffer) const {
    if (!HasRoom(buffer)) {
        return kFirstParameterInvalid;
    }
    CopyKey(mKeys.enable, buffer);
    return kSuccess;
}
