// Parsing and checking of simulation description files.
#include "sim/config/SimulationDescriptionReader.h"

// The packaged header keeps its template definitions behind SI_IMPLEMENTATION so that a program
// can take them from the header instead of linking the library; the description is plain 8-bit
// text and needs no converter.
#define SI_IMPLEMENTATION
#define SI_NO_CONVERSION
#include <SimpleIni.h>
#include <strings.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <limits>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <tuple>

#include "sim/config/DescribedFile.h"
#include "sim/config/HexImage.h"
#include "sim/head/HeadStructureImageBuilder.h"
#include "sim/head/IntensifierRecordImage.h"
#include "util/EmbeddedArchive.h"

namespace OrvelSim {
namespace {

// Hubs between a bus's root hub and a device: USB's port path holds at most seven ports, the
// device's own among them.
constexpr size_t kMostUsbHubs = 6;

// Orders names without regard to case, so that a key written "timescale" in the file and
// "TimeScale" in the code fall on the same entry of SectionReader's set of known keys.
struct CaseInsensitiveLess {
    bool operator()(const std::string& a, const std::string& b) const {
        return strcasecmp(a.c_str(), b.c_str()) < 0;
    }
};

// The sizes are compared first: the three-iterator std::equal reads as many characters from b as a
// holds, so unequal lengths must not reach it.
bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               // std::tolower is undefined for negative values other than EOF, which a plain char
               // above 127 can be; hence the cast to unsigned char.
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

// Strips spaces and tabs at both ends and nothing else. A text of blanks alone has no first
// character to keep and becomes the empty string.
std::string Trimmed(std::string_view text) {
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos) {
        return {};
    }
    const auto last = text.find_last_not_of(" \t");
    return std::string(text.substr(first, last - first + 1));
}

// The trimmed items of a comma-separated list, empty ones included.
std::vector<std::string> CommaItems(const std::string& text) {
    std::vector<std::string> items;
    std::stringstream stream(text);
    std::string item;
    // std::getline yields nothing after a comma that ends the text: "1,,2" gives "1", "" and "2",
    // while "1,2," gives just "1" and "2". An empty text gives no items at all.
    while (std::getline(stream, item, ',')) {
        items.push_back(Trimmed(item));
    }
    return items;
}

// One row of the tables that ReadChoice searches. The name is a view of a string literal, which
// lives as long as the program, so the rows own nothing.
template <class Value>
struct NamedValue {
    std::string_view name;
    Value value;
};

constexpr std::array<NamedValue<Transport>, 2> kTransports{{
    {"pci", Transport::Pci},
    {"usb", Transport::Usb},
}};

// ReadEeprom ties these names to the transport: usb81 and usb82 need a USB camera, the other three
// a PCI one. A new medium has to be placed in that check as well.
constexpr std::array<NamedValue<EepromMedium>, 5> kEepromMedia{{
    {"device80", EepromMedium::Device80Pages},
    {"device81", EepromMedium::Device81Wide},
    {"usb81", EepromMedium::Usb81},
    {"usb82", EepromMedium::Usb82},
    {"intensifier", EepromMedium::IntensifierPages},
}};

// These names choose the default conversion too: a path added here needs its case in DefaultCodec,
// or it falls through to the empty codec.
constexpr std::array<NamedValue<TemperaturePath>, 5> kTemperaturePaths{{
    {"mailbox", TemperaturePath::Mailbox},
    {"register8", TemperaturePath::Register8Bit},
    {"adc12", TemperaturePath::Adc12Bit},
    {"adc16", TemperaturePath::Adc16Bit},
    {"equation", TemperaturePath::Equation},
}};

constexpr std::array<NamedValue<VerticalShiftSource>, 2> kVerticalShiftSources{{
    {"device12", VerticalShiftSource::Device12Channels},
    {"device44", VerticalShiftSource::Device44Register3},
}};

// The values of one section, each key checked and remembered as known.
class SectionReader {
public:
    // The INI data is held by reference and must outlive the reader; the section and file names
    // are copies, kept for the messages of Fail.
    SectionReader(const CSimpleIniA& ini, std::string section, std::string file)
        : mIni(ini), mSection(std::move(section)), mFile(std::move(file)) {}

    // Never returns, and callers rely on it: ReadChoice reads its match and ReadIdentity its
    // optional product id right after a check that ends here. The message names file, section and
    // key, as in "file: [Camera1] UsbPort: ...".
    [[noreturn]] void Fail(const std::string& key, const std::string& problem) const {
        throw SimulationDescriptionError(mFile + ": [" + mSection + "] " + key + ": " + problem);
    }

    // Every read of a key passes through here, which is what marks the key as known for
    // CheckNoUnknownKeys. An absent key gives nullopt, a key with nothing after the equals sign
    // gives an empty string, and the callers treat the two differently.
    std::optional<std::string> Text(const char* key) {
        mKnown.insert(key);
        // The null default is what tells an absent key from an empty one.
        const char* value = mIni.GetValue(mSection.c_str(), key, nullptr);
        if (value == nullptr) {
            return std::nullopt;
        }
        return Trimmed(value);
    }

    // The fallback stands in for an absent key alone; a key present but empty yields the empty
    // string.
    std::string TextOr(const char* key, std::string fallback) {
        return Text(key).value_or(std::move(fallback));
    }

    // An absent key is no error and gives nullopt; a key that is present but empty, malformed or
    // out of range throws.
    std::optional<int64_t> Integer(const char* key, int64_t minimum, int64_t maximum) {
        const auto text = Text(key);
        if (!text) {
            return std::nullopt;
        }
        return ParseInteger(key, *text, minimum, maximum);
    }

    // Leaves the target at its default when the key is absent. The cast to Int does no check of
    // its own, so the bounds passed in must fit the target's type, such as 0 to 255 for a uint8_t.
    template <class Int>
    void ReadInteger(const char* key, Int& target, int64_t minimum, int64_t maximum) {
        if (const auto value = Integer(key, minimum, maximum)) {
            target = static_cast<Int>(*value);
        }
    }

    // Kept apart from ReadInteger because the upper half of the unsigned range does not fit the
    // int64_t that the other integer reads go through.
    void ReadUnsigned64(const char* key, uint64_t& target) {
        const auto text = Text(key);
        if (!text) {
            return;
        }
        // strtoull sets errno on overflow but does not clear it on success, so a stale ERANGE
        // would refuse a good number.
        errno = 0;
        char* end = nullptr;
        // Base 0 takes the base from the prefix: "0x10" is 16, "010" is octal 8 and "10" is ten.
        const unsigned long long value = std::strtoull(text->c_str(), &end, 0);
        // strtoull accepts a minus sign and wraps, turning "-1" into 18446744073709551615, so the
        // sign is refused by hand. The empty text needs its own test because there the end pointer
        // already stands on the terminator.
        if (text->empty() || text->front() == '-' || *end != '\0' || errno == ERANGE) {
            Fail(key, "expected an unsigned 64-bit number, found \"" + *text + "\"");
        }
        target = value;
    }

