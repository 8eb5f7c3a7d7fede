// The head section's pre-amp multipliers and channel calibration tables (one pre-amp gain in the
// two-index key form, three in the three-index form), sensitivities, speed limits, the EM gain
// fit per speed, the calibration write counter, the crystal speed and the temperature offsets.
#include <string>
#include <vector>

#include "head/HeadIniSections.h"
#include "settings/HeadIniNumbers.h"
#include "util/SafeString.h"

namespace HeadIniSections {
namespace {

// Loads the calibration part of a head description from one section of a head INI file,
// overwriting what the description held. The pre-amp multipliers are read first, because whether
// they are equal decides which key form the channel tables are read in. Both forms build their
// keys from indices that start at 1 and store into arrays that start at 0. A missing key stores
// the fallback given at the call, not the constructor's default, so a channel entry looked up
// without success becomes -1 rather than 1000. Entries that the chosen form does not look up keep
// their earlier value.
constexpr int32_t kMissingCalibration = -1;
constexpr char kMaker[] = "Orvel";
constexpr int32_t kSpeedParRows = 16;
// SpeedPar has five columns; the fifth is not read here and keeps the constructor's -1.
constexpr int32_t kSpeedParColumnsRead = 4;

// The calibration keys of the head section: integers, -1 when missing (the 16-bit tables keep
// the low 16 bits).
struct TCalibrationTables {
    // Both members are references, so the object must not outlive the reader and the section name
    // it was built from.
    const THeadIniReader& file;
    const std::string& head;

