// The head section's cooling type and the plain numbers of the head's electronics (revisions,
// shutter, fan, baseline and clamp levels, compensation timing, bias voltages, gain limits) and
// of its identity as a model.
#include <array>
#include <string_view>

#include "head/HeadIniSections.h"

namespace HeadIniSections {
namespace {

// The cooling texts by their index in Cooling; compared exactly, letter case included.
constexpr std::array<std::string_view, 6> kCoolingTypes{"Single",  "Three", "Vacuum",
                                                        "Unknown", "Four",  "Unlimited"};
// Must stay the index of "Vacuum" in kCoolingTypes, because text that matches no entry falls back
// to it.
constexpr int32_t kVacuumCooling = 2;

// The position found is the number stored in Cooling, so reordering the table would change what
// stored values mean. "Four" gives 4, while "four" matches nothing and gives 2.
int32_t CoolingIndex(std::string_view text) {
    for (std::size_t i = 0; i < kCoolingTypes.size(); ++i) {
        if (kCoolingTypes[i] == text) {
            return static_cast<int32_t>(i);
        }
    }
    return kVacuumCooling;
}

}  // namespace

// Each missing key overwrites its field with the fallback given here, and some fallbacks differ
// from the member initialisers. Calling this on a fresh description therefore does not leave all
// its defaults in place.
void ReadElectronics(const THeadIniReader& file, const std::string& head, THeadDescription& d) {
    d.Cooling = CoolingIndex(file.Value(head, "Cooling", "Vacuum"));

    // The casts to uint8_t keep the low 8 bits without a range check: 256 is stored as 0 and -1 as
    // 255.
    d.EngineVersion = static_cast<uint8_t>(file.Int(head, "EngineVersion", 0));
    d.EngineRevision = static_cast<uint8_t>(file.Int(head, "EngineRevision", 0));
    d.HeadType = file.Int(head, "HeadType", 8);
    // A section without this key gets 43, where a fresh description holds 0.
    d.DDGAddress = file.Int(head, "DDGAddress", 43);
    d.InternalShutter = file.Int(head, "InternalShutter", 0);
    d.InternalFan = file.Int(head, "InternalFan", 1);
    d.Fortify = file.Int(head, "Fortify", 0);
    d.BaselineCorrection = file.Int(head, "BaselineCorrection", 128);
    // The fallback is one output, against two in a fresh description.
    d.NoSensorOutputs = static_cast<uint8_t>(file.Int(head, "NoSensorOutputs", 1));
    // Without their keys the four compensation values drop to 0, replacing the initial delays of
    // 200 and widths of 220.
    d.CompensationRiseDelay = static_cast<uint8_t>(file.Int(head, "CompensationRiseDelay", 0));
    d.CompensationRiseWidth = static_cast<uint8_t>(file.Int(head, "CompensationRiseWidth", 0));
    d.CompensationFallDelay = static_cast<uint8_t>(file.Int(head, "CompensationFallDelay", 0));
    d.CompensationFallWidth = static_cast<uint8_t>(file.Int(head, "CompensationFallWidth", 0));
    d.Baseline = file.Int(head, "Baseline", 1000);
    d.BaselineClampLevel = file.Int(head, "BaselineClampLevel", 1000);
    d.MinSoftwareVersion = file.Int(head, "MinSoftwareVersion", 0x024A0000);
    d.AssemblyRevision = static_cast<uint8_t>(file.Int(head, "AssemblyRevision", 1));
    d.MapRevision = static_cast<uint8_t>(file.Int(head, "MapRevision", 1));
    // These fields are 16 bits wide, so a value above 65535 wraps: 65537 is stored as 1.
    d.amp_rst_v = static_cast<uint16_t>(file.Int(head, "amp_rst_v", 0));
    d.cds_bias_v = static_cast<uint16_t>(file.Int(head, "cds_bias_v", 0));
    d.r2hv_dr_v = static_cast<uint16_t>(file.Int(head, "r2hv_dr_v", 0));
    d.TempCal = static_cast<uint16_t>(file.Int(head, "TempCal", 0));
    d.MaxGain = static_cast<uint16_t>(file.Int(head, "MaxGain", 255));
    d.GainDAC = static_cast<uint8_t>(file.Int(head, "GainDAC", 8));
    d.ext_cds_cap = static_cast<uint8_t>(file.Int(head, "ext_cds_cap", 0));
    d.byModelTypeMajor = static_cast<uint8_t>(file.Int(head, "byModelTypeMajor", 0));
    d.byModelTypeMinor = static_cast<uint8_t>(file.Int(head, "byModelTypeMinor", 0));
    d.byModelTypeRevision = static_cast<uint8_t>(file.Int(head, "byModelTypeRevision", 0));
    // The record keeps room for the structure's 30 characters; the INI key keeps 29.
    file.Text(head, "szCameraFriendlyName", "", d.szCameraFriendlyName, 30);
    // Kept as a full 32-bit integer, with no narrowing as for the byte fields.
    d.nSerialNumber = file.Int(head, "nSerialNumber", 0);
    d.CCDManufacturer = static_cast<uint8_t>(file.Int(head, "CCDManufacturer", 0));
}

}  // namespace HeadIniSections