    void ReadDouble(const char* key, double& target, double minimum, double maximum) {
        const auto text = Text(key);
        if (!text) {
            return;
        }
        char* end = nullptr;
        const double value = std::strtod(text->c_str(), &end);
        // strtod also reads "nan" and "inf". A NaN compares false with both bounds and would slip
        // through them, so std::isfinite has to refuse it; a number too large, such as "1e999",
        // comes back infinite and fails there too.
        if (text->empty() || *end != '\0' || !std::isfinite(value) || value < minimum ||
            value > maximum) {
            // A stream prints the bounds in short form, 0.001 or 1e+09, where std::to_string would
            // write six decimals and show small bounds such as 1e-3 as 0.001000.
            std::ostringstream problem;
            problem << "expected a number from " << minimum << " to " << maximum << ", found \""
                    << *text << "\"";
            Fail(key, problem.str());
        }
        target = value;
    }

    // Takes four spellings of each answer in any case and leaves the target alone when the key is
    // absent. An empty value matches no spelling and is refused.
    void ReadBool(const char* key, bool& target) {
        const auto text = Text(key);
        if (!text) {
            return;
        }
        for (const char* yes : {"1", "true", "yes", "on"}) {
            if (EqualsIgnoringCase(*text, yes)) {
                target = true;
                return;
            }
        }
        for (const char* no : {"0", "false", "no", "off"}) {
            if (EqualsIgnoringCase(*text, no)) {
                target = false;
                return;
            }
        }
        Fail(key, "expected 0 or 1, found \"" + *text + "\"");
    }

    // A comma-separated list of numbers in [minimum, maximum] (at most 255), decimal or 0x hex;
    // empty items are skipped.
    std::optional<std::vector<uint8_t>> ByteList(const char* key, int64_t minimum,
                                                 int64_t maximum) {
        const auto text = Text(key);
        if (!text) {
            return std::nullopt;
        }
        // A key that is present but empty returns an empty list, not nullopt. Callers assign
        // whatever list they get, so "UsbHubPorts=" clears the default while leaving the key out
        // keeps it.
        std::vector<uint8_t> numbers;
        for (const std::string& item : CommaItems(*text)) {
            if (item.empty()) {
                continue;
            }
            // The cast loses nothing as long as the caller's maximum stays at or below 255, which
            // the check in ParseInteger then enforces for each item.
            numbers.push_back(static_cast<uint8_t>(ParseInteger(key, item, minimum, maximum)));
        }
        return numbers;
    }

    // A comma-separated list of I2C device addresses (1..127).
    std::optional<std::vector<uint8_t>> AddressList(const char* key) {
        return ByteList(key, 1, 127);
    }

    // Looks the text up by name, ignoring case, and leaves the target alone when the key is
    // absent. The caller's current value thus serves as the default, which ReadEeprom and
    // ReadTemperature use by setting it from the transport first.
    template <class Value, size_t N>
    void ReadChoice(const char* key, Value& target, const std::array<NamedValue<Value>, N>& table) {
        const auto text = Text(key);
        if (!text) {
            return;
        }
        const auto match = std::find_if(table.begin(), table.end(), [&](const auto& entry) {
            return EqualsIgnoringCase(entry.name, *text);
        });
        if (match == table.end()) {
            std::string choices;
            for (const auto& entry : table) {
                // Builds the message from the table itself, for instance "expected one of pci,
                // usb", so it follows the table when a row is added.
                choices += (choices.empty() ? "" : ", ") + std::string(entry.name);
            }
            Fail(key, "expected one of " + choices + ", found \"" + *text + "\"");
        }
        target = match->value;
    }

    // Refuses keys that no Read call asked for.
    void CheckNoUnknownKeys() const {
        // Call this after the last read of the section: a key asked for later is not yet in the
        // known set and would be refused as unknown.
        CSimpleIniA::TNamesDepend keys;
        mIni.GetAllKeys(mSection.c_str(), keys);
        for (const auto& key : keys) {
            if (mKnown.count(key.pItem) == 0) {
                Fail(key.pItem, "unknown key");
            }
        }
    }

private:
    // Shared by single values and list items, so an error in one item of a list quotes that item
    // and not the whole list.
    int64_t ParseInteger(const char* key, const std::string& text, int64_t minimum,
                         int64_t maximum) const {
        errno = 0;
        char* end = nullptr;
        // Base 0 reads "0x1F" as 31 and "010" as octal 8. A number followed by other text, as in
        // "12ab", leaves the end pointer short of the terminator and is refused below.
        const long long value = std::strtoll(text.c_str(), &end, 0);
        if (text.empty() || *end != '\0' || errno == ERANGE || value < minimum || value > maximum) {
            Fail(key, "expected a whole number from " + std::to_string(minimum) + " to " +
                          std::to_string(maximum) + ", found \"" + text + "\"");
        }
        return value;
    }

    const CSimpleIniA& mIni;
    const std::string mSection;
    const std::string mFile;
    // Filled by Text, also for keys the section does not hold; that does no harm, since the check
    // runs over the keys of the file and looks each up here.
    std::set<std::string, CaseInsensitiveLess> mKnown;
};

// Turns the loaded INI data into a description. Camera sections are read first and the sections
// that add to a camera afterwards, so the file may list them in any order; the check that no two
// cameras share a slot needs all cameras and comes last.
class DescriptionParser {
public:
    DescriptionParser(const CSimpleIniA& ini, std::string fileName, std::filesystem::path base)
        : mIni(ini), mFileName(std::move(fileName)), mBase(std::move(base)) {}

