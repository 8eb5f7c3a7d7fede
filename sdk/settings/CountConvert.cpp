// The count-conversion strategies: factory, reset, the spectral response file, the sensitivity
// table's codings and the head programming of the Vexa Ultra and Kolm-L heads.
#include "settings/CountConvert.h"

#include <algorithm>
#include <bit>
#include <cmath>

#include "settings/HeadIniNumbers.h"
#include "settings/HeadIniReader.h"
#include "settings/HeadProducts.h"
#include "util/ByteOrder.h"
#include "util/EmbeddedArchive.h"

namespace {

// The head INI values of the sensitivity keys are read as texts of at most 31 characters.
constexpr std::size_t kSensitivityValueChars = 31;

// At most N - 1 characters are copied over a zeroed array, so the text stays null-terminated even
// when it is cut, and no remains of a longer earlier text follow it.
template <std::size_t N>
void CopyCut(std::array<char, N>& destination, std::string_view source) {
    destination.fill('\0');
    std::copy_n(source.begin(), std::min(source.size(), N - 1), destination.begin());
}

// The next token of `text` as the C library's tokeniser finds it: leading `delimiter`s skipped,
// then the text up to the next one (which is consumed) or the end. None when only delimiters
// remain.
std::optional<std::string_view> NextToken(std::string_view& text, char delimiter) {
    const std::size_t start = text.find_first_not_of(delimiter);
    if (start == std::string_view::npos) {
        text = {};
        return std::nullopt;
    }
    text.remove_prefix(start);
    // Searched after the leading delimiters are gone, so the position is also the token's length.
    // Without a further delimiter it is npos, and the token is the whole rest.
    const std::size_t end = text.find(delimiter);
    const std::string_view token = text.substr(0, end);
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    return token;
}

// Writes `bytes` to register `reg` of the head when `value` differs from `lastWritten` (a value
// that is not a number always differs), which takes the value once the write succeeded.
template <typename Value>
uint32_t WriteChanged(ICameraI2CEntryPoints& camera, uint8_t reg, Value value, Value& lastWritten,
                      std::span<const uint8_t> bytes) {
    // A skipped write reports success, so the caller carries on with the next register. A failed
    // write leaves the remembered value alone, which makes the next call try again.
    if (value == lastWritten) {
        return ICameraI2CEntryPoints::kSuccess;
    }
    const uint32_t result = camera.WriteRegister(TVexaUltraCountConvert::kHeadDevice, reg, bytes);
    if (result == ICameraI2CEntryPoints::kSuccess) {
        lastWritten = value;
    }
    return result;
}

// Sends the bit pattern of the float, not a rounded number: 1.0f is 0x3F800000 and becomes the
// bytes 00 00 80 3F.
std::array<uint8_t, 4> LittleEndianFloat(float value) {
    std::array<uint8_t, 4> bytes{};
    OrvelUtility::StoreLittleEndian32(bytes.data(), std::bit_cast<uint32_t>(value));
    return bytes;
}

}  // namespace

std::optional<std::string> SpectralResponseFileName(std::string_view modelText) {
    // The first token is only consumed, to move past the part before "_". The second call splits
    // at "," instead, so later underscores stay in the name: "ABC_DEF_X,GHI" gives "DEF_X.txt".
    if (!NextToken(modelText, '_')) {
        return std::nullopt;
    }
    const std::optional<std::string_view> stem = NextToken(modelText, ',');
    if (!stem) {
        return std::nullopt;
    }
    return std::string(*stem) + ".txt";
}

std::unique_ptr<TCountConvert> TCountConvert::Create(uint32_t productId, const char* description) {
    std::unique_ptr<TCountConvert> countConvert;
    if (HeadProducts::IsVexaUltraOrKolmL(static_cast<int32_t>(productId))) {
        countConvert = std::make_unique<TVexaUltraCountConvert>();
    } else {
        countConvert = std::make_unique<TGenericCountConvert>();
    }
    // Called on the finished object, so the virtual call reaches the family's own override and
    // clears its table and remembered head values too.
    countConvert->Reset(description);
    return countConvert;
}

