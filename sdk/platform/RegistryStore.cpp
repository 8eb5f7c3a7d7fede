// The registry stand-in over SimpleIni: key paths as section names, values in the text forms of
// registry export files, and whole-file replacement on every write.
#include "platform/RegistryStore.h"

// Narrow texts only (no wide-character converter); the packaged header keeps the template
// definitions behind SI_IMPLEMENTATION, so this file instantiates what it uses.
#define SI_NO_CONVERSION
#define SI_IMPLEMENTATION
#include <SimpleIni.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <optional>
#include <span>
#include <system_error>

#include "util/UserFolders.h"
#include "util/WholeFileReplace.h"

namespace OrvelPlatform {
namespace {

// Keeps registry values in an INI file and turns their texts into the bytes a registry read would
// return. A call that needs the file builds a new document and loads mFile into it, so the path is
// the only state that calls share. Reads look the value up by section and name, then ValueBytes
// picks one of three text forms; ReadDword builds on ReadBytes and joins the bytes into a number.
// WriteDword loads, changes one value, serialises the whole document and replaces the file. Paths
// lose their outer separators and are checked before the file is touched.
constexpr char kSeparator = '\\';
constexpr std::string_view kDwordPrefix = "dword:";
constexpr std::string_view kBinaryPrefix = "hex:";
constexpr std::size_t kDwordSize = 4;
// Eight hex digits of four bits each fill exactly 32 bits, so the shifts in DwordBytes cannot push
// a digit out.
constexpr std::size_t kMaxDwordDigits = 8;

bool EqualIgnoringCase(std::string_view a, std::string_view b) {
    // Sizes are compared first because std::equal takes its length from `a` alone and would read
    // past a shorter `b`. The casts matter too: tolower is undefined for a negative char.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

bool StartsWithIgnoringCase(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() && EqualIgnoringCase(text.substr(0, prefix.size()), prefix);
}

// Returns a view into the caller's text, so that text must outlive the result. Inner separators
// stay: "\A\B\" becomes "A\B", and a path of separators alone becomes "", the top.
std::string_view WithoutOuterSeparators(std::string_view path) {
    while (!path.empty() && path.front() == kSeparator) {
        path.remove_prefix(1);
    }
    while (!path.empty() && path.back() == kSeparator) {
        path.remove_suffix(1);
    }
    return path;
}

// A section name must not end its own header line; a value name must not end the key or start
// a comment.
bool IsStorableKeyPath(std::string_view path) {
    return path.find_first_of("[]\r\n") == std::string_view::npos;
}

bool IsStorableValueName(std::string_view name) {
    // The empty test must come first, since front() and back() need a character. Outer blanks are
    // refused because the INI parser trims them from a name, so it would not be found again after
    // a reload.
    return !name.empty() && name.find_first_of("=\r\n") == std::string_view::npos &&
           name.front() != ';' && name.front() != '#' && name.front() != ' ' && name.back() != ' ';
}

std::optional<uint8_t> HexDigit(char character) {
    if (character >= '0' && character <= '9') {
        return static_cast<uint8_t>(character - '0');
    }
    const char lower = static_cast<char>(std::tolower(static_cast<unsigned char>(character)));
    if (lower >= 'a' && lower <= 'f') {
        return static_cast<uint8_t>(lower - 'a' + 10);
    }
    return std::nullopt;
}

// Reads the digits as one big-endian hex number, then stores it low byte first, as the registry
// holds it: "1234" gives 0x1234 and the bytes 34 12 00 00. Short input is thus padded with zeros
// at the high end.
std::optional<std::vector<uint8_t>> DwordBytes(std::string_view digits) {
    if (digits.empty() || digits.size() > kMaxDwordDigits) {
        return std::nullopt;
    }
    uint32_t number = 0;
    for (const char character : digits) {
        const std::optional<uint8_t> digit = HexDigit(character);
        if (!digit) {
            return std::nullopt;
        }
        number = (number << 4) | *digit;
    }
    std::vector<uint8_t> bytes(kDwordSize);
    for (std::size_t i = 0; i < kDwordSize; ++i) {
        bytes[i] = static_cast<uint8_t>(number >> (8 * i));
    }
    return bytes;
}

// "01,a0,ff": each byte one or two hex digits, blanks around them allowed; "" is no bytes.
std::optional<std::vector<uint8_t>> BinaryBytes(std::string_view list) {
    std::vector<uint8_t> bytes;
    if (list.find_first_not_of(' ') == std::string_view::npos) {
        return bytes;
    }
    std::size_t start = 0;
    // The bound is inclusive so that a trailing comma is seen: in "01," the second round starts at
    // 3, the list's size, finds an empty piece and rejects the list. For "01" the start moves to
    // 3, past size 2, and the loop ends.
    while (start <= list.size()) {
        const std::size_t comma = std::min(list.find(',', start), list.size());
        std::string_view piece = list.substr(start, comma - start);
        while (!piece.empty() && piece.front() == ' ') {
            piece.remove_prefix(1);
        }
        while (!piece.empty() && piece.back() == ' ') {
            piece.remove_suffix(1);
        }
        if (piece.empty() || piece.size() > 2) {
            return std::nullopt;
        }
        uint8_t byte = 0;
        for (const char character : piece) {
            const std::optional<uint8_t> digit = HexDigit(character);
            if (!digit) {
                return std::nullopt;
            }
            byte = static_cast<uint8_t>((byte << 4) | *digit);
        }
        bytes.push_back(byte);
        start = comma + 1;
    }
    return bytes;
}

// Text as the registry holds it: UTF-16 little-endian code units and a terminator. The file's
// texts are 8-bit, each byte one code unit.
std::vector<uint8_t> TextBytes(std::string_view text) {
    std::vector<uint8_t> bytes;
    // Two bytes per character plus the terminator: "ab" becomes 61 00 62 00 00 00, and an empty
    // text still gives two zero bytes.
    bytes.reserve(2 * (text.size() + 1));
    for (const char character : text) {
        bytes.push_back(static_cast<uint8_t>(character));
        bytes.push_back(0);
    }
    bytes.push_back(0);
    bytes.push_back(0);
    return bytes;
}

// A text that carries a known prefix must fit that form; "dword:xyz" yields no value rather than
// falling back to text. A text with neither prefix, such as "hex(2):00", is stored text.
std::optional<std::vector<uint8_t>> ValueBytes(std::string_view text) {
    if (StartsWithIgnoringCase(text, kDwordPrefix)) {
        return DwordBytes(text.substr(kDwordPrefix.size()));
    }
    if (StartsWithIgnoringCase(text, kBinaryPrefix)) {
        return BinaryBytes(text.substr(kBinaryPrefix.size()));
    }
    return TextBytes(text);
}

std::string DwordText(uint32_t value) {
    char text[32];
    // Always eight digits, so DwordBytes reads back the same number: 1 becomes "dword:00000001".
    std::snprintf(text, sizeof(text), "dword:%08x", value);
    return text;
}

// Loads the file into `document`: true also when the file does not exist (an empty registry),
// false when it exists and cannot be read.
bool Load(const std::filesystem::path& file, CSimpleIniA& document) {
    std::error_code error;
    if (file.empty() || !std::filesystem::exists(file, error)) {
        // A missing file leaves `error` clear and counts as an empty registry. If the check itself
        // fails, for instance for lack of permission on a folder, `error` is set and the load
        // fails.
        return !error;
    }
    if (!std::filesystem::is_regular_file(file, error)) {
        return false;
    }
    return document.LoadFile(file.c_str()) >= 0;
}

// With multi-key off, a key repeated in a section answers with its last value. The document is
// returned as a temporary and so built in place in the caller, without a copy.
CSimpleIniA MakeDocument() {
    return CSimpleIniA(/*a_bIsUtf8=*/false, /*a_bMultiKey=*/false, /*a_bMultiLine=*/false);
}

}  // namespace

TRegistryStore::TRegistryStore() : mFile(DefaultPath()) {}

TRegistryStore::TRegistryStore(std::filesystem::path file) : mFile(std::move(file)) {}

std::filesystem::path TRegistryStore::DefaultPath() {
    const std::filesystem::path configHome =
        OrvelUtility::UserFolderPath(OrvelUtility::UserFolder::kConfig);
    if (configHome.empty()) {
        return {};
    }
    return configHome / "orvel" / "registry.ini";
}

std::vector<std::string> TRegistryStore::SubkeyNames(std::string_view keyPath) const {
    const std::string_view parent = WithoutOuterSeparators(keyPath);
    CSimpleIniA document = MakeDocument();
    if (!IsStorableKeyPath(parent) || !Load(mFile, document)) {
        return {};
    }
    CSimpleIniA::TNamesDepend sections;
    document.GetAllSections(sections);
    // The list from GetAllSections does not follow the file, so it is sorted by load order to keep
    // the order promised to callers.
    sections.sort(CSimpleIniA::Entry::LoadOrder());

    std::vector<std::string> names;
    for (const CSimpleIniA::Entry& section : sections) {
        std::string_view path = WithoutOuterSeparators(section.pItem);
        if (!parent.empty()) {
            // The length test comes first and makes the index below it valid. The separator test
            // keeps siblings apart: for parent "A", section "AB\C" is skipped while "A\B\C" goes
            // on as "B\C".
            if (path.size() <= parent.size() + 1 || !StartsWithIgnoringCase(path, parent) ||
                path[parent.size()] != kSeparator) {
                continue;
            }
            path.remove_prefix(parent.size() + 1);
        }
        // Only the first component counts, so "B\C" reports B even when no section names B itself.
        // Repeats that differ in case are dropped, and the first spelling in the file stays.
        const std::string_view name = path.substr(0, path.find(kSeparator));
        const bool known = std::any_of(names.begin(), names.end(), [name](const std::string& seen) {
            return EqualIgnoringCase(seen, name);
        });
        if (!name.empty() && !known) {
            names.emplace_back(name);
        }
    }
    return names;
}

int32_t TRegistryStore::ReadBytes(std::string_view keyPath, std::string_view valueName,
                                  std::size_t maxBytes, std::vector<uint8_t>& bytes) const {
    const std::string section(WithoutOuterSeparators(keyPath));
    const std::string name(valueName);
    if (!IsStorableKeyPath(section) || !IsStorableValueName(name)) {
        return RegistryResult::kInvalidParameter;
    }
    CSimpleIniA document = MakeDocument();
    if (!Load(mFile, document)) {
        return RegistryResult::kAccessDenied;
    }
    const char* const text = document.GetValue(section.c_str(), name.c_str(), nullptr);
    if (text == nullptr) {
        return RegistryResult::kNotFound;
    }
    // `text` points into `document`, which lives until the return; ValueBytes copies what it
    // needs.
    std::optional<std::vector<uint8_t>> read = ValueBytes(text);
    if (!read) {
        return RegistryResult::kInvalidData;
    }
    // Checked before `bytes` is assigned, so a value that is too long leaves the caller's buffer
    // as it was.
    if (read->size() > maxBytes) {
        return RegistryResult::kMoreData;
    }
    bytes = std::move(*read);
    return RegistryResult::kSuccess;
}

int32_t TRegistryStore::ReadDword(std::string_view keyPath, std::string_view valueName,
                                  uint32_t& value) const {
    std::vector<uint8_t> bytes;
    const int32_t result = ReadBytes(keyPath, valueName, kDwordSize, bytes);
    if (result != RegistryResult::kSuccess) {
        return result;
    }
    // ReadBytes was limited to four bytes, so the largest shift is 24. "hex:34,12" gives 0x1234,
    // and "hex:" with no bytes gives 0. A one-character text also fits in four bytes and is read
    // as a number: "1" gives 0x31.
    uint32_t number = 0;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        number |= static_cast<uint32_t>(bytes[i]) << (8 * i);
    }
    value = number;
    return RegistryResult::kSuccess;
}

int32_t TRegistryStore::WriteDword(std::string_view keyPath, std::string_view valueName,
                                   uint32_t value) const {
    const std::string section(WithoutOuterSeparators(keyPath));
    const std::string name(valueName);
    // Unlike a read, a write also refuses the top itself, as a value needs a named section to live
    // in.
    if (section.empty() || !IsStorableKeyPath(section) || !IsStorableValueName(name)) {
        return RegistryResult::kInvalidParameter;
    }
    CSimpleIniA document = MakeDocument();
    // A file that exists but fails to load stops the write here; going on would replace its
    // contents with this single value.
    if (mFile.empty() || !Load(mFile, document)) {
        return RegistryResult::kAccessDenied;
    }
    if (document.SetValue(section.c_str(), name.c_str(), DwordText(value).c_str()) < 0) {
        return RegistryResult::kAccessDenied;
    }
    std::string contents;
    if (document.Save(contents) < 0) {
        return RegistryResult::kAccessDenied;
    }
    std::error_code folderError;
    // A bare file name has no parent to create. The error code is what gets tested, because
    // create_directories also returns false when the folder already exists.
    if (mFile.has_parent_path()) {
        std::filesystem::create_directories(mFile.parent_path(), folderError);
    }
    if (folderError || OrvelUtility::ReplaceWholeFile(mFile, std::as_bytes(std::span(contents)))) {
        return RegistryResult::kAccessDenied;
    }
    return RegistryResult::kSuccess;
}

}  // namespace OrvelPlatform