    SimulationDescription Parse() {
        SimulationDescription description;
        CSimpleIniA::TNamesDepend sections;
        mIni.GetAllSections(sections);
        // SimpleIni hands sections out in its own order. Sorting by load order keeps the cameras
        // in the order of the file, which also decides which of two clashing cameras is reported
        // as the later one.
        sections.sort(CSimpleIniA::Entry::LoadOrder());
        // Held back until every camera is read, because such a section may stand above the camera
        // it belongs to.
        std::vector<std::string> structureSections;
        for (const auto& section : sections) {
            const std::string name = section.pItem;
            if (EqualsIgnoringCase(name, "Simulation")) {
                ReadSimulationSection(name, description);
            } else if (IsStructureSection(name) || IsIntensifierSection(name)) {
                // This test has to come before the one for "Camera": "Camera1.Structure" starts
                // with "Camera" too and would otherwise be read as a camera of its own.
                structureSections.push_back(name);
            } else if (name.size() >= 6 && EqualsIgnoringCase(name.substr(0, 6), "Camera")) {
                // The prefix is all that is asked for, in any case: "Camera", "Camera2" and
                // "camera-left" each describe a camera.
                description.cameras.push_back(ReadCamera(name));
            } else {
                throw SimulationDescriptionError(mFileName + ": unknown section [" + name + "]");
            }
        }
        for (const std::string& name : structureSections) {
            if (IsIntensifierSection(name)) {
                ReadIntensifierSection(name, description);
            } else {
                ReadStructureSection(name, description);
            }
        }
        CheckTransportSlots(description);
        return description;
    }

private:
    static constexpr std::string_view kStructureSuffix = ".Structure";
    static constexpr std::string_view kIntensifierSuffix = ".Intensifier";

    // The name must be longer than the suffix, so a bare "[.Structure]" does not count. For
    // "Camera1.Structure", 17 characters against 10, the comparison starts at index 7.
    static bool HasSuffix(const std::string& name, std::string_view suffix) {
        return name.size() > suffix.size() &&
               EqualsIgnoringCase(std::string_view(name).substr(name.size() - suffix.size()),
                                  suffix);
    }
    static bool IsStructureSection(const std::string& name) {
        return HasSuffix(name, kStructureSuffix);
    }
    static bool IsIntensifierSection(const std::string& name) {
        return HasSuffix(name, kIntensifierSuffix);
    }

    // Cuts the suffix off and looks for a camera of that name, so "camera1.Structure" finds
    // "[Camera1]". The result refers into description.cameras and would dangle if a camera were
    // added meanwhile; Parse adds none once it has begun on these sections.
    CameraDescription& CameraOfSection(const std::string& name, std::string_view suffix,
                                       SimulationDescription& description) const {
        const std::string cameraSection = name.substr(0, name.size() - suffix.size());
        const auto camera = std::find_if(description.cameras.begin(), description.cameras.end(),
                                         [&](const CameraDescription& c) {
                                             return EqualsIgnoringCase(c.section, cameraSection);
                                         });
        if (camera == description.cameras.end()) {
            throw SimulationDescriptionError(mFileName + ": [" + name +
                                             "] belongs to no camera section");
        }
        return *camera;
    }

    // "[<camera section>.Intensifier]": the fields of that camera's intensifier head record, each
    // checked by writing it into a scratch image.
    void ReadIntensifierSection(const std::string& name, SimulationDescription& description) const {
        CameraDescription& camera = CameraOfSection(name, kIntensifierSuffix, description);
        // The default medium of a PCI camera is device80, so the camera's own section must name
        // the intensifier medium before this section is accepted.
        if (camera.eepromMedium != EepromMedium::IntensifierPages) {
            throw SimulationDescriptionError(mFileName + ": [" + name +
                                             "] needs EepromMedium=intensifier");
        }
        // The scratch memory gets default fault switches, not the camera's, so the Fault keys of
        // the description do not take part in checking the fields.
        const FaultSwitches noFaults;
        EepromMemory scratch(IntensifierRecordImage::kPages * IntensifierRecordImage::kPageBytes,
                             noFaults);
        IntensifierRecordImage image(scratch);
        // The image serves for checking and is dropped at the end; what the camera keeps is the
        // list of entries. One image takes all fields in turn, each written on top of those before
        // it.
        AppendCheckedEntries(name, camera.intensifierRecord,
                             [&](const HeadStructureEntry& entry) { image.Apply(entry); });
    }

    // The keys of section `name` in file order, appended to `entries` once `check` accepted each
    // (it throws std::invalid_argument for one it refuses).
    void AppendCheckedEntries(const std::string& name, std::vector<HeadStructureEntry>& entries,
                              const std::function<void(const HeadStructureEntry&)>& check) const {
        CSimpleIniA::TNamesDepend keys;
        mIni.GetAllKeys(name.c_str(), keys);
        // SimpleIni returns keys in its own order. The load order is restored so that the fields
        // are checked and stored in the sequence the author of the description wrote.
        keys.sort(CSimpleIniA::Entry::LoadOrder());
        SectionReader reader(mIni, name, mFileName);
        // There is no CheckNoUnknownKeys here: each key of the section is read by its own name,
        // and it is the check callback that refuses names it does not accept.
        for (const auto& key : keys) {
            HeadStructureEntry entry{key.pItem, reader.TextOr(key.pItem, "")};
            try {
                check(entry);
            } catch (const std::invalid_argument& error) {
                // Adds file, section and key to the bare reason. Just std::invalid_argument is
                // translated; any other exception leaves the parser as it was thrown.
                reader.Fail(entry.key, error.what());
            }
            // Done last, after the check and the possible error message have used the entry, since
            // the move empties it.
            entries.push_back(std::move(entry));
        }
    }

    // "[<camera section>.Structure]": the fields of that camera's head structure, each checked by
    // applying it to a record of the camera as the image builder does.
    void ReadStructureSection(const std::string& name, SimulationDescription& description) const {
        CameraDescription& camera = CameraOfSection(name, kStructureSuffix, description);
        // One builder takes the whole section, so a field is applied to a record that already
        // holds the fields above it. The camera's own section has been read in full by now.
        HeadStructureImageBuilder builder(camera);
        AppendCheckedEntries(name, camera.structure,
                             [&](const HeadStructureEntry& entry) { builder.Apply(entry); });
    }

    // TimeScale is the sole key of this section. Left out, it keeps the default of the
    // description, and any other key is refused.
    void ReadSimulationSection(const std::string& name, SimulationDescription& description) {
        SectionReader reader(mIni, name, mFileName);
        reader.ReadDouble("TimeScale", description.timeScale, 0.0, 1e9);
        reader.CheckNoUnknownKeys();
    }

    CameraDescription ReadCamera(const std::string& name) {
        SectionReader reader(mIni, name, mFileName);
        CameraDescription camera;
        camera.section = name;
        // Comes first because the later steps build on it: the transport decides the default
        // EEPROM medium and temperature path, and the product id and head model choose the
        // temperature conversion.
        ReadIdentity(reader, camera);
        ReadEeprom(reader, camera);
        ReadHeadTables(reader, camera);
        // Must precede ReadEmGain, whose last step checks the compensation DAC against the Leds
        // key read here.
        ReadSensor(reader, camera);
        ReadEmGain(reader, camera);
        ReadTemperature(reader, camera);
        ReadFaults(reader, camera.faults);
        ReadUsbEvents(reader, camera.usbEvents);
        reader.ReadUnsigned64("NoiseSeed", camera.noiseSeed);
        // Needs to stay behind every read above, or a valid key would be reported as unknown.
        reader.CheckNoUnknownKeys();
        return camera;
    }

