// The structure section's keys, each bound to the record field it fills, and the parsing of
// readable values into the fields' own types with their ranges checked.
#include "sim/head/HeadStructureFields.h"

#include <strings.h>

#include <array>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "head/SpeedRegisterRecords.h"
#include "settings/AcqData.h"

namespace OrvelSim {
namespace {

using Items = std::vector<std::string>;

// Every problem with a value or key leaves through here as std::invalid_argument. It does not
// return, so the code after a failed check can rely on that check having passed.
[[noreturn]] void Refuse(const std::string& problem) {
    throw std::invalid_argument(problem);
}

// Strips spaces and tabs at both ends only; blanks inside a text value stay. " a b " becomes "a
// b".
std::string Trimmed(std::string_view text) {
    const auto first = text.find_first_not_of(" \t");
    // A blank item has no first character to keep, and substr with npos as its start would throw
    // std::out_of_range, so it becomes an empty string here.
    if (first == std::string_view::npos) {
        return {};
    }
    const auto last = text.find_last_not_of(" \t");
    return std::string(text.substr(first, last - first + 1));
}

// Splits at commas and trims each part, so a text value cannot itself contain a comma. An empty
// part between commas is kept as an empty item: "1,,3" gives three items, and a numeric field then
// refuses the middle one. A single trailing comma adds no item, as getline finds nothing after it.
Items SplitItems(const std::string& text) {
    Items items;
    std::stringstream stream(text);
    std::string item;
    while (std::getline(stream, item, ',')) {
        items.push_back(Trimmed(item));
    }
    // getline yields nothing for an empty value. One empty item stands in for it, so the setters
    // have at least one item: a text field is cleared by it, while a numeric or bool field refuses
    // it.
    if (items.empty()) {
        items.emplace_back();
    }
    return items;
}

// Texts (char arrays) are leaves; every other array is walked element by element.
template <class T>
constexpr bool kIsText = std::is_array_v<T>&& std::is_same_v<std::remove_extent_t<T>, char>;

// Multiplies the extents down to the leaves at compile time. A float[3][2][4] counts 24, but a
// char[4][8] counts 4, because each char[8] is one text.
template <class T>
constexpr std::size_t LeafCount() {
    if constexpr (kIsText<T> || !std::is_array_v<T>) {
        return 1;
    } else {
        return std::extent_v<T> * LeafCount<std::remove_extent_t<T>>();
    }
}

// Recurses through the array dimensions in memory order, so a [2][3] table is visited as [0][0],
// [0][1], [0][2], [1][0] and so on. The visitor is passed by reference so that one running
// position is shared by all levels of the recursion.
template <class T, class Visit>
void ForEachLeaf(T& field, Visit& visit) {
    if constexpr (kIsText<T> || !std::is_array_v<T>) {
        visit(field);
    } else {
        for (auto& element : field) {
            ForEachLeaf(element, visit);
        }
    }
}

// Turns one item into the leaf's own type. Each branch checks the item before it writes, so a
// refused item leaves its leaf unchanged. The bool branch must stand before the integer one, since
// bool is an integral type too.
template <class T>
void ParseLeaf(T& leaf, const std::string& item) {
    if constexpr (kIsText<T>) {
        // One byte is held back for the terminating NUL: a char[8] takes at most seven characters.
        constexpr std::size_t limit = std::extent_v<T> - 1;
        if (item.size() > limit) {
            Refuse("\"" + item + "\" is longer than " + std::to_string(limit) + " characters");
        }
        // Clearing the whole array first removes the tail of a longer earlier text and leaves the
        // NUL after the new one.
        std::memset(leaf, 0, sizeof(leaf));
        std::memcpy(leaf, item.data(), item.size());
    } else if constexpr (std::is_same_v<T, bool>) {
        if (item != "0" && item != "1") {
            Refuse("expected 0 or 1, found \"" + item + "\"");
        }
        leaf = item == "1";
    } else if constexpr (std::is_floating_point_v<T>) {
        char* end = nullptr;
        const double value = std::strtod(item.c_str(), &end);
        // The end pointer must reach the terminator, so "1.5x" is refused. Empty items need their
        // own test, because strtod then stops at once on the terminator and would pass as 0. The
        // finite test refuses "nan", "inf" and values too large for a double, such as "1e999".
        if (item.empty() || *end != '\0' || !std::isfinite(value)) {
            Refuse("expected a number, found \"" + item + "\"");
        }
        leaf = static_cast<T>(value);
    } else {
        static_assert(std::is_integral_v<T>);
        // strtoll sets errno on overflow but does not clear it on success, so an older ERANGE
        // would make a good value look out of range.
        errno = 0;
        char* end = nullptr;
        // Base 0 takes the base from the prefix: "0x1F" is 31, and a leading zero means octal, so
        // "010" is 8, not 10.
        const long long value = std::strtoll(item.c_str(), &end, 0);
        const auto minimum = static_cast<long long>(std::numeric_limits<T>::min());
        const auto maximum = static_cast<long long>(std::numeric_limits<T>::max());
        // The limits are those of the leaf's own type and are compared before narrowing. For a
        // uint8_t, "256" is refused instead of wrapping to 0.
        if (item.empty() || *end != '\0' || errno == ERANGE || value < minimum || value > maximum) {
            Refuse("expected a whole number from " + std::to_string(minimum) + " to " +
                   std::to_string(maximum) + ", found \"" + item + "\"");
        }
        leaf = static_cast<T>(value);
    }
}

// Fills a field from the front with the items given. The count is checked before anything is
// written, so a list that is too long changes nothing.
template <class T>
void Assign(T& field, const Items& items) {
    constexpr std::size_t capacity = LeafCount<T>();
    if (items.size() > capacity) {
        Refuse("expected at most " + std::to_string(capacity) + " values, found " +
               std::to_string(items.size()));
    }
    // The position advances on every leaf, also past the last item, and those later leaves are
    // only counted. Two items for a six-leaf table set the first two leaves and leave four as they
    // were.
    std::size_t next = 0;
    auto visit = [&](auto& leaf) {
        if (next < items.size()) {
            ParseLeaf(leaf, items[next]);
        }
        ++next;
    };
    ForEachLeaf(field, visit);
}

// Without an index the list covers the whole field; with one it covers a single entry of the
// outermost dimension. For a float[3][2][4], index 1 selects a [2][4] part that takes up to eight
// values.
template <class T>
void AssignIndexed(T& field, std::optional<std::size_t> index, const Items& items) {
    if (!index) {
        Assign(field, items);
        return;
    }
    // Decided at compile time, because indexing a scalar field would not compile. A single text
    // counts as one value here, so its characters cannot be indexed.
    if constexpr (std::is_array_v<T> && !kIsText<T>) {
        if (*index >= std::extent_v<T>) {
            Refuse("index " + std::to_string(*index) + " is past the last entry, " +
                   std::to_string(std::extent_v<T> - 1));
        }
        Assign(field[*index], items);
    } else {
        Refuse("this field has no entries to index");
    }
}

using Setter = void (*)(HeadStructureTarget&, std::optional<std::size_t>, const Items&);

// The member pointer is a template argument, not a parameter, so each field gets its own function
// with the plain Setter signature and its address can stand in the constexpr table.
template <auto Member>
void SetDescription(HeadStructureTarget& target, std::optional<std::size_t> index,
                    const Items& items) {
    AssignIndexed(target.description.*Member, index, items);
}

// Same scheme for members of the temperature rate record nested in the description, which a
// pointer to a description member cannot reach directly.
template <auto Member>
void SetRateControl(HeadStructureTarget& target, std::optional<std::size_t> index,
                    const Items& items) {
    AssignIndexed(target.description.TemperatureRateControl.*Member, index, items);
}

// Same scheme again, for the nested delay generator settings.
template <auto Member>
void SetQuellDelayGenerator(HeadStructureTarget& target, std::optional<std::size_t> index,
                            const Items& items) {
    AssignIndexed(target.description.USBQuellDDGSettings.*Member, index, items);
}

// For keys that set one value or take their whole table in one list; an index is refused instead
// of being silently dropped.
void RefuseIndex(std::optional<std::size_t> index) {
    if (index) {
        Refuse("this key takes no index");
    }
}

void SetReadoutSpeeds(HeadStructureTarget& target, std::optional<std::size_t> index,
                      const Items& items) {
    RefuseIndex(index);
    // Parsed into a local first, so a number outside the permitted range never reaches the
    // settings. Zero is accepted and means no speed rows.
    int32_t speeds = 0;
    Assign(speeds, items);
    if (speeds < 0 || speeds > TAcqData::kMaxCombinedSpeeds) {
        Refuse("expected 0 to " + std::to_string(TAcqData::kMaxCombinedSpeeds) + " speeds");
    }
    target.acqData.number_readout_speeds = speeds;
}

void SetAmplifiers(HeadStructureTarget& target, std::optional<std::size_t> index,
                   const Items& items) {
    RefuseIndex(index);
    // Checked in a local like the speed count, but zero is refused here: there is at least one
    // amplifier.
    int32_t amplifiers = 0;
    Assign(amplifiers, items);
    if (amplifiers < 1 || amplifiers > SpeedRegisterRecords::kMaxAmplifiers) {
        Refuse("expected 1 or 2 amplifiers");
    }
    target.acqData.mNumAmplifiers = amplifiers;
}

// Record names hold seven characters.
void SetSpeedRegisterNames(HeadStructureTarget& target, std::optional<std::size_t> index,
                           const Items& items) {
    // The index is only the starting entry, and the list runs on from there: index 3 with four
    // names fills entries 3 to 6. Without an index it starts at entry 0.
    const std::size_t first = index.value_or(0);
    if (first + items.size() > SpeedRegisterRecords::kNameEntries) {
        Refuse("there are " + std::to_string(SpeedRegisterRecords::kNameEntries) + " names");
    }
    for (std::size_t i = 0; i < items.size(); ++i) {
        // The local array is one byte longer than a name, so ParseLeaf itself enforces the name
        // length and leaves a NUL at the end.
        char name[SpeedRegisterRecords::kNameBytes + 1] = {};
        ParseLeaf(name, items[i]);
        // Bound as a reference to the array, not a pointer, so that sizeof gives the whole entry
        // and the clearing covers all of it.
        char(&entry)[SpeedRegisterRecords::kNameEntryBytes] =
            target.acqData.SpeedRegisterNames[first + i];
        std::memset(entry, 0, sizeof(entry));
        std::memcpy(entry, name, sizeof(name));
    }
}

// Row n of SpeedRegisterTable (amplifier × speeds + speed), as register bytes.
void SetSpeedRegisters(HeadStructureTarget& target, std::optional<std::size_t> index,
                       const Items& items) {
    // The row cannot be left out, since one list holds the registers of one row only.
    if (!index) {
        Refuse("name the row: SpeedRegisters<row>");
    }
    // The row length depends on the head, so the same row number starts at different bytes: row 6
    // starts at byte 258 with 43 registers and at byte 378 with 63.
    const auto rowBytes = static_cast<std::size_t>(target.registerRowBytes);
    if (items.size() > rowBytes) {
        Refuse("a row holds " + std::to_string(rowBytes) + " registers");
    }
    const std::size_t offset = *index * rowBytes;
    // The whole row must fit the table, even when the list is shorter. The speed and amplifier
    // counts are not consulted, so these keys may come before or after ReadoutSpeeds and
    // Amplifiers.
    if (offset + rowBytes > SpeedRegisterRecords::kTableBytes) {
        Refuse("row " + std::to_string(*index) + " does not fit the register table");
    }
    for (std::size_t i = 0; i < items.size(); ++i) {
        ParseLeaf(target.acqData.SpeedRegisterTable[offset + i], items[i]);
    }
}

// Takes the table as one flat list whose size comes from the table's own shape. A shorter list
// leaves the remaining entries alone.
void SetSensitivities(HeadStructureTarget& target, std::optional<std::size_t> index,
                      const Items& items) {
    RefuseIndex(index);
    const TSensitivityShape shape = target.sensitivities.GetSensitivityShape();
    const std::size_t size = static_cast<std::size_t>(shape.rows * shape.gains * shape.states);
    // At least one item is present, so a table with no entries is refused here, before the
    // divisions below could divide by zero.
    if (items.size() > size) {
        Refuse("this head's table holds " + std::to_string(size) + " sensitivities");
    }
    for (std::size_t n = 0; n < items.size(); ++n) {
        float value = 0.0f;
        ParseLeaf(value, items[n]);
        const auto flat = static_cast<int32_t>(n);
        // Splits the flat position with the state running fastest, then the gain, then the row.
        // With 3 gains and 2 states, item 7 gives k = 1, j = 3 % 3 = 0 and i = 7 / 6 = 1.
        const int32_t k = flat % shape.states;
        const int32_t j = (flat / shape.states) % shape.gains;
        const int32_t i = flat / (shape.states * shape.gains);
        if (target.sensitivities.SetSensitivity(value, i, j, k) != 0) {
            Refuse("a sensitivity is never negative, found \"" + items[n] + "\"");
        }
    }
}

// Pairs a key with the function that stores its value, so a new key needs only a line in kFields
// and, where the generic setters do not fit, a setter of its own.
struct Field {
    std::string_view name;
    Setter set;
};

using D = THeadDescription;
using R = TTemperatureRateControl;

// The structure version, serial number, sensor format and gain DAC width come from the camera's
// own keys (EepromStructureVersion, SerialNumber, SensorWidth/Height, GainDacBits).
constexpr std::array kFields{
    // Identity page
    Field{"Manufacturer", &SetDescription<&D::Manufacturer>},
    Field{"InstrumentVersionInfo", &SetDescription<&D::InstrumentVersionInfo>},
    Field{"Operator", &SetDescription<&D::Operator>},
    Field{"DateManufacture", &SetDescription<&D::DateManufacture>},
    Field{"HeadModelPrefix", &SetDescription<&D::HeadModelPrefix>},
    Field{"HeadModelNumber", &SetDescription<&D::HeadModelNumber>},
    Field{"HeadModelSuffix", &SetDescription<&D::HeadModelSuffix>},
    Field{"CCDSerialNumber", &SetDescription<&D::CCDSerialNumber>},
    Field{"Headboard", &SetDescription<&D::Headboard>},
    Field{"Cooling", &SetDescription<&D::Cooling>},
    Field{"HeadType", &SetDescription<&D::HeadType>},
    Field{"InternalShutter", &SetDescription<&D::InternalShutter>},
    Field{"InternalFan", &SetDescription<&D::InternalFan>},
    Field{"CrystalSpeed", &SetDescription<&D::CrystalSpeed>},
    Field{"EngineVersion", &SetDescription<&D::EngineVersion>},
    Field{"TemperatureOffset", &SetDescription<&D::TemperatureOffset>},
    Field{"SpeedPar", &SetDescription<&D::SpeedPar>},
    Field{"EMFitTemp", &SetDescription<&D::EMFitTemp>},
    Field{"szCameraFriendlyName", &SetDescription<&D::szCameraFriendlyName>},
    Field{"CCDManufacturer", &SetDescription<&D::CCDManufacturer>},
    Field{"BrixelWrites", &SetDescription<&D::BrixelWrites>},
    // Intensifier page (USB intensified CCD heads)
    Field{"MinMCPDAC", &SetDescription<&D::MinMCPDAC>},
    Field{"MaxMCPDAC", &SetDescription<&D::MaxMCPDAC>},
    Field{"MinMCPPot", &SetDescription<&D::MinMCPPot>},
    Field{"MaxMCPPot", &SetDescription<&D::MaxMCPPot>},
    // Description page
    Field{"Pixel", &SetDescription<&D::Pixel>},
    Field{"NoDarkColumnsLeft", &SetDescription<&D::NoDarkColumnsLeft>},
    Field{"NoDarkColumnsRight", &SetDescription<&D::NoDarkColumnsRight>},
    Field{"NoDarkRowsTop", &SetDescription<&D::NoDarkRowsTop>},
    Field{"NoDarkRowsBottom", &SetDescription<&D::NoDarkRowsBottom>},
    Field{"NoOverScanLeft", &SetDescription<&D::NoOverScanLeft>},
    Field{"NoOverScanRight", &SetDescription<&D::NoOverScanRight>},
    Field{"FTStorageRows", &SetDescription<&D::FTStorageRows>},
    Field{"EMCCDRegisterSize", &SetDescription<&D::EMCCDRegisterSize>},
    Field{"DataVSSpeed", &SetDescription<&D::DataVSSpeed>},
    Field{"DataVSSpeed2", &SetDescription<&D::DataVSSpeed2>},
    Field{"NormalVSSpeed", &SetDescription<&D::NormalVSSpeed>},
    Field{"EdgeChange", &SetDescription<&D::EdgeChange>},
    Field{"NoSensorOutputs", &SetDescription<&D::NoSensorOutputs>},
    Field{"MaxLSSpeed", &SetDescription<&D::MaxLSSpeed>},
    Field{"MaxHRSpeed", &SetDescription<&D::MaxHRSpeed>},
    Field{"MaxHSSpeed", &SetDescription<&D::MaxHSSpeed>},
    Field{"ADChannelType", &SetDescription<&D::ADChannelType>},
    Field{"ADPipeLine", &SetDescription<&D::ADPipeLine>},
    Field{"ADFilter", &SetDescription<&D::ADFilter>},
    Field{"Baseline", &SetDescription<&D::Baseline>},
    Field{"BaselineClampLevel", &SetDescription<&D::BaselineClampLevel>},
    Field{"MaxGain", &SetDescription<&D::MaxGain>},
    Field{"byModelTypeMajor", &SetDescription<&D::byModelTypeMajor>},
    Field{"byModelTypeMinor", &SetDescription<&D::byModelTypeMinor>},
    Field{"byModelTypeRevision", &SetDescription<&D::byModelTypeRevision>},
    Field{"ChHRSensitivity", &SetDescription<&D::ChHRSensitivity>},
    Field{"ChLSSensitivity", &SetDescription<&D::ChLSSensitivity>},
    Field{"PreAmpMult", &SetDescription<&D::PreAmpMult>},
    Field{"PatternPrefix", &SetDescription<&D::PatternPrefix>},
    Field{"HellMaster", &SetDescription<&D::HellMaster>},
    // Gain table and HR offset pages: [pre-amp gain][AD channel][speed]
    Field{"ChNormal", &SetDescription<&D::ChNormal>},
    Field{"ChMin", &SetDescription<&D::ChMin>},
    Field{"ChMax", &SetDescription<&D::ChMax>},
    Field{"ChRange", &SetDescription<&D::ChRange>},
    Field{"ChHROffset", &SetDescription<&D::ChHROffset>},
    Field{"ChHRRange", &SetDescription<&D::ChHRRange>},
    // CDS and speed PAG state pages
    Field{"CDSSamples", &SetDescription<&D::CDSSamples>},
    Field{"DigitalPAGDivider", &SetDescription<&D::DigitalPAGDivider>},
    Field{"DigitalPAGOffset", &SetDescription<&D::DigitalPAGOffset>},
    Field{"XCDSSamples", &SetDescription<&D::XCDSSamples>},
    Field{"XDigitalPAGDivider", &SetDescription<&D::XDigitalPAGDivider>},
    Field{"AnaloguePreAmpSetting", &SetDescription<&D::AnaloguePreAmpSetting>},
    Field{"MinTemp", &SetDescription<&D::MinTemp>},
    Field{"MaxTemp", &SetDescription<&D::MaxTemp>},
    Field{"AvailableSpeed", &SetDescription<&D::AvailableSpeed>},
    Field{"SpeedPAGState", &SetDescription<&D::SpeedPAGState>},
    Field{"BaselineTempCalibration", &SetDescription<&D::BaselineTempCalibration>},
    Field{"TempRateControlEnable", &SetRateControl<&R::TempRateControlEnable>},
    Field{"TemperatureRate", &SetRateControl<&R::TemperatureRate>},
    Field{"TemperatureShutdown", &SetRateControl<&R::TemperatureShutdown>},
    Field{"TemperatureCheckInterval", &SetRateControl<&R::TemperatureCheckInterval>},
    // Camera configuration page
    Field{"AdditionalDataEnabled", &SetDescription<&D::AdditionalDataEnabled>},
    Field{"TemperatureCircuitVersion", &SetDescription<&D::TemperatureCircuitVersion>},
    // Extended gain tables: the register-139 EM tables and their flag (structure 34 or later)
    Field{"XDigitalPAGDynamicOffsetMin", &SetDescription<&D::XDigitalPAGDynamicOffsetMin>},
    Field{"XDigitalPAGDynamicOffsetMax", &SetDescription<&D::XDigitalPAGDynamicOffsetMax>},
    Field{"XDigitalPAGDynamicOffsetRange", &SetDescription<&D::XDigitalPAGDynamicOffsetRange>},
    Field{"DynamicCDSOffsetEnabled", &SetDescription<&D::DynamicCDSOffsetEnabled>},
    // USB Quell gater page
    Field{"DDGType", &SetQuellDelayGenerator<&TUSBQuellDDGSettings::mDDGType>},
    Field{"PAGAmpRst", &SetQuellDelayGenerator<&TUSBQuellDDGSettings::mPAGAmpRst>},
    // The settings record's speed-register tables and count-conversion sensitivities
    Field{"ReadoutSpeeds", &SetReadoutSpeeds},
    Field{"Amplifiers", &SetAmplifiers},
    Field{"SpeedRegisterNames", &SetSpeedRegisterNames},
    Field{"SpeedRegisters", &SetSpeedRegisters},
    Field{"Sensitivities", &SetSensitivities},
};

// Linear search without regard to case. The result points into the constant table and stays valid;
// null means no such key.
const Field* FindField(std::string_view name) {
    for (const Field& field : kFields) {
        // The lengths must agree first, because strncasecmp compares only the key's length: "ChM"
        // would otherwise match "ChMin". It also keeps the comparison within both names.
        if (field.name.size() == name.size() &&
            ::strncasecmp(field.name.data(), name.data(), name.size()) == 0) {
            return &field;
        }
    }
    return nullptr;
}

}  // namespace

// Splits the value once, looks the key up as written, then as a name with an index, and leaves all
// checks of the value to the setter found.
void ApplyHeadStructureEntry(const HeadStructureEntry& entry, HeadStructureTarget& target) {
    const std::string_view key = entry.key;
    const Items items = SplitItems(entry.value);
    // The whole key goes first because a field name may itself end in a digit: "DataVSSpeed2" must
    // reach the field of that name, not entry 2 of DataVSSpeed.
    if (const Field* field = FindField(key)) {
        field->set(target, std::nullopt, items);
        return;
    }
    // "Name<n>": entry n of a table field.
    const std::size_t digits = key.find_last_not_of("0123456789") + 1;
    // "ChNormal2" has its last non-digit at position 7, so digits is 8 and the index text is "2".
    // An empty or all-digit key gives 0, since npos + 1 wraps, and is refused. At most four digits
    // are taken, which keeps the conversion and the setters' index arithmetic far from overflow.
    if (digits > 0 && digits < key.size() && key.size() - digits <= 4) {
        if (const Field* field = FindField(key.substr(0, digits))) {
            const auto index =
                static_cast<std::size_t>(std::stoul(std::string(key.substr(digits))));
            field->set(target, index, items);
            return;
        }
    }
    // Reached when neither reading of the key names a field, so a misspelt key stops with an error
    // instead of being ignored.
    Refuse("no head structure field of this name");
}

}  // namespace OrvelSim