    // The numbers fill the pattern in order: "ChMin%d%d%d" with 1, 2, 3 asks for ChMin123.
    int32_t Read(const std::string& pattern, std::initializer_list<int32_t> numbers) const {
        return file.Int(head, IndexedKey(pattern, numbers), kMissingCalibration);
    }
};

// g = 3: every gain, channel and entry 1 to 8, the ADC2 tables included; the front-end tables
// for the first two gains and entries 1 to 4.
void ReadThreeIndexForm(const TCalibrationTables& keys, THeadDescription& d) {
    for (int32_t a = 1; a <= THeadDescription::kPreAmpGains; ++a) {
        for (int32_t b = 1; b <= THeadDescription::kChannels; ++b) {
            for (int32_t c = 1; c <= THeadDescription::kSpeeds; ++c) {
                // The list is named because its backing array lives as long as n does, which lets
                // each Read below take it by value.
                const std::initializer_list<int32_t> n{a, b, c};
                const int g = a - 1;
                const int ch = b - 1;
                const int e = c - 1;
                d.ChNormal[g][ch][e] = keys.Read("ChNormal%d%d%d", n);
                d.ChMin[g][ch][e] = keys.Read("ChMin%d%d%d", n);
                d.ChMax[g][ch][e] = keys.Read("ChMax%d%d%d", n);
                d.ChRange[g][ch][e] = keys.Read("ChRange%d%d%d", n);
                d.ChHROffset[g][ch][e] = static_cast<int16_t>(keys.Read("ChHROffset%d%d%d", n));
                d.ChHRRange[g][ch][e] = static_cast<int16_t>(keys.Read("ChHRRange%d%d%d", n));
                d.ChNormalADC2[g][ch][e] = keys.Read("ChNormalADC2%d%d%d", n);
                d.ChMinADC2[g][ch][e] = keys.Read("ChMinADC2%d%d%d", n);
                d.ChMaxADC2[g][ch][e] = keys.Read("ChMaxADC2%d%d%d", n);
                d.ChHROffsetADC2[g][ch][e] =
                    static_cast<int16_t>(keys.Read("ChHROffsetADC2%d%d%d", n));
                // The front-end tables are sized [2][4][4], so this test keeps g at most 1 and e
                // at most 3; without it the third gain or entries 5 to 8 would be written out of
                // bounds.
                if (a <= 2 && c <= 4) {
                    d.ChVGA[g][ch][e] = static_cast<int16_t>(keys.Read("ChVGA%d%d%d", n));
                    d.ChPxGA[g][ch][e] = static_cast<int16_t>(keys.Read("ChPxGA%d%d%d", n));
                    d.ChClamp[g][ch][e] = static_cast<int16_t>(keys.Read("ChClamp%d%d%d", n));
                }
            }
        }
    }
}

// g = 1: the first gain only, channels and entries 1 to 4, no ADC2 tables.
void ReadTwoIndexForm(const TCalibrationTables& keys, THeadDescription& d) {
    // ChNormal23 lands in ChNormal[0][1][2]. The other two gains and entries 5 to 8 are left
    // untouched.
    for (int32_t b = 1; b <= THeadDescription::kChannels; ++b) {
        for (int32_t c = 1; c <= 4; ++c) {
            const std::initializer_list<int32_t> n{b, c};
            const int ch = b - 1;
            const int e = c - 1;
            d.ChNormal[0][ch][e] = keys.Read("ChNormal%d%d", n);
            d.ChMin[0][ch][e] = keys.Read("ChMin%d%d", n);
            d.ChMax[0][ch][e] = keys.Read("ChMax%d%d", n);
            d.ChRange[0][ch][e] = keys.Read("ChRange%d%d", n);
            d.ChHROffset[0][ch][e] = static_cast<int16_t>(keys.Read("ChHROffset%d%d", n));
            d.ChHRRange[0][ch][e] = static_cast<int16_t>(keys.Read("ChHRRange%d%d", n));
            d.ChVGA[0][ch][e] = static_cast<int16_t>(keys.Read("ChVGA%d%d", n));
            d.ChPxGA[0][ch][e] = static_cast<int16_t>(keys.Read("ChPxGA%d%d", n));
            d.ChClamp[0][ch][e] = static_cast<int16_t>(keys.Read("ChClamp%d%d", n));
        }
    }
}

}  // namespace

void ReadCalibrationTables(const THeadIniReader& file, const std::string& head,
                           THeadDescription& d) {
    const std::vector<float> multipliers = file.FloatPattern(head, "PreAmpMult", "1,1,1", 3);
    // The fourth element of PreAmpMult has no value in the default list and keeps its own when
    // three multipliers come back.
    for (std::size_t i = 0; i < multipliers.size(); ++i) {
        d.PreAmpMult[i] = multipliers[i];
    }
    // Exact comparison is enough, as equal texts give equal floats. A missing key yields 1,1,1 and
    // so the two-index form, and 2,2,2 does the same, while 1,2,4 selects the three-index form.
    const bool oneGain = d.PreAmpMult[0] == d.PreAmpMult[1] && d.PreAmpMult[1] == d.PreAmpMult[2];
    const TCalibrationTables keys{file, head};
    if (oneGain) {
        ReadTwoIndexForm(keys, d);
    } else {
        ReadThreeIndexForm(keys, d);
    }

    for (int32_t n = 1; n <= 4; ++n) {
        d.ChHRSensitivity[n - 1] =
            file.FloatInText(head, IndexedKey("ChHRSensitivity%d", {n}), "2");
        d.ChLSSensitivity[n - 1] =
            file.FloatInText(head, IndexedKey("ChLSSensitivity%d", {n}), "15");
    }
    // Without these keys the limits become 20 MHz, not the 11, 3.4 and 11 of the member
    // initialisers.
    d.MaxLSSpeed = file.FloatInText(head, "MaxLSSpeed", "20");
    d.MaxHRSpeed = file.FloatInText(head, "MaxHRSpeed", "20");
    d.MaxHSSpeed = file.FloatInText(head, "MaxHSSpeed", "20");

    // Speed3Par2 goes to SpeedPar[2][1]; a missing parameter becomes -1, the same mark for no fit
    // that the constructor sets.
    for (int32_t s = 1; s <= kSpeedParRows; ++s) {
        for (int32_t p = 1; p <= kSpeedParColumnsRead; ++p) {
            d.SpeedPar[s - 1][p - 1] =
                file.FloatInText(head, IndexedKey("Speed%dPar%d", {s, p}), "-1");
        }
    }
    d.EMFitTemp = static_cast<int8_t>(file.IntInText(head, "EMFitTemp", "-50"));

    // The counter is one hexadecimal number split low byte first: 0x1234 gives 0x34 in element 0
    // and 0x12 in element 1.
    const auto writes = static_cast<uint32_t>(
        HeadIniNumbers::LeadingHexNumber(file.Value(head, "BrixelWrites", "0000")));
    d.BrixelWrites[0] = static_cast<uint8_t>(writes & 0xFF);
    d.BrixelWrites[1] = static_cast<uint8_t>((writes >> 8) & 0xFF);

    // The maker is a constant, not an INI key, so it replaces whatever the field held.
    SafeStrCpy(d.Manufacturer, kMaker);
    d.CrystalSpeed = file.FloatInText(head, "CrystalSpeed", "25");
    // These two keys are numbered from 0, unlike the other indexed keys read here, so the index
    // needs no shift.
    for (int32_t i = 0; i < 2; ++i) {
        d.TemperatureOffset[i] =
            static_cast<int8_t>(file.IntInText(head, IndexedKey("TemperatureOffset%d", {i}), "0"));
    }
}

}  // namespace HeadIniSections