    static void ReadIdentity(SectionReader& reader, CameraDescription& camera) {
        // The transport has no default, because nearly every later default and check hangs on it.
        if (!reader.Text("Transport")) {
            reader.Fail("Transport", "missing (pci or usb)");
        }
        reader.ReadChoice("Transport", camera.transport, kTransports);
        const bool usb = camera.transport == Transport::Usb;
        reader.ReadInteger("CardIndex", camera.cardIndex, 0, 7);
        reader.ReadInteger("UsbPort", camera.usbPort, 0, 127);
        reader.ReadInteger("UsbBus", camera.usbBus, 1, 255);
        if (const auto hubs = reader.ByteList("UsbHubPorts", 1, 255)) {
            // Six hubs plus the camera's own port make the seven ports a USB path can hold. A list
            // of seven hub ports is refused here.
            if (hubs->size() > kMostUsbHubs) {
                reader.Fail("UsbHubPorts", "at most " + std::to_string(kMostUsbHubs) +
                                               " hubs lie between a bus and a camera");
            }
            camera.usbHubPorts = *hubs;
        }
        // The range starts at -1 so that a PCI description may state the -1 its head reports. A
        // USB camera giving -1 is turned down by the next check.
        const auto product = reader.Integer("ProductId", -1, 65535);
        if (usb && (!product || *product < 0)) {
            reader.Fail("ProductId", "a USB camera needs its product id (0..65535)");
        }
        if (!usb && product && *product != -1) {
            reader.Fail("ProductId", "PCI heads report -1");
        }
        // Reading the optional is sound on the USB side since a missing id has already thrown. For
        // PCI the id is -1 whether or not the key was given.
        camera.productId = usb ? static_cast<int32_t>(*product) : -1;
        camera.headModel = reader.TextOr("HeadModel", "");
        camera.deviceText = reader.TextOr("DeviceText", "");
        reader.ReadInteger("SerialNumber", camera.serialNumber, 0, 0xFFFFFFFFLL);
        camera.headIniFile = reader.TextOr("HeadIni", "");
        camera.masterFile = reader.TextOr("MasterFile", "");
        camera.patternFile = reader.TextOr("PatternFile", "");
        if (const auto text = reader.Text("HardwareVersion")) {
            ReadHardwareVersion(reader, *text, camera.hardwareVersion);
        }
        reader.ReadInteger("FirmwareVersion", camera.firmwareVersion, 0, 65535);
        reader.ReadInteger("FirmwareBuild", camera.firmwareBuild, 0, 65535);
        reader.ReadInteger("BoardId", camera.boardId, 0, 255);
        reader.ReadInteger("BoardRevision", camera.boardRevision, 0, 255);
        // A list that is given replaces the default devices as a whole and is not added to them.
        if (const auto list = reader.AddressList("RegisterDevices")) {
            camera.registerDevices = *list;
        }
        ReadTransportOptions(reader, camera);
    }

    static void ReadTransportOptions(SectionReader& reader, CameraDescription& camera) {
        // Each of these three fields is assigned just when its key is given; otherwise it stays as
        // the camera structure starts it.
        if (const auto type = reader.Integer("CardType", 0, 2)) {
            camera.cardType = static_cast<uint32_t>(*type);
        }
        if (const auto build = reader.Integer("DriverBuild", 0, 65535)) {
            camera.driverBuild = static_cast<uint16_t>(*build);
        }
        if (const auto configuration = reader.Integer("CardConfiguration", 0, 255)) {
            camera.cardConfiguration = static_cast<uint8_t>(*configuration);
        }
        reader.ReadBool("UsbFirmwareLoaded", camera.usbFirmwareLoaded);
        reader.ReadBool("UsbIdsBeforeFirmware", camera.usbIdsBeforeFirmware);
        reader.ReadInteger("UsbMaxPacketSize", camera.usbMaxPacketSize, 8, 1024);
    }

    // Four fields; the third travels in the 24-bit reply word, so it must fit 8 bits.
    static void ReadHardwareVersion(SectionReader& reader, const std::string& text,
                                    std::array<uint16_t, 4>& version) {
        // Counts the fields and is also the index of the next one, so the value 2 marks the third
        // field with its tighter limit.
        size_t count = 0;
        for (const std::string& item : CommaItems(text)) {
            char* end = nullptr;
            const long value = std::strtol(item.c_str(), &end, 0);
            const long limit = count == 2 ? 255 : 65535;
            // The test for a fifth item keeps the store below inside the four-element array.
            // "1,2,300,4" fails at the third field, as 300 exceeds 255. A number too large for
            // long comes back as the largest long and fails the limit, so errno need not be
            // consulted.
            if (count == 4 || item.empty() || *end != '\0' || value < 0 || value > limit) {
                reader.Fail(
                    "HardwareVersion",
                    "expected four numbers (the third at most 255), found \"" + text + "\"");
            }
            version[count++] = static_cast<uint16_t>(value);
        }
        // Catches lists that are too short, such as "1,2,3"; longer ones have already failed in
        // the loop.
        if (count != 4) {
            reader.Fail("HardwareVersion", "expected four numbers, found \"" + text + "\"");
        }
    }

    void ReadEeprom(SectionReader& reader, CameraDescription& camera) const {
        const bool usb = camera.transport == Transport::Usb;
        // Set before the key is read, so a description that names no medium gets one that suits
        // its transport and passes the check below.
        camera.eepromMedium = usb ? EepromMedium::Usb81 : EepromMedium::Device80Pages;
        reader.ReadChoice("EepromMedium", camera.eepromMedium, kEepromMedia);
        const bool usbMedium = camera.eepromMedium == EepromMedium::Usb81 ||
                               camera.eepromMedium == EepromMedium::Usb82;
        // Medium and transport must agree both ways: a USB camera with device80 is refused just as
        // a PCI camera with usb81 is.
        if (usbMedium != usb) {
            reader.Fail("EepromMedium",
                        usb ? "a USB camera needs usb81 or usb82"
                            : "a PCI camera needs device80, device81 or intensifier");
        }
        reader.ReadInteger("EepromSize", camera.eepromSize, 256, 16 * 1024 * 1024);
        reader.ReadInteger("EepromStructureVersion", camera.structureVersion, 0, 255);
        if (const auto file = reader.Text("EepromImage")) {
            const std::filesystem::path path = std::filesystem::path(*file).is_absolute()
                                                   ? std::filesystem::path(*file)
                                                   : mBase / *file;
            try {
                // Only the reader's std::runtime_error is caught, to give it the section and key;
                // a relative path has been joined to the directory of the description before.
                camera.eepromImage = ReadHexImageFile(path);
            } catch (const std::runtime_error& error) {
                reader.Fail("EepromImage", error.what());
            }
        }
        // Has to be read before ReadStoredFiles, which refuses stored files when this list is
        // empty.
        if (const auto list = reader.AddressList("AdditionalDataEeproms")) {
            camera.additionalDataEeproms = *list;
        }
        ReadStoredFiles(reader, camera);
    }

