// The SDK's INI document over SimpleIni: the library holds and formats the document; this class
// adds the argument checks, the exact-case key test and the result codes its users expect.
#include "util/OrvelIniParser.h"

#include "util/SafeString.h"

// Narrow texts only (no wide-character converter); the packaged header keeps the template
// definitions behind SI_IMPLEMENTATION, so this file instantiates what it uses.
#define SI_NO_CONVERSION
#define SI_IMPLEMENTATION
#include <SimpleIni.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <limits>
#include <string>

struct TOrvelIniParser::Document {
    CSimpleIniA ini;
};

namespace {

bool ContainsLineBreak(const char* text) {
    return std::strpbrk(text, "\r\n") != nullptr;
}

// Names the saved file could not give back as written: a line break ends the line; a "]" in a
// section name ends its header early; a key that begins with "[", ";" or "#" reads back as a
// section header or a comment, and one holding "=" splits where its value seems to begin.
bool BreaksSavedFile(const char* section, const char* key) {
    return ContainsLineBreak(section) || ContainsLineBreak(key) ||
           std::strchr(section, ']') != nullptr ||
           (key[0] != '\0' && std::strchr("[;#", key[0]) != nullptr) ||
           std::strchr(key, '=') != nullptr;
}

// The library ends lines the Unix way here; the saved file keeps CR LF like the files the SDK
// has always written, so readers on either system see the same bytes.
std::string WithCrLfLineEnds(const std::string& text) {
    std::string converted;
    converted.reserve(text.size() + text.size() / 8);
    for (const char character : text) {
        if (character == '\n') {
            converted += '\r';
        }
        converted += character;
    }
    return converted;
}

bool WriteWholeFile(const char* fileName, const std::string& bytes) {
    std::ofstream file(fileName, std::ios::binary | std::ios::trunc);
    if (!file) {
        return false;
    }
    file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    file.close();
    return !file.fail();
}

std::int32_t HeldToInt32(long value) {
    return static_cast<std::int32_t>(std::clamp<long>(
        value, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max()));
}

}  // namespace

TOrvelIniParser::TOrvelIniParser() : mDocument(std::make_unique<Document>()) {
    mDocument->ini.SetUnicode(true);
    mDocument->ini.SetMultiKey(false);
    mDocument->ini.SetMultiLine(false);
}

TOrvelIniParser::~TOrvelIniParser() = default;

int TOrvelIniParser::Save(const char* fileName) const {
    if (mDocument->ini.IsEmpty()) {
        return kDocumentEmpty;
    }
    if (fileName == nullptr) {
        return kNoFileName;
    }
    std::string text;
    if (mDocument->ini.Save(text, /*a_bAddSignature=*/true) < 0) {
        return kRefused;
    }
    return WriteWholeFile(fileName, WithCrLfLineEnds(text)) ? kDone : kRefused;
}

int TOrvelIniParser::WriteString(const char* section, const char* key, const char* value) {
    if (const int check = CheckSectionAndKey(section, key); check != kDone) {
        return check;
    }
    if (value == nullptr) {
        return kNoValue;
    }
    if (BreaksSavedFile(section, key) || ContainsLineBreak(value)) {
        return kRefused;
    }
    return mDocument->ini.SetValue(section, key, value) < 0 ? kRefused : kDone;
}

int TOrvelIniParser::WriteLong(const char* section, const char* key, std::int32_t value) {
    if (const int check = CheckSectionAndKey(section, key); check != kDone) {
        return check;
    }
    if (BreaksSavedFile(section, key)) {
        return kRefused;
    }
    return mDocument->ini.SetLongValue(section, key, value) < 0 ? kRefused : kDone;
}

int TOrvelIniParser::WriteBoolean(const char* section, const char* key, bool value) {
    if (const int check = CheckSectionAndKey(section, key); check != kDone) {
        return check;
    }
    if (BreaksSavedFile(section, key)) {
        return kRefused;
    }
    return mDocument->ini.SetBoolValue(section, key, value) < 0 ? kRefused : kDone;
}

int TOrvelIniParser::ReadString(const char* section, const char* key, char* buffer,
                                std::size_t maxLength) const {
    if (const int check = CheckSectionAndKey(section, key); check != kDone) {
        return check;
    }
    if (buffer == nullptr) {
        return kRefused;
    }
    if (const int check = CheckReadable(section, key); check != kDone) {
        return check;
    }
    const char* const value = mDocument->ini.GetValue(section, key, nullptr);
    if (value == nullptr) {
        return kValueUnreadable;
    }
    SafeStrNCpy(buffer, value, maxLength);
    return kDone;
}

int TOrvelIniParser::ReadLong(const char* section, const char* key, std::int32_t& value) const {
    if (const int check = CheckReadable(section, key); check != kDone) {
        return check;
    }
    value = HeldToInt32(mDocument->ini.GetLongValue(section, key, 0));
    return kDone;
}

int TOrvelIniParser::ReadBoolean(const char* section, const char* key, bool& value) const {
    if (const int check = CheckReadable(section, key); check != kDone) {
        return check;
    }
    value = mDocument->ini.GetBoolValue(section, key, false);
    return kDone;
}

int TOrvelIniParser::CheckSectionAndKey(const char* section, const char* key) {
    if (section == nullptr) {
        return kNoSection;
    }
    if (key == nullptr) {
        return kNoKey;
    }
    return kDone;
}

// The library finds names whatever their case; the key must exist with exactly this case.
int TOrvelIniParser::FindKey(const char* section, const char* key) const {
    CSimpleIniA::TNamesDepend keys;
    mDocument->ini.GetAllKeys(section, keys);
    const bool found = std::ranges::any_of(keys, [key](const CSimpleIniA::Entry& entry) {
        return std::strcmp(entry.pItem, key) == 0;
    });
    return found ? kDone : kKeyNotFound;
}

// The checks every read makes before it looks at the value (the buffer test of ReadString
// comes between the argument check and these).
int TOrvelIniParser::CheckReadable(const char* section, const char* key) const {
    if (const int check = CheckSectionAndKey(section, key); check != kDone) {
        return check;
    }
    if (mDocument->ini.IsEmpty()) {
        return kDocumentEmpty;
    }
    return FindKey(section, key);
}