// The lower limit on the gain avoids a division by zero. With sensitivity 10, gain 4 and quantum
// efficiency 0.5 the factor is 2.5 for electrons and 5 for photons.
float TCountConvert::GetConversionFactor(int32_t mode, float sensitivity, int32_t gain,
                                         float quantumEfficiency) {
    const float effectiveGain = static_cast<float>(std::max(gain, 1));
    switch (mode) {
        case kModeElectrons:
            return sensitivity / effectiveGain;
        case kModePhotons:
            return sensitivity / effectiveGain / quantumEfficiency;
        default:
            return 0.0f;
    }
}

void TCountConvert::Reset(const char* description) {
    mbLoaded = false;
    maTableName.fill('\0');
    // Needed because SetDescription changes nothing for a null text; without it the old
    // description would survive such a reset.
    maDescription.fill('\0');
    mSpectralResponse.Clear();
    mWavelength = kDefaultWavelength;
    mMode = kModeNone;
    SetDescription(description);
}

bool TCountConvert::SetDescription(const char* text) {
    if (text == nullptr) {
        return false;
    }
    CopyCut(maDescription, text);
    return true;
}

bool TCountConvert::SetMode(int32_t mode) {
    if (mode != kModeNone && mode != kModeElectrons && mode != kModePhotons) {
        return false;
    }
    mMode = mode;
    return true;
}

bool TCountConvert::SetWavelength(float wavelength) {
    // The finite check turns away infinity, which would pass the comparison with 0, as well as
    // values that are not a number.
    if (!std::isfinite(wavelength) || !(wavelength > 0.0f)) {
        return false;
    }
    mWavelength = wavelength;
    return true;
}

int32_t TCountConvert::LoadSensitivityFile(const char* name) {
    if (name == nullptr) {
        return 1;
    }
    // The file name is derived from the cut copy, so the table that is loaded matches the name
    // that is kept. A model text over 63 characters loses its end before it is split.
    CopyCut(maTableName, name);
    if (ReadResponseFile(maTableName.data()) == 0) {
        return 0;
    }
    maTableName.fill('\0');
    return 1;
}

int32_t TCountConvert::ReadResponseFile(const char* name) {
    // Cleared before any check, so each failure return ahead of the read leaves an empty table
    // rather than the previous head's rows.
    mSpectralResponse.Clear();
    if (name == nullptr) {
        return 1;
    }
    const std::optional<std::string> fileName = SpectralResponseFileName(name);
    if (!fileName) {
        return 1;
    }
    const std::unique_ptr<std::stringstream> stream =
        OpenEmbeddedConfigFile(kArchiveResourceName, fileName->c_str());
    if (!stream || !stream->good()) {
        return 1;
    }
    const bool read = mSpectralResponse.Read(*stream);
    CloseEmbeddedConfigFile(stream.get());
    return read ? 0 : 1;
}

// A strategy without a sensitivity table yields null here and the bytes are ignored.
void TCountConvert::ReadSensitivitiesFromBuffer(std::span<const uint8_t> bytes) {
    if (ISensitivityTable* const table = SensitivityTableOf(this)) {
        ReadSensitivitiesFromEEPROM(*table, bytes);
    }
}

void TCountConvert::WriteSensitivitiesToBuffer(std::span<uint8_t> bytes) const {
    // The cast finds the table interface from the const base; a strategy without one leaves the
    // buffer untouched.
    if (const auto* const table = dynamic_cast<const ISensitivityTable*>(this)) {
        WriteSensitivitiesToEEPROM(*table, bytes);
    }
}