    // "name:file, ...": each file's bytes kept in the head under the name.
    void ReadStoredFiles(SectionReader& reader, CameraDescription& camera) const {
        const auto text = reader.Text("StoredFiles");
        if (!text) {
            return;
        }
        if (camera.additionalDataEeproms.empty()) {
            reader.Fail("StoredFiles",
                        "the head keeps files in its AdditionalDataEeproms: none given");
        }
        for (const std::string& item : CommaItems(*text)) {
            if (item.empty()) {
                continue;
            }
            // The first colon divides name from source, so the source may hold colons itself:
            // "setup:archive:a.ini" is the name "setup" with the source "archive:a.ini".
            const std::size_t colon = item.find(':');
            // The item is already trimmed, so a blank name or a blank source shows up as a colon
            // at the very start or end; "setup: " arrives as "setup:" and is refused.
            if (colon == std::string::npos || colon == 0 || colon + 1 == item.size()) {
                reader.Fail("StoredFiles", "expected name:file, found \"" + item + "\"");
            }
            camera.storedFiles.push_back(
                {Trimmed(item.substr(0, colon)),
                 StoredFileBytes(reader, Trimmed(item.substr(colon + 1)))});
        }
    }

    // The bytes of a stored file's source: "archive:<name>" is the member of the SDK's
    // configuration archive, so a description needs no file beside it wherever it is installed;
    // anything else a file relative to the description.
    std::vector<uint8_t> StoredFileBytes(SectionReader& reader, const std::string& source) const {
        // The prefix is matched exactly, lower case included; "Archive:x" would be taken for a
        // file name.
        constexpr std::string_view kArchivePrefix = "archive:";
        if (source.starts_with(kArchivePrefix)) {
            const std::string member = source.substr(kArchivePrefix.size());
            const std::unique_ptr<std::stringstream> stream =
                OpenEmbeddedConfigFile("ConfigFiles", member.c_str());
            if (!stream) {
                reader.Fail("StoredFiles", "the configuration archive holds no " + member);
            }
            // The content is copied out before the stream is closed, and the result is built from
            // that copy.
            const std::string bytes = stream->str();
            CloseEmbeddedConfigFile(stream.get());
            return {bytes.begin(), bytes.end()};
        }
        std::string bytes;
        try {
            // Joining an absolute source to the base yields the source itself, by the rules of
            // std::filesystem::path, so absolute paths work here as well.
            bytes = ReadDescribedFile(mBase / source);
        } catch (const std::runtime_error& error) {
            reader.Fail("StoredFiles", error.what());
        }
        return {bytes.begin(), bytes.end()};
    }

    // The SRN scratch registers and the sensor compensation table.
    static void ReadHeadTables(SectionReader& reader, CameraDescription& camera) {
        reader.ReadBool("ScratchRegisters", camera.scratchRegisters);
        SensorCompensationParameters& table = camera.sensorCompensation;
        if (const auto text = reader.Text("SensorCompensationTemperatures")) {
            // Unlike ByteList this loop refuses empty items: "10,,20" is an error, not two
            // temperatures.
            for (const std::string& item : CommaItems(*text)) {
                char* end = nullptr;
                // Base 10 on purpose differs from the other integer keys: "010" is ten here, and
                // "0x10" stops at the x and is refused.
                const long value = std::strtol(item.c_str(), &end, 10);
                // 127 ends the list in the EEPROM, so it is no temperature point.
                if (item.empty() || *end != '\0' || value < -128 || value > 126 ||
                    table.temperatures.size() == 10) {
                    reader.Fail(
                        "SensorCompensationTemperatures",
                        "expected 1 to 10 temperatures from -128 to 126, found \"" + *text + "\"");
                }
                // The range checked above, -128 to 126, fits int8_t, and a table that already
                // holds ten points has been refused before an eleventh could be added.
                table.temperatures.push_back(static_cast<int8_t>(value));
            }
        }
        reader.ReadInteger("SensorCompensationBlocks", table.blockCount, 1, 16);
    }

    static void ReadSensor(SectionReader& reader, CameraDescription& camera) {
        SensorParameters& sensor = camera.sensor;
        reader.ReadInteger("SensorWidth", sensor.width, 1, 8192);
        reader.ReadInteger("SensorHeight", sensor.height, 1, 8192);
        reader.ReadInteger("AdcBits", sensor.adcBits, 8, 16);
        reader.ReadDouble("BiasCounts", sensor.biasCounts, 0.0, 65535.0);
        reader.ReadDouble("ReadNoiseCounts", sensor.readNoiseCounts, 0.0, 1000.0);
        reader.ReadDouble("ElectronsPerCount", sensor.electronsPerCount, 1e-3, 1e6);
        reader.ReadDouble("DarkElectronsPerSecond", sensor.darkElectronsPerSecond, 0.0, 1e6);
        reader.ReadDouble("DarkReferenceTemperature", sensor.darkReferenceCelsius, -273.0, 100.0);
        // The lower bound lies above 0, since a doubling interval of no degrees has no meaning.
        // ElectronsPerCount and VerticalShiftChargeWidth exclude 0 by their bounds in the same
        // way.
        reader.ReadDouble("DarkDoublingTemperature", sensor.darkDoublingCelsius, 0.1, 100.0);
        reader.ReadBool("Leds", camera.hasLeds);
        reader.ReadDouble("LedElectronsPerSecond", sensor.ledElectronsPerSecond, 0.0, 1e9);
        // Comes after both reads so that it wins over the file: a head without LEDs gives no LED
        // light even when LedElectronsPerSecond is set, and the key still counts as known.
        if (!camera.hasLeds) {
            sensor.ledElectronsPerSecond = 0.0;
        }
        reader.ReadDouble("StrayLightElectronsPerSecond", sensor.strayLightElectronsPerSecond, 0.0,
                          1e9);
        reader.ReadDouble("SceneLightElectronsPerSecond", sensor.sceneLightElectronsPerSecond, 0.0,
                          1e9);
        reader.ReadBool("ShutterOpensOnHighLine", camera.shutterOpensOnHighLine);
        reader.ReadChoice("VerticalShiftSource", camera.verticalShiftSource, kVerticalShiftSources);
        reader.ReadDouble("VerticalShiftChargeMaximum", sensor.verticalShiftChargeMaximum, 0.0,
                          1e6);
        reader.ReadDouble("VerticalShiftChargeCentre", sensor.verticalShiftChargeCentre, -8192.0,
                          8192.0);
        reader.ReadDouble("VerticalShiftChargeWidth", sensor.verticalShiftChargeWidth, 1.0, 8192.0);
    }

