// Count conversion of a camera (raw counts to electrons or photons), one strategy per camera
// family: the count sensitivity table of the head, the sensor's spectral response table, the
// conversion mode and wavelength, and, on Vexa Ultra and Kolm-L heads, the programming of the
// head's own conversion. The pixel arithmetic itself belongs to acquisition memory.
#pragma once

#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "settings/CameraI2CEntryPoints.h"
#include "settings/QuantumEfficiencyTable.h"
#include "settings/SensitivityTable.h"

// The tolerance with which the readout configuration and the acquisition set-up compare gains
// and speeds.
constexpr float GetComparisonEpsilon() {
    return 2.220446049250313e-16f;
}

// True when two speeds (or gains) are the same float.
inline bool IsSameSpeed(float a, float b) {
    return std::fabs(static_cast<float>(a - b)) < GetComparisonEpsilon();
}

// The member of the configuration archive that holds the spectral response of the head whose
// model text is `modelText`: the text after the first "_" (leading "_" skipped) up to the next
// "," (leading "," skipped), plus ".txt" ("ABC_DEF,GHI" gives "DEF.txt"). None when the model
// text has no such part ("ABC", "_ABC").
std::optional<std::string> SpectralResponseFileName(std::string_view modelText);

// The base of the strategies. It holds what every family has; the sensitivity table and the
// head programming come with the families made by Create. Answers as a strategy without a
// table: no entries, every store refused, and the head does not convert.
class TCountConvert {
public:
    static constexpr int32_t kModeNone = 0;
    static constexpr int32_t kModeElectrons = 1;
    static constexpr int32_t kModePhotons = 2;
    static constexpr float kDefaultWavelength = 500.0f;
    static constexpr std::size_t kTableNameChars = 63;
    static constexpr std::size_t kDescriptionChars = 254;
    // ApplyToHead's answer when the head leaves the conversion to the host (not a success code).
    static constexpr uint32_t kHeadDoesNotConvert = 0;
    static constexpr const char* kArchiveResourceName = "Configfiles";

    // A TVexaUltraCountConvert for product ids 17, 18 and 26, a TGenericCountConvert for every
    // other id; reset with `description` (may be null). The caller owns it.
    static std::unique_ptr<TCountConvert> Create(uint32_t productId, const char* description);

    // The conversion factor that decides whether converted pixels need more than 16 bits (a
    // factor above 1): sensitivity / gain for electrons, sensitivity / gain / quantum efficiency
    // for photons, 0 for any other mode. A gain below 1 counts as 1.
    static float GetConversionFactor(int32_t mode, float sensitivity, int32_t gain,
                                     float quantumEfficiency);

    virtual ~TCountConvert() = default;
    TCountConvert(const TCountConvert&) = delete;
    TCountConvert& operator=(const TCountConvert&) = delete;

    // Back to the empty state: not loaded, no table name, no spectral rows, wavelength 500,
    // mode 0, and the description `description` (empty for null). The families also clear their
    // sensitivity table and what they last wrote to the head.
    virtual void Reset(const char* description);

    // The shape of the count sensitivity table: readout speed indices (positions in the
    // camera's combined speed list), pre-amplifier gain indices, output amplifiers.
    virtual int32_t GetSpeedCount() const { return 0; }
    virtual int32_t GetPreAmpGainCount() const { return 0; }
    virtual int32_t GetAmplifierCount() const { return 0; }
    // Stores electrons per count at unit EM gain at [speed][gain][amplifier]: 0 stored, 1 for an
    // index outside the table or a value that is negative or not a number (nothing changes).
    virtual int32_t SetSensitivity(float /*value*/, int32_t /*speed*/, int32_t /*gain*/,
                                   int32_t /*amplifier*/) {
        return 1;
    }
    // The entry at [speed][gain][amplifier], 0.0 for an index outside the table.
    virtual float GetSensitivity(int32_t /*speed*/, int32_t /*gain*/, int32_t /*amplifier*/) const {
        return 0.0f;
    }
    // Has the head convert with these values when it can: 20002 when it now converts, the
    // failing transfer's code, or kHeadDoesNotConvert when the conversion stays with the host.
    virtual uint32_t ApplyToHead(ICameraI2CEntryPoints& /*camera*/, float /*sensitivity*/,
                                 int32_t /*gain*/, float /*quantumEfficiency*/) {
        return kHeadDoesNotConvert;
    }

    // The whole sensitivity table from and to packed little-endian floats, entry
    // (speed, gain, amplifier) at float (speed × gains + gain) × amplifiers + amplifier. Entries
    // outside `bytes` are left alone; negative values read are not stored.
    void ReadSensitivitiesFromBuffer(std::span<const uint8_t> bytes);
    void WriteSensitivitiesToBuffer(std::span<uint8_t> bytes) const;
    // The table from the keys Sensitivity<speed><gain><amplifier> (numbered from 1) of `section`
    // in the INI file `iniPath`; a missing key or a text that is no number stores 0. Nothing for
    // a null section or path.
    void ReadSensitivitiesFromIni(const char* section, const char* iniPath);

    // False for null; otherwise keeps at most 254 characters of `text`.
    bool SetDescription(const char* text);
    const char* GetDescription() const { return maDescription.data(); }

    // Set by the head data when the head's configuration carries sensitivity data.
    void SetLoaded(bool loaded) { mbLoaded = loaded; }
    bool IsLoaded() const { return mbLoaded; }
    int32_t GetMode() const { return mMode; }
    float GetWavelength() const { return mWavelength; }
    // Choose the conversion: false (nothing changes) for a mode other than 0, 1 and 2, or a
    // wavelength that is not a finite number above 0.
    bool SetMode(int32_t mode);
    bool SetWavelength(float wavelength);

