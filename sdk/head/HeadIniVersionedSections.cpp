// The head INI sections that later head structure versions added, from the camera configuration
// of version 30 to the noise suppression of version 42. A section the version (or the product)
// does not reach is not read, and its fields keep what they held.
#include <cstddef>
#include <iterator>
#include <string>
#include <vector>

#include "head/HeadIniSections.h"
#include "settings/HeadProducts.h"

namespace HeadIniSections {
namespace {

// Every key of these sections is a number in text, default "0", unless stated.
template <typename Element, std::size_t Count>
void ReadIndexed(const THeadIniReader& file, const char* section, const char* pattern,
                 Element (&table)[Count], int32_t first = 0, const char* defaultText = "0") {
    // Count is deduced from the array, so the loop covers the table whatever its size. `first`
    // shifts only the number in the key, not the table index, and the cast narrows each value to
    // the element's width.
    for (std::size_t i = 0; i < Count; ++i) {
        const int32_t number = first + static_cast<int32_t>(i);
        table[i] = static_cast<Element>(
            file.IntInText(section, IndexedKey(pattern, {number}), defaultText));
    }
}

// Keeps the low 16 bits of the number: "65535" is stored whole, 65536 would become 0 and -1 would
// become 65535.
uint16_t Word(const THeadIniReader& file, const char* section, const char* key,
              const char* defaultText = "0") {
    return static_cast<uint16_t>(file.IntInText(section, key, defaultText));
}

// Runs from version 30 on, with finer version steps inside. Below its step a field either takes a
// fixed value, as the fan speeds do, or is left as it was, as AdditionalDataEnabled is; keep the
// two kinds apart when adding a key.
void ReadCameraConfiguration(const THeadIniReader& file, THeadDescription& d, int32_t version,
                             int32_t productId) {
    constexpr char kGeneral16[] = "General16";
    const std::string interfaceType = file.Value(kGeneral16, "InterfaceType", "");
    // front() needs a non-empty string, so an absent or empty value is stored as NUL.
    d.InterfaceType = interfaceType.empty() ? '\0' : interfaceType.front();
    // Four characters in the structure; the INI key keeps three.
    file.Text(kGeneral16, "CameraHeadConfiguration", "", d.CameraHeadConfiguration, 4);
    d.TemperatureNumDecimalPoints =
        static_cast<uint8_t>(file.Int(kGeneral16, "TemperatureNumDecimalPoints", 255));
    d.TempDACGetM = file.FloatInText(kGeneral16, "TempDACGetM", "0");
    d.TempDACGetC = file.FloatInText(kGeneral16, "TempDACGetC", "0");
    d.TempDACSetM = file.FloatInText(kGeneral16, "TempDACSetM", "0");
    d.TempDACSetC = file.FloatInText(kGeneral16, "TempDACSetC", "0");
    // These keys count from 1: Column1Correction goes to ColumnCorrection[0].
    ReadIndexed(file, kGeneral16, "Column%dCorrection", d.ColumnCorrection, 1);
    d.ColumnCorrectionEnabled = Word(file, kGeneral16, "ColumnCorrectionEnabled");
    d.TopoutValueEM = Word(file, kGeneral16, "TopoutValueEM", "65535");
    d.TopoutValueConventional = Word(file, kGeneral16, "TopoutValueConventional", "65535");
    if (version >= 32) {
        d.AdditionalDataEnabled = Word(file, kGeneral16, "AdditionalDataEnabled");
    }
    if (version >= 33) {
        d.TemperatureCircuitVersion = Word(file, kGeneral16, "TemperatureCircuitVersion");
    }
    // Below version 36 the interval is copied from CrystalSpeed, so ReadCalibrationTables, which
    // fills that field, has to run before this.
    d.MetadataTickInterval =
        version >= 36 ? file.FloatInText(kGeneral16, "MetadataTickInterval", "25") : d.CrystalSpeed;
    // Set before the version test so that an older structure does not inherit fan speeds from an
    // earlier load. The values equal the key defaults below, so an old version and a missing key
    // give the same result; change both together.
    d.FanSpeedLow = 140;
    d.FanSpeedHigh = 68;
    if (version >= 37) {
        d.FanSpeedLow = static_cast<uint8_t>(file.IntInText(kGeneral16, "FanSpeedLow", "140"));
        d.FanSpeedHigh = static_cast<uint8_t>(file.IntInText(kGeneral16, "FanSpeedHigh", "68"));
    }
    d.PortsAvailablePerSensorHalf = 2;
    d.PortsDirection = 2;
    // The keys are consulted for this one product from version 38 on; for the rest both fields
    // stay at the 2 set above, even if the file holds the keys.
    if (productId == HeadProducts::kKolmXL && version >= 38) {
        d.PortsAvailablePerSensorHalf =
            static_cast<uint8_t>(file.IntInText(kGeneral16, "PortsAvailablePerSensorHalf", "2"));
        d.PortsDirection = static_cast<uint8_t>(file.IntInText(kGeneral16, "PortsDirection", "2"));
    }
    d.SensorHighCapacityConfig = 3;
    // The two products gained the key at different versions: at version 40 a kKolmXL head reads
    // it, while a kKolmL head keeps 3.
    if ((productId == HeadProducts::kKolmXL && version >= 39) ||
        (productId == HeadProducts::kKolmL && version >= 42)) {
        d.SensorHighCapacityConfig =
            static_cast<uint8_t>(file.IntInText(kGeneral16, "SensorHighCapacityConfig", "3"));
    }

    ReadIndexed(file, "General17", "XCDSSamples[%d]", d.XCDSSamples);
    ReadIndexed(file, "General17", "XDigitalPAGDivider[%d]", d.XDigitalPAGDivider);
    // Not done through ReadIndexed, because these values are read with Int and a numeric default
    // of 255 instead of as a number in text.
    for (int32_t i = 0; i < static_cast<int32_t>(std::size(d.XCDSControl)); ++i) {
        d.XCDSControl[i] =
            static_cast<uint8_t>(file.Int("General17", IndexedKey("XCDSControl[%d]", {i}), 255));
    }
    ReadIndexed(file, "General18", "XDigitalPAGOffset[%d]", d.XDigitalPAGOffset);
    ReadIndexed(file, "General18", "XDigitalBinPAGOffset[%d]", d.XDigitalBinPAGOffset);
    ReadIndexed(file, "General19", "AnaloguePreAmpSetting[%d]", d.AnaloguePreAmpSetting);
}

void ReadHighCapacityPAGOffsets(const THeadIniReader& file, THeadDescription& d) {
    ReadIndexed(file, "HighCapacityPAGOffset", "Standard[%d]", d.Standard);
    ReadIndexed(file, "HighCapacityPAGOffset", "Bin[%d]", d.Bin);
}

void ReadDynamicCDSOffsets(const THeadIniReader& file, THeadDescription& d) {
    constexpr char kSection[] = "DynamicCDSOffset";
    ReadIndexed(file, kSection, "XDigitalPAGDynamicOffsetMin[%d]", d.XDigitalPAGDynamicOffsetMin);
    ReadIndexed(file, kSection, "XDigitalPAGDynamicOffsetMax[%d]", d.XDigitalPAGDynamicOffsetMax);
    ReadIndexed(file, kSection, "XDigitalPAGDynamicOffsetRange[%d]",
                d.XDigitalPAGDynamicOffsetRange);
    // The flag does not gate the tables: they are read above even when it is 0, unlike those of
    // ReadPotsVoltages.
    d.DynamicCDSOffsetEnabled = Word(file, kSection, "DynamicCDSOffsetEnabled");
}

// A table [amplifier][speed][pre-amp gain][entry] whose keys carry the four numbers from 0;
// `convert` turns the value text into the entry.
template <typename Element, std::size_t A, std::size_t S, std::size_t P, std::size_t K,
          typename Convert>
void ReadAmplifierSpeedGainTable(const THeadIniReader& file, const char* section,
                                 const char* pattern, Element (&table)[A][S][P][K],
                                 Convert convert) {
    // The extents come from the array type, so keys and table cannot drift apart. Each index is
    // also the number in the key: table[1][3][2][0] with the register pattern reads
    // "Amp1Speed3PAG2Register0".
    for (std::size_t a = 0; a < A; ++a) {
        for (std::size_t s = 0; s < S; ++s) {
            for (std::size_t p = 0; p < P; ++p) {
                for (std::size_t k = 0; k < K; ++k) {
                    const std::string key =
                        IndexedKey(pattern, {static_cast<int32_t>(a), static_cast<int32_t>(s),
                                             static_cast<int32_t>(p), static_cast<int32_t>(k)});
                    // convert is applied before the cast to Element, so it decides how a negative
                    // number widens: through unsignedBits, -1 becomes 4294967295.
                    table[a][s][p][k] =
                        static_cast<Element>(convert(file.IntInText(section, key, "0")));
                }
            }
        }
    }
}

void ReadTimingChipAndClockVoltages(const THeadIniReader& file, THeadDescription& d) {
    const auto same = [](int32_t value) { return value; };
    // The register values are unsigned 32-bit numbers: their bits are kept whole.
    const auto unsignedBits = [](int32_t value) { return static_cast<uint32_t>(value); };
    ReadAmplifierSpeedGainTable(file, "TimingChipShortenConfig", "Amp%dSpeed%dPAG%dShortenConfig%d",
                                d.TimingChipShortenConfig, same);
    ReadAmplifierSpeedGainTable(file, "TimingChipRegister", "Amp%dSpeed%dPAG%dRegister%d",
                                d.TimingChipRegister, unsignedBits);
    d.TimingChipEnabled = Word(file, "TimingChipRegister", "TimingChipEnabled");
    ReadAmplifierSpeedGainTable(file, "R2HVConfig", "Amp%dSpeed%dPAG%dConfig%d", d.R2HVConfig,
                                same);
    d.R2HVEnabled = Word(file, "R2HVConfig", "R2HVEnabled");
    // This table has no pre-amp gain dimension, so its keys carry three numbers and the four-index
    // helper does not fit. The bounds are written out and must follow the extents of
    // PreHClockConfig; the last key is "Amp1Speed7Config11".
    for (int32_t a = 0; a < 2; ++a) {
        for (int32_t s = 0; s < 8; ++s) {
            for (int32_t k = 0; k < 12; ++k) {
                d.PreHClockConfig[a][s][k] = static_cast<uint16_t>(file.IntInText(
                    "PreHClockConfig", IndexedKey("Amp%dSpeed%dConfig%d", {a, s, k}), "0"));
            }
        }
    }
    d.PreHClockEnabled = Word(file, "PreHClockConfig", "PreHClockEnabled");
}

void ReadClockConfigs(const THeadIniReader& file, THeadDescription& d) {
    ReadIndexed(file, "ClockConfigs", "VClockConfig%d", d.VClockConfig);
    ReadIndexed(file, "ClockConfigs", "HClockConfig%d", d.HClockConfig);
    d.ClockConfigsEnabled = Word(file, "ClockConfigs", "ClockConfigsEnabled");
}

// Sixteen triples of bytes from "%hhu, %hhu, %hhu" values; a short triple keeps the rest.
void ReadVoltageTriples(const THeadIniReader& file, const char* pattern,
                        uint8_t (&triples)[16][3]) {
    for (int32_t n = 0; n < 16; ++n) {
        const std::vector<int32_t> values =
            file.IntPattern("PotsVoltages", IndexedKey(pattern, {n}), "0, 0, 0", 3);
        // The loop runs over what IntPattern returned, so the count of 3 passed to it has to match
        // the width of a triple.
        for (std::size_t i = 0; i < values.size(); ++i) {
            triples[n][i] = static_cast<uint8_t>(values[i]);
        }
    }
}

void ReadPotsVoltages(const THeadIniReader& file, THeadDescription& d) {
    // Any positive number counts as enabled and is stored as 1; zero and negative numbers store 0.
    // When disabled, the two voltage tables are not read and keep their contents.
    const bool enabled = file.IntInText("PotsVoltages", "Enabled", "0") > 0;
    d.PotsVoltagesEnabled = enabled ? 1 : 0;
    if (!enabled) {
        return;
    }
    ReadVoltageTriples(file, "HighSensitivity%d", d.HighSensitivity);
    ReadVoltageTriples(file, "HighCapacity%d", d.HighCapacity);
}

void ReadLowFrequencyNoiseSuppression(const THeadIniReader& file, THeadDescription& d) {
    uint32_t mask = 0;
    for (int32_t i = 0; i < 8; ++i) {
        const auto enabled = static_cast<uint32_t>(
            file.IntInText("LowFreqNoiseSuppression", IndexedKey("Enabled%d", {i}), "1"));
        // Enabled0 to Enabled7 become bits 0 to 7. Only the lowest bit of each value counts, so 2
        // is off and 3 is on. Missing keys default to 1, so an absent section gives 255; with only
        // Enabled0 and Enabled3 at 0 the mask is 255 - 1 - 8 = 246.
        mask += (enabled & 1u) << i;
    }
    d.LowFreqNoiseSuppression = static_cast<uint8_t>(mask);
}

}  // namespace

void ReadVersionedSections(const THeadIniReader& file, THeadDescription& d, int32_t productId) {
    // Taken from the record, not from the file, so ReadChannelsAndPatterns must have stored this
    // head's EPROMVersion first; otherwise the choice below follows a stale version.
    const int32_t version = d.EPROMVersion;
    // The steps are cumulative and tested independently, not as alternatives: version 36 reads the
    // camera configuration, the dynamic CDS offsets and the timing and clock voltages, but not the
    // clock configs that start at 40.
    if (version >= 30) {
        ReadCameraConfiguration(file, d, version, productId);
    }
    // The one section here that depends on the product as well as the version; a kKolmL head at
    // version 42 still skips it.
    if (productId == HeadProducts::kKolmL && version >= 43) {
        ReadHighCapacityPAGOffsets(file, d);
    }
    if (version >= 34) {
        ReadDynamicCDSOffsets(file, d);
    }
    if (version >= 35) {
        ReadTimingChipAndClockVoltages(file, d);
    }
    if (version >= 40) {
        ReadClockConfigs(file, d);
    }
    if (version >= 41) {
        ReadPotsVoltages(file, d);
    }
    if (version >= 42) {
        ReadLowFrequencyNoiseSuppression(file, d);
    }
}

}  // namespace HeadIniSections
