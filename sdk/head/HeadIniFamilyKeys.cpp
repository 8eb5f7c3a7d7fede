// The head INI keys of one head family (the Brenta values), the keys of the voltage-adjust and
// count-conversion strategies, the General10, ColourChip and AFE sections, the pre-amp state
// table and the available speeds.
#include <algorithm>

#include "head/HeadIniSections.h"
#include "settings/AcqData.h"
#include "settings/CCDVoltageAdjust.h"
#include "settings/CountConvert.h"

namespace HeadIniSections {
namespace {

constexpr char kGeneral10[] = "General10";

// The head's voltage-adjust strategy, when it has one, reads its own keys of the head section.
void ReadVoltageAdjust(const THeadIniReader& file, const std::string& head, THeadDescription& d) {
    if (d.VoltageAdjust) {
        d.VoltageAdjust->LoadFromIni(head.c_str(), file.Path().c_str());
    }
}

// The count-conversion strategy, when it holds a sensitivity table, reads Sensitivity<i><j><k>
// (numbered from 1) for every entry of its shape.
void ReadSensitivities(const THeadIniReader& file, const std::string& head,
                       const TAcqData& acqData) {
    if (TCountConvert* const countConvert = acqData.GetCountConvert()) {
        countConvert->ReadSensitivitiesFromIni(head.c_str(), file.Path().c_str());
    }
}

void ReadBrentaKeys(const THeadIniReader& file, const std::string& head, THeadDescription& d,
                    const TAcqData& acqData) {
    d.BrentaHCGLow = static_cast<uint8_t>(file.IntInText(head, "BrentaHCGLow", "0"));
    d.BrentaHCGHigh = static_cast<uint8_t>(file.IntInText(head, "BrentaHCGHigh", "0"));
    d.BrentaRegisterBits = static_cast<uint8_t>(file.IntInText(head, "BrentaRegisterBits", "0"));
    // One offset per readout speed, but only as many as the record has room for.
    const int32_t offsets =
        std::min<int32_t>(acqData.number_readout_speeds, std::size(d.BrentaReferenceOffset));
    for (int32_t i = 0; i < offsets; ++i) {
        d.BrentaReferenceOffset[i] = static_cast<uint8_t>(
            file.IntInText(head, IndexedKey("BrentaReferenceOffset%d", {i}), "0"));
    }
    for (int32_t i = 0; i < static_cast<int32_t>(std::size(d.BrentaVoltages)); ++i) {
        d.BrentaVoltages[i] =
            static_cast<uint8_t>(file.IntInText(head, IndexedKey("BrentaVoltages%d", {i}), "0"));
    }
    for (int32_t i = 0; i < 4; ++i) {
        d.BrentaCDSSamples[i] =
            static_cast<uint8_t>(file.IntInText(head, IndexedKey("BrentaCDSSamples%d", {i}), "0"));
    }
    for (int32_t i = 0; i < 4; ++i) {
        // The low 8 bits, sign-extended.
        d.BrentaCDSSamples16[i] = static_cast<int8_t>(
            file.IntInText(head, IndexedKey("BrentaCDSSamples16_%d", {i}), "0"));
    }
}

void ReadGeneral10(const THeadIniReader& file, THeadDescription& d) {
    for (int32_t i = 0; i < 4; ++i) {
        d.CDSSamples[i] = static_cast<uint16_t>(
            file.IntInText(kGeneral10, IndexedKey("CDSSamples[%d]", {i}), "0"));
    }
    for (int32_t i = 0; i < 16; ++i) {
        d.DigitalPAGDivider[i] = static_cast<uint16_t>(
            file.IntInText(kGeneral10, IndexedKey("DigitalPAGDivider[%d]", {i}), "0"));
    }
    for (int32_t i = 0; i < 16; ++i) {
        d.DigitalPAGOffset[i] = static_cast<uint8_t>(
            file.IntInText(kGeneral10, IndexedKey("DigitalPAGOffset[%d]", {i}), "0"));
    }
    for (int32_t i = 0; i < 16; ++i) {
        d.DigitalBinPAGOffset[i] = static_cast<uint8_t>(
            file.IntInText(kGeneral10, IndexedKey("DigitalBinPAGOffset[%d]", {i}), "0"));
    }
    d.MinTemp = static_cast<int16_t>(file.IntInText(kGeneral10, "MinTemp", "-60"));
    d.MaxTemp = static_cast<int16_t>(file.IntInText(kGeneral10, "MaxTemp", "-20"));
    // The record keeps room for the structure's 16 characters; the INI keys keep 15.
    file.Text(kGeneral10, "STALot", "", d.STALot, 16);
    file.Text(kGeneral10, "STAWafer", "", d.STAWafer, 16);
    file.Text(kGeneral10, "STAPosition", "", d.STAPosition, 16);
}

void ReadColourChipAndFrontEnd(const THeadIniReader& file, THeadDescription& d) {
    d.DeltaX = static_cast<uint8_t>(file.IntInText("ColourChip", "DeltaX", "0"));
    d.DeltaY = static_cast<uint8_t>(file.IntInText("ColourChip", "DeltaY", "0"));
    d.Options = static_cast<uint8_t>(file.IntInText("AFE", "Options", "14"));
    d.AutoEMGainLevel = static_cast<uint16_t>(file.IntInText("AFE", "AutoEMGainLevel", "0"));
    d.AutoEMGainWindow = static_cast<uint16_t>(file.IntInText("AFE", "AutoEMGainWindow", "1000"));
    d.AutoEMGainControl = static_cast<uint8_t>(file.IntInText("AFE", "AutoEMGainControl", "128"));
}

// Speed<s>PAG<p>State1 into [s-1][p-1][0] and State0 into [s-1][p-1][1].
void ReadSpeedPAGStates(const THeadIniReader& file, const std::string& head, THeadDescription& d) {
    for (int32_t s = 1; s <= 4; ++s) {
        for (int32_t p = 1; p <= 3; ++p) {
            d.SpeedPAGState[s - 1][p - 1][0] =
                file.FloatInText(head, IndexedKey("Speed%dPAG%dState%d", {s, p, 1}), "0");
            d.SpeedPAGState[s - 1][p - 1][1] =
                file.FloatInText(head, IndexedKey("Speed%dPAG%dState%d", {s, p, 0}), "0");
        }
    }
}

}  // namespace

void ReadFamilyKeys(const THeadIniReader& file, const std::string& head, THeadDescription& d,
                    const TAcqData& acqData, int32_t productId) {
    ReadBrentaKeys(file, head, d, acqData);
    ReadVoltageAdjust(file, head, d);
    ReadGeneral10(file, d);
    ReadIntensifierSection(file, d, productId);
    ReadColourChipAndFrontEnd(file, d);
    d.BaselineTempCalibration = file.FloatInText(head, "BaselineTempCalibration", "0");
    ReadSpeedPAGStates(file, head, d);
    ReadSensitivities(file, head, acqData);
    for (int32_t n = 1; n <= 16; ++n) {
        d.AvailableSpeed[n - 1] =
            static_cast<uint8_t>(file.IntInText(head, IndexedKey("AvailableSpeed%d", {n}), "1"));
    }
}

}  // namespace HeadIniSections