    // Loads the spectral response table chosen by the head's model text `name` (kept, cut to 63
    // characters, as the table name): 0 loaded, 1 not (the table name is then empty).
    int32_t LoadSensitivityFile(const char* name);
    // Reads the spectral response table from the archive member SpectralResponseFileName(name):
    // 0 read, 1 for a null name, no member or too few (or too many) rows, the table then empty.
    int32_t ReadResponseFile(const char* name);
    const char* GetTableName() const { return maTableName.data(); }
    const TQuantumEfficiencyTable& GetSpectralResponse() const { return mSpectralResponse; }

    // The spectral response of amplifier column `column` at `wavelength`: 0 with `*result` set,
    // 1 outside the table (or no table), 2 no such column; `*result` is 100.0 unless 0.
    int32_t Interpolate(float wavelength, uint32_t column, float* result) const {
        return mSpectralResponse.Interpolate(wavelength, column, result);
    }

protected:
    TCountConvert() = default;

    bool mbLoaded = false;
    int32_t mMode = kModeNone;

private:
    std::array<char, kTableNameChars + 1> maTableName{};
    std::array<char, kDescriptionChars + 1> maDescription{};
    TQuantumEfficiencyTable mSpectralResponse;
    float mWavelength = kDefaultWavelength;
};

// The families' count sensitivity table: Speeds readout speed indices × 3 pre-amplifier gains ×
// 2 output amplifiers, all 0 after a reset. The head data fills it through ISensitivityTable.
template <int32_t Speeds>
class TCountConvertWithTable : public TCountConvert, public ISensitivityTable {
public:
    static constexpr int32_t kSpeedCount = Speeds;
    static constexpr int32_t kPreAmpGainCount = 3;
    static constexpr int32_t kAmplifierCount = 2;

    void Reset(const char* description) override {
        TCountConvert::Reset(description);
        maSensitivities.fill(0.0f);
    }

    int32_t GetSpeedCount() const override { return kSpeedCount; }
    int32_t GetPreAmpGainCount() const override { return kPreAmpGainCount; }
    int32_t GetAmplifierCount() const override { return kAmplifierCount; }
    TSensitivityShape GetSensitivityShape() const override {
        return {kSpeedCount, kPreAmpGainCount, kAmplifierCount};
    }

    int32_t SetSensitivity(float value, int32_t speed, int32_t gain, int32_t amplifier) override {
        if (!Holds(speed, gain, amplifier) || !(value >= 0.0f)) {
            return 1;
        }
        maSensitivities[Index(speed, gain, amplifier)] = value;
        return 0;
    }

    float GetSensitivity(int32_t speed, int32_t gain, int32_t amplifier) const override {
        return Holds(speed, gain, amplifier) ? maSensitivities[Index(speed, gain, amplifier)]
                                             : 0.0f;
    }

protected:
    TCountConvertWithTable() = default;

private:
    static constexpr bool Holds(int32_t speed, int32_t gain, int32_t amplifier) {
        return speed >= 0 && speed < kSpeedCount && gain >= 0 && gain < kPreAmpGainCount &&
               amplifier >= 0 && amplifier < kAmplifierCount;
    }
    static constexpr std::size_t Index(int32_t speed, int32_t gain, int32_t amplifier) {
        return static_cast<std::size_t>((speed * kPreAmpGainCount + gain) * kAmplifierCount +
                                        amplifier);
    }

    std::array<float, kSpeedCount * kPreAmpGainCount * kAmplifierCount> maSensitivities{};
};

// Every head but the Vexa Ultra and Kolm-L: 4 readout speed indices; the host converts.
class TGenericCountConvert final : public TCountConvertWithTable<4> {
public:
    TGenericCountConvert() = default;
};

// Vexa Ultra and Kolm-L heads: 8 readout speed indices, and the head converts itself. Its
// registers on head device 112 are written only when their value changed since the last
// successful write, except the control register, which every call writes.
class TVexaUltraCountConvert final : public TCountConvertWithTable<8> {
public:
    static constexpr uint8_t kHeadDevice = 112;
    static constexpr uint8_t kRegisterControl = 110;            // 1 byte
    static constexpr uint8_t kRegisterSensitivity = 113;        // float, little-endian
    static constexpr uint8_t kRegisterGain = 114;               // 16 bits, low byte first
    static constexpr uint8_t kRegisterQuantumEfficiency = 115;  // float, little-endian
    static constexpr uint8_t kControlFactorAboveOne = 0x80;
    static constexpr int32_t kMaxHeadGain = 0xFFFF;

    TVexaUltraCountConvert() = default;

    void Reset(const char* description) override;

    // Writes the control byte (0 for mode 0, else mode × 2 + 1 with bit 7 when the conversion
    // factor exceeds 1), then, in mode 1 or 2, the sensitivity, gain (clamped to 1..65535) and
    // quantum efficiency that changed, on the head's own bus. Returns 20002 or the first failed
    // write's code; nothing is written after a failure and what failed is written again next
    // time.
    uint32_t ApplyToHead(ICameraI2CEntryPoints& camera, float sensitivity, int32_t gain,
                         float quantumEfficiency) override;

private:
    uint8_t ControlByte(float sensitivity, int32_t gain, float quantumEfficiency) const;
    uint32_t WriteValues(ICameraI2CEntryPoints& camera, float sensitivity, int32_t gain,
                         float quantumEfficiency);

    float mLastSensitivity = 0.0f;
    float mLastQuantumEfficiency = 0.0f;
    int32_t miLastGain = -1;
};