    static void ReadEmGain(SectionReader& reader, CameraDescription& camera) {
        EmGainParameters& law = camera.emGain;
        reader.ReadInteger("EmStages", law.stages, 1, 10000);
        reader.ReadDouble("EmStageScale", law.stageScale, 0.0, 1.0);
        reader.ReadDouble("EmCurvature", law.curvature, 1.0, 1e6);
        reader.ReadDouble("EmRegisterStepsPerDegree", law.registerStepsPerDegree, 0.0, 200.0);
        reader.ReadDouble("EmReferenceTemperature", law.referenceCelsius, -273.0, 100.0);
        // The upper bound stays below 1, so the loss given by this key cannot be total.
        reader.ReadDouble("EmAgeing", law.ageing, 0.0, 0.99);

        EmDacParameters& dac = camera.emDac;
        reader.ReadInteger("GainDacBits", dac.gainDacBits, 8, 12);
        // ReadInteger can check a range but not a gap: 9, 10 and 11 pass it and are refused here.
        if (dac.gainDacBits != 8 && dac.gainDacBits != 12) {
            reader.Fail("GainDacBits", "expected 8 or 12");
        }
        reader.ReadInteger("EmGainDacAddress", dac.address, 1, 127);
        reader.ReadInteger("EmValueChannel", dac.valueChannel, 0, 255);
        // The word "none" is tested before the number is parsed, as ReadInteger would refuse it.
        // It clears the channel, while leaving the key out keeps the default.
        if (const auto text = reader.Text("EmEnableChannel")) {
            if (EqualsIgnoringCase(*text, "none")) {
                dac.enableChannel.reset();
            } else {
                // ReadInteger writes to a plain integer, so the number goes through a local before
                // it is put into the optional. The starting 0 does not survive, since the key is
                // known to be present.
                uint8_t channel = 0;
                reader.ReadInteger("EmEnableChannel", channel, 0, 255);
                dac.enableChannel = channel;
            }
        }
        reader.ReadBool("EmDacInverted", dac.inverted);
        // Runs once the EM gain DAC is complete, because it compares the amplifier restore channel
        // with that DAC's address and channels.
        ReadAmpRestore(reader, camera);
    }

    static void ReadAmpRestore(SectionReader& reader, CameraDescription& camera) {
        AmpRestoreParameters& ampRestore = camera.ampRestore;
        if (const auto text = reader.Text("AmpRestoreDacChannel")) {
            // "none" leaves the channel as the structure starts it; a number sets it.
            if (!EqualsIgnoringCase(*text, "none")) {
                uint8_t channel = 0;
                reader.ReadInteger("AmpRestoreDacChannel", channel, 0, 255);
                ampRestore.channel = channel;
            }
        }
        reader.ReadDouble("AmpRestoreCountsPerStep", ampRestore.countsPerStep, -1000.0, 1000.0);
        reader.ReadDouble("AmpRestoreZero", ampRestore.zeroDac, -100000.0, 100000.0);
        reader.ReadDouble("AmpRestoreZeroPerRegister", ampRestore.zeroPerRegister, -100.0, 100.0);
        reader.ReadDouble("AmpRestoreZeroPerMHz", ampRestore.zeroPerMegahertz, -10000.0, 10000.0);
        reader.ReadDouble("CompensationDacCountsPerStep", camera.compensationDac.countsPerStep,
                          -1000.0, 1000.0);
        reader.ReadDouble("CompensationDacZero", camera.compensationDac.zero, -4095.0, 4095.0);
        // A step other than 0 puts the compensation DAC in use, and a head with LEDs needs device
        // 13 for them. This depends on camera.hasLeds, which ReadSensor has set by now.
        if (camera.compensationDac.countsPerStep != 0.0 && camera.hasLeds) {
            reader.Fail("CompensationDacCountsPerStep",
                        "device 13 drives the LEDs of a head that has them");
        }
        const uint8_t emAddress = camera.emDac.address;
        // The amplifier restore channel is taken to lie on the DAC at address 12, so a clash is
        // possible only when the EM gain DAC has that address too.
        constexpr uint8_t kAmpRestoreDevice = 12;
        // The leading test on the channel matters: two empty optionals compare equal, so without
        // it a head with neither an enable nor a restore channel would fail. With the EM DAC at 12
        // and value channel 3, AmpRestoreDacChannel=3 is refused; with the EM DAC at another
        // address it is accepted.
        if (ampRestore.channel && emAddress == kAmpRestoreDevice &&
            (*ampRestore.channel == camera.emDac.valueChannel ||
             camera.emDac.enableChannel == ampRestore.channel)) {
            reader.Fail("AmpRestoreDacChannel", "is a channel of the EM gain DAC");
        }
    }

    static void ReadTemperature(SectionReader& reader, CameraDescription& camera) {
        TemperatureParameters& temperature = camera.temperature;
        // The default follows the transport, so that a USB camera without the key does not land on
        // the mailbox path refused below.
        temperature.path = camera.transport == Transport::Usb ? TemperaturePath::Register8Bit
                                                              : TemperaturePath::Mailbox;
        reader.ReadChoice("TemperaturePath", temperature.path, kTemperaturePaths);
        if (temperature.path == TemperaturePath::Mailbox && camera.transport == Transport::Usb) {
            reader.Fail("TemperaturePath", "USB heads have no command mailbox");
        }
        reader.ReadDouble("TemperatureScaleMaximum", temperature.scaleMaximum, -273.0, 100.0);
        reader.ReadDouble("TemperatureScaleMinimum", temperature.scaleMinimum, -273.0, 100.0);
        // Compared after both reads, so a description that gives one limit is checked against the
        // default of the other. Equal limits are refused too.
        if (temperature.scaleMaximum <= temperature.scaleMinimum) {
            reader.Fail("TemperatureScaleMinimum", "must lie below TemperatureScaleMaximum");
        }
        // Takes the defaults from the final path; the two keys below then replace offset and slope
        // one by one. The highest code has no key and stays that of the path.
        temperature.codec = DefaultCodec(temperature.path, camera);
        reader.ReadDouble("TemperatureCodecOffset", temperature.codec.offset, -1000.0, 1000.0);
        reader.ReadDouble("TemperatureCodecSlope", temperature.codec.slope, -100.0, 100.0);
        // The codec gives temperature as offset plus slope times code. With a slope of 0 all codes
        // would mean one temperature, and no code could be found for another.
        if (temperature.codec.slope == 0.0) {
            reader.Fail("TemperatureCodecSlope", "must not be 0");
        }
        // Must follow the reading's codec, which the 16-bit path copies as the start of its set
        // point codec.
        ReadSetPointCodec(reader, temperature);
        reader.ReadDouble("AmbientTemperature", temperature.ambientCelsius, -50.0, 60.0);
        reader.ReadDouble("CoolingTimeConstant", temperature.timeConstantSeconds, 0.001, 1e6);
        reader.ReadDouble("TemperatureReadingNoise", temperature.readingNoiseCelsius, 0.0, 0.1);
        reader.ReadDouble("CoolingFloor", temperature.coolingFloorCelsius, -273.0, 60.0);
    }