void TCountConvert::ReadSensitivitiesFromIni(const char* section, const char* iniPath) {
    ISensitivityTable* const table = SensitivityTableOf(this);
    if (section == nullptr || iniPath == nullptr || table == nullptr) {
        return;
    }
    const THeadIniReader file(iniPath);
    const TSensitivityShape shape = table->GetSensitivityShape();
    for (int32_t speed = 0; speed < shape.rows; ++speed) {
        for (int32_t gain = 0; gain < shape.gains; ++gain) {
            for (int32_t amplifier = 0; amplifier < shape.states; ++amplifier) {
                // The indices are joined without separators, so speed 2, gain 0, amplifier 1 reads
                // "Sensitivity312". This stays unambiguous while each count is below 10, as with
                // the families' 4 or 8 speeds, 3 gains and 2 amplifiers.
                const std::string key = "Sensitivity" + std::to_string(speed + 1) +
                                        std::to_string(gain + 1) + std::to_string(amplifier + 1);
                const std::string value = file.Value(section, key, "0", kSensitivityValueChars);
                // The result is ignored: a negative value is refused by the table and the entry
                // keeps what it held before.
                table->SetSensitivity(HeadIniNumbers::LeadingFloat(value), speed, gain, amplifier);
            }
        }
    }
}

void TVexaUltraCountConvert::Reset(const char* description) {
    TCountConvertWithTable::Reset(description);
    mLastSensitivity = 0.0f;
    mLastQuantumEfficiency = 0.0f;
    // Gains reach the head clamped to at least 1, so -1 matches none of them and the first gain
    // after a reset is written.
    miLastGain = -1;
}

// Electrons give 3 and photons 5; a factor above 1 sets bit 7, making them 0x83 and 0x85. A factor
// of exactly 1 leaves the bit clear.
uint8_t TVexaUltraCountConvert::ControlByte(float sensitivity, int32_t gain,
                                            float quantumEfficiency) const {
    const int32_t mode = GetMode();
    if (mode == kModeNone) {
        return 0;
    }
    const bool aboveOne = GetConversionFactor(mode, sensitivity, gain, quantumEfficiency) > 1.0f;
    return static_cast<uint8_t>((mode * 2 + 1) | (aboveOne ? kControlFactorAboveOne : 0));
}

uint32_t TVexaUltraCountConvert::ApplyToHead(ICameraI2CEntryPoints& camera, float sensitivity,
                                             int32_t gain, float quantumEfficiency) {
    // The clamp keeps the gain within the 16 bits of its register; the same clamped value decides
    // the control byte, so both writes agree.
    const int32_t headGain = std::clamp(gain, 1, kMaxHeadGain);
    // Declared ahead of the first write and alive until return, so the control byte and the values
    // that follow share one bus selection, and each return path restores it.
    const TScopedHeadBusSelection headBus(camera);
    const uint32_t result = camera.WriteRegister(
        kHeadDevice, kRegisterControl, {ControlByte(sensitivity, headGain, quantumEfficiency)});
    // In mode 0 the remembered values stay as they are, so switching the conversion on again sends
    // only what differs from them.
    if (result != ICameraI2CEntryPoints::kSuccess || GetMode() == kModeNone) {
        return result;
    }
    return WriteValues(camera, sensitivity, headGain, quantumEfficiency);
}

// Each step runs only if the one before succeeded, and the first failing code is returned.
// Registers not reached keep their old remembered values, so the next call compares them afresh.
uint32_t TVexaUltraCountConvert::WriteValues(ICameraI2CEntryPoints& camera, float sensitivity,
                                             int32_t gain, float quantumEfficiency) {
    std::array<uint8_t, 2> gainBytes{};
    OrvelUtility::StoreLittleEndian16(gainBytes.data(), static_cast<uint16_t>(gain));
    uint32_t result = WriteChanged(camera, kRegisterSensitivity, sensitivity, mLastSensitivity,
                                   LittleEndianFloat(sensitivity));
    if (result == ICameraI2CEntryPoints::kSuccess) {
        result = WriteChanged(camera, kRegisterGain, gain, miLastGain, gainBytes);
    }
    if (result == ICameraI2CEntryPoints::kSuccess) {
        result = WriteChanged(camera, kRegisterQuantumEfficiency, quantumEfficiency,
                              mLastQuantumEfficiency, LittleEndianFloat(quantumEfficiency));
    }
    return result;
}
