// The key groups of a head INI file, read into the head description one after the other in the
// loader's fixed order (THeadData::LoadHeadIni). A missing key yields its group's default, never
// an error; every value is stored into its field's width.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "head/HeadDescription.h"
#include "settings/HeadIniReader.h"

class TAcqData;

// `head` names the head section: the section named after the System key Head.
namespace HeadIniSections {

// What the System key Head names: the model split into its parts and the head section.
struct THeadModelName {
    std::string prefix;  // its first three characters
    std::string number;  // the rest of its first part
    std::string suffix;  // its second part
    std::string section;
};

inline constexpr char kDefaultHead[] = "QV753";

// Splits a Head value at "_" (leading underscores skipped, a run of them separating like one):
// the first part P, the second S (anything after a second separator dropped). The section is P,
// or P_S when S has two characters or more. A value whose first part is shorter than three
// characters (an empty one included) names no model and splits as kDefaultHead.
THeadModelName SplitHeadModel(std::string_view head);

// System/Head and the System identity texts; returns the head section's name.
std::string ReadIdentity(const THeadIniReader& file, THeadDescription& d);

// Sensor geometry, dark and overscan margins, temperature rate control, the gate table and the
// vertical speeds.
void ReadSensorGeometry(const THeadIniReader& file, const std::string& head, THeadDescription& d);

// AD channels with their pipeline, filter and pattern file names, the master pattern name,
// OffsetRangeAdjust, EPROMVersion and the pattern prefixes.
void ReadChannelsAndPatterns(const THeadIniReader& file, const std::string& head,
                             THeadDescription& d);

// Cooling type and the head's electronics and identity numbers.
void ReadElectronics(const THeadIniReader& file, const std::string& head, THeadDescription& d);

// Pre-amp multipliers, channel calibration tables, sensitivities, speed limits and parameters,
// EMFitTemp, BrixelWrites, the maker name, CrystalSpeed and the temperature offsets.
void ReadCalibrationTables(const THeadIniReader& file, const std::string& head,
                           THeadDescription& d);

// Family keys, the voltage-adjust strategy's keys, General10, the intensifier section,
// ColourChip, AFE, BaselineTempCalibration, the pre-amp state table, the count conversion's
// sensitivities and the available speeds. `acqData` gives the number of readout speeds and the
// count-conversion strategy; `productId` the strategies' keys.
void ReadFamilyKeys(const THeadIniReader& file, const std::string& head, THeadDescription& d,
                    const TAcqData& acqData, int32_t productId);

// The USBQuell section of the USB intensified heads (product ids 9 and 15); nothing for others.
void ReadIntensifierSection(const THeadIniReader& file, THeadDescription& d, int32_t productId);

// The sections of structure version 30 and later, by the EPROMVersion read before.
void ReadVersionedSections(const THeadIniReader& file, THeadDescription& d, int32_t productId);

}  // namespace HeadIniSections