    // The host's conversions: 8-bit "26.54 - 0.649 x code", on Tirel and Pemrin heads (products
    // 7 and 8) without the 285 front end "(code - 153.56) / -3.4222", on USB Quell heads (15)
    // "27 + code / -1.53"; 12-bit Kelvin tenths of 3300/4095 mV; 16-bit a gain and offset of the
    // head data (our choice: 0.01 and -300); the equation path's 12-bit sensor code a gain and
    // offset of the head data (our choice: 1/16 and -200).
    static TemperatureCodec DefaultCodec(TemperaturePath path, const CameraDescription& camera) {
        // Each result below is offset, slope and highest code, the last being the top of an 8-,
        // 12- or 16-bit range. The constants here keep the host's form of the formula, which is
        // rearranged into offset and slope where it is used.
        constexpr double kTirelCodeAtZero = 153.56;
        constexpr double kTirelCodesPerDegree = 3.4222;
        constexpr int32_t kUsbQuell = 15;
        constexpr double kQuellZeroCodeCelsius = 27.0;
        constexpr double kQuellCodesPerDegree = 1.53;
        switch (path) {
            case TemperaturePath::Register8Bit:
                if (IsTirelOrPemrinWithoutThe285FrontEnd(camera)) {
                    // Dividing out (code - 153.56) / -3.4222 gives about 44.87 - 0.2922 x code:
                    // code 0 reads as 44.87 degrees and a code near 153.56 as 0.
                    return {kTirelCodeAtZero / kTirelCodesPerDegree, -1.0 / kTirelCodesPerDegree,
                            255};
                }
                if (camera.productId == kUsbQuell) {
                    // The slope is about -0.6536 degrees per code, so code 0 reads as 27 and code
                    // 100 as about -38.4.
                    return {kQuellZeroCodeCelsius, -1.0 / kQuellCodesPerDegree, 255};
                }
                // PCI cameras on this path end here as well, because their product id is -1 and
                // matches neither special case.
                return {26.54, -0.649, 255};
            case TemperaturePath::Adc12Bit:
                // 3300/4095 is 0.8058608 mV per code, and a tenth of that is the Kelvin per code.
                // Code 3700 comes to 298.17 K, or about 25.0 degrees after the offset.
                return {-273.16, 0.08058608, 4095};
            case TemperaturePath::Adc16Bit:
                // Code 30000 reads as 0 degrees, and the top code as 355.35.
                return {-300.0, 0.01, 65535};
            case TemperaturePath::Equation:
                // Code 3200 reads as 0 degrees, and the top code 4095 as about 55.9.
                return {-200.0, 0.0625, 4095};
            case TemperaturePath::Mailbox:
                // The mailbox path has no conversion of its own here and gets the
                // default-constructed codec returned after the switch.
                break;
        }
        return {};
    }

    // The host gives a Tirel or Pemrin head the 285 front end when its head model holds "285"
    // or "04".
    static bool IsTirelOrPemrinWithoutThe285FrontEnd(const CameraDescription& camera) {
        const bool tirelOrPemrin = camera.productId == 7 || camera.productId == 8;
        // Both marks are searched for anywhere in the model text and with case kept, so "04"
        // inside a longer digit run counts too. An empty model holds neither and leaves a product
        // 7 or 8 without the front end.
        const bool frontEnd285 = camera.headModel.find("285") != std::string::npos ||
                                 camera.headModel.find("04") != std::string::npos;
        return tirelOrPemrin && !frontEnd285;
    }

    // The paths whose set point the head data converts with an equation of its own: the equation
    // path always (a 16-bit code, our choice 0.01 and -300), the 16-bit path when the keys give
    // one (starting from the reading's).
    static void ReadSetPointCodec(SectionReader& reader, TemperatureParameters& temperature) {
        const bool equation = temperature.path == TemperaturePath::Equation;
        // Asks whether the keys are present, not what they hold, since a value equal to the
        // default still counts as given. The second key may go unasked here, but ReadDouble below
        // marks both as known.
        const bool given = reader.Text("TemperatureSetPointOffset").has_value() ||
                           reader.Text("TemperatureSetPointSlope").has_value();
        // Leaves setPointCodec untouched, so it stays as the structure starts it.
        if (!equation && !given) {
            return;
        }
        if (!equation && temperature.path != TemperaturePath::Adc16Bit) {
            reader.Fail("TemperatureSetPointSlope",
                        "only the adc16 and equation paths convert the set point apart");
        }
        // Starting from a complete codec lets the keys be given singly: on the adc16 path with its
        // defaults, TemperatureSetPointOffset=-290 yields an offset of -290 with the slope still
        // 0.01.
        TemperatureCodec setPoint =
            equation ? TemperatureCodec{-300.0, 0.01, 65535} : temperature.codec;
        reader.ReadDouble("TemperatureSetPointOffset", setPoint.offset, -1000.0, 1000.0);
        reader.ReadDouble("TemperatureSetPointSlope", setPoint.slope, -100.0, 100.0);
        if (setPoint.slope == 0.0) {
            reader.Fail("TemperatureSetPointSlope", "must not be 0");
        }
        temperature.setPointCodec = setPoint;
    }

    static void ReadFaults(SectionReader& reader, FaultSettings& faults) {
        reader.ReadBool("FaultMailboxSilent", faults.mailboxSilent);
        reader.ReadBool("FaultMailboxWrongEcho", faults.mailboxWrongEcho);
        reader.ReadBool("FaultMailboxBadChecksum", faults.mailboxBadChecksum);
        if (const auto list = reader.AddressList("FaultI2CNack")) {
            for (const uint8_t address : *list) {
                // The address itself is the index; AddressList has limited it to 1 to 127.
                // Addresses not listed keep their default, and one listed twice changes nothing.
                faults.i2cNack[address] = true;
            }
        }
        reader.ReadBool("FaultEepromWriteFails", faults.eepromWriteFails);
        reader.ReadBool("FaultEepromReadBackDiffers", faults.eepromReadBackDiffers);
        reader.ReadBool("FaultUsbTimeout", faults.usbTimeout);
        reader.ReadBool("FaultUsbStall", faults.usbStall);
        reader.ReadInteger("FaultUsbUnplugAfterFrames", faults.usbUnplugAfterFrames, -1,
                           std::numeric_limits<int32_t>::max());
        reader.ReadInteger("FaultUsbReplugAfterMs", faults.usbReplugAfterMs, -1,
                           std::numeric_limits<int32_t>::max());
        reader.ReadBool("FaultUsbReplugPowerLost", faults.usbReplugPowerLost);
        reader.ReadBool("FaultDriverRequestFails", faults.driverRequestFails);
        reader.ReadInteger("FaultFramesLost", faults.framesLost, 0,
                           std::numeric_limits<int32_t>::max());
        reader.ReadBool("FaultOverTemperature", faults.overTemperature);
        reader.ReadBool("FaultSensorModePending", faults.sensorModeSwitchPending);
    }

    // A camera that waits for its cable to go in is out at start unless the description says
    // otherwise; a place given in part takes the defaults of UsbBus, UsbHubPorts and UsbPort.
    static void ReadUsbEvents(SectionReader& reader, UsbEventSettings& events) {
        constexpr int64_t kLatest = std::numeric_limits<int32_t>::max();
        reader.ReadInteger("FaultUsbPlugInAfterMs", events.plugInAfterMs, -1, kLatest);
        // Any delay of 0 or more means the camera starts unplugged. With FaultUsbPlugInAfterMs=500
        // this is false, and with -1 it is true.
        events.pluggedInAtStart = events.plugInAfterMs < 0;
        // Read after the derived value so that an explicit key overrides it; the other order would
        // discard what the description says.
        reader.ReadBool("UsbPluggedInAtStart", events.pluggedInAtStart);
        reader.ReadInteger("FaultUsbUnplugAfterMs", events.unplugAfterMs, -1, kLatest);
        reader.ReadInteger("FaultUsbPowerLostAfterMs", events.powerLostAfterMs, -1, kLatest);
        reader.ReadInteger("FaultUsbLinkBlipAfterMs", events.linkBlipAfterMs, -1, kLatest);
        // The presence of the keys is noted apart from their values, because a key that repeats
        // the default still names a place for the replug.
        const bool bus = reader.Text("FaultUsbReplugBus").has_value();
        const bool port = reader.Text("FaultUsbReplugPort").has_value();
        reader.ReadInteger("FaultUsbReplugBus", events.replugBus, 1, 255);
        reader.ReadInteger("FaultUsbReplugPort", events.replugPort, 0, 127);
        const auto hubs = reader.ByteList("FaultUsbReplugHubPorts", 1, 255);
        if (hubs) {
            if (hubs->size() > kMostUsbHubs) {
                reader.Fail("FaultUsbReplugHubPorts",
                            "at most " + std::to_string(kMostUsbHubs) + " hub ports");
            }
            events.replugHubPorts = *hubs;
        }
        // One of the three keys is enough. FaultUsbReplugPort=3 alone moves the camera, and so
        // does an empty FaultUsbReplugHubPorts, which names a place without hubs.
        events.replugElsewhere = bus || port || hubs.has_value();
    }

    // A USB camera's slot is its whole place: one port number serves on each bus and behind
    // each hub. A camera whose cable is out at start may have another's place: it is the camera
    // plugged in there once that one's cable came out.
    void CheckTransportSlots(const SimulationDescription& description) const {
        // The transport leads the tuple, so PCI card 0 and USB port 0 do not clash. The hub ports
        // are compared as a sequence: port 3 behind hub port 2 and port 3 directly on the bus are
        // two places.
        std::set<std::tuple<Transport, int32_t, std::vector<uint8_t>, int32_t>> slots;
        for (const CameraDescription& camera : description.cameras) {
            const bool pci = camera.transport == Transport::Pci;
            // The skipped camera is not entered either, so it neither clashes with another nor
            // blocks the place for a later one.
            if (!pci && !camera.usbEvents.pluggedInAtStart) {
                continue;
            }
            const int32_t slot = pci ? camera.cardIndex : camera.usbPort;
            // A PCI camera is told apart by its card index alone. Its bus and hub fields are
            // filled with fixed values so that USB keys left in its section cannot make two equal
            // cards look different.
            const auto place =
                pci ? std::tuple(camera.transport, 0, std::vector<uint8_t>{}, slot)
                    : std::tuple(camera.transport, camera.usbBus, camera.usbHubPorts, slot);
            // insert reports false when an equal place is already in the set, which makes this
            // camera, the later in file order, the one named in the error.
            if (!slots.insert(place).second) {
                throw SimulationDescriptionError(mFileName + ": [" + camera.section +
                                                 "] uses the " +
                                                 (pci ? "card index " : "USB port ") +
                                                 std::to_string(slot) + " of an earlier camera");
            }
        }
    }

    const CSimpleIniA& mIni;
    const std::string mFileName;
    const std::filesystem::path mBase;
};

// Common end of ReadFile and ReadText. The file name serves the error messages, and relative paths
// in the description start from the base.
SimulationDescription Parse(std::string_view text, const std::string& fileName,
                            const std::filesystem::path& base) {
    CSimpleIniA ini;
    // With multiple keys off, a key repeated within a section counts once, with its last value.
    ini.SetMultiKey(false);
    // SimpleIni reports failures as negative codes. The length is passed along, so the view needs
    // no terminator.
    if (ini.LoadData(text.data(), text.size()) < 0) {
        throw SimulationDescriptionError(fileName + ": not a readable INI text");
    }
    // The parser refers to the local INI data, which lives until Parse has returned the finished
    // description.
    return DescriptionParser(ini, fileName, base).Parse();
}

}  // namespace

SimulationDescription SimulationDescriptionReader::ReadFile(const std::filesystem::path& file) {
    std::string text;
    // The try covers the reading of the file alone. Errors of the parsing below already name file,
    // section and key and should not gain a second prefix.
    try {
        text = ReadDescribedFile(file);
    } catch (const std::runtime_error& error) {
        throw SimulationDescriptionError(std::string("simulation description: ") + error.what());
    }
    // The directory of the file becomes the base, so images and stored files are found beside the
    // description whatever the working directory is.
    return Parse(text, file.string(), file.parent_path());
}

SimulationDescription SimulationDescriptionReader::ReadText(
    std::string_view text, const std::filesystem::path& baseDirectory) {
    // Text has no file name, so a fixed phrase takes its place in the messages, and the caller
    // supplies the directory that relative paths start from.
    return Parse(text, "simulation description", baseDirectory);
}

}  // namespace OrvelSim
