// The spooled-files metadata document and its file.
#include "acquisition/SpooledFilesMetadata.h"

#include <algorithm>
#include <array>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "util/Log.h"
#include "util/PathString.h"

namespace {

// Keeps the settings of a spool series as section, key and value entries of one INI document,
// which the parser object holds, and reads them back from it. Public setters and getters pick the
// section and key, and the private write and read overloads do the parser call and turn its
// outcome into 0 or 1. A value that fails a setter's check never reaches the parser, so what the
// document held before stays. SaveFile stores the document as it stands at that moment, so it
// belongs after the setters.
constexpr const char* kMultiImage = "MultiImage";
constexpr const char* kData = "Data";
constexpr const char* kStorage = "Storage";
constexpr const char* kFileName = "acquisitionmetadata.ini";
constexpr const char* kMono16 = "Mono16";
constexpr const char* kMono32 = "Mono32";
constexpr const char* kLayout = "FractionalMultiImageMultiDir";
// The cut applies to the folder text alone, before the separator and file name are added.
constexpr size_t kPathLimit = 259;

// One debug record of at most 255 characters, line feeds removed.
void LogFailure(const char* function, const char* format, ...)
    __attribute__((format(printf, 2, 3)));
void LogFailure(const char* function, const char* format, ...) {
    // Checked first so that nothing is formatted while debug records are off.
    if (!OrvelLog::Enabled(OrvelLog::Severity::debug)) {
        return;
    }
    std::array<char, 256> text{};
    va_list arguments;
    va_start(arguments, format);
    // vsnprintf cuts a longer message at 255 characters and still ends it with a zero, so the
    // string built from the array below is bounded.
    std::vsnprintf(text.data(), text.size(), format, arguments);
    va_end(arguments);
    std::string message(text.data());
    message.erase(std::remove(message.begin(), message.end(), '\n'), message.end());
    OrvelLog::Record{OrvelLog::Severity::debug, function, 0} << message;
}

}  // namespace

TSpooledFilesMetadata::TSpooledFilesMetadata()
    : mp_orvelIniParser(std::make_unique<TOrvelIniParser>()) {}

TSpooledFilesMetadata::~TSpooledFilesMetadata() = default;

// Sizes and dimensions of 0 or less are refused before the parser sees them. After SetFileSize(5),
// a SetFileSize(0) returns 1 and the document still holds 5.
int TSpooledFilesMetadata::writeIfGreaterThanZero(const char* section, const char* key,
                                                  int32_t value) {
    if (value > 0) {
        return write(section, key, value);
    }
    LogFailure("writeIfGreaterThanZero",
               "TSpooledFilesMetadata::writeIfGreaterThanZero - _l_value(%ld) cannot be less "
               "than 1\n",
               static_cast<long>(value));
    return 1;
}

// The three write overloads are chosen by the type of the value alone, and that choice also fixes
// the parser call. A wrongly typed argument therefore compiles and is stored in another form.
int TSpooledFilesMetadata::write(const char* section, const char* key, int32_t value) {
    if (mp_orvelIniParser && mp_orvelIniParser->WriteLong(section, key, value) == 0) {
        return 0;
    }
    LogFailure("write", "mp_orvelIniParser::WriteLong - Failed to write %ld\n",
               static_cast<long>(value));
    return 1;
}

int TSpooledFilesMetadata::write(const char* section, const char* key, bool value) {
    if (mp_orvelIniParser && mp_orvelIniParser->WriteBoolean(section, key, value) == 0) {
        return 0;
    }
    LogFailure("write", "mp_orvelIniParser::WriteBoolean - Failed to write %s\n",
               value ? "true" : "false");
    return 1;
}

// This overload must stay beside the bool one: without it a const char* would convert silently to
// bool and be stored as true.
int TSpooledFilesMetadata::write(const char* section, const char* key, const char* value) {
    if (mp_orvelIniParser && mp_orvelIniParser->WriteString(section, key, value) == 0) {
        return 0;
    }
    // A null value is logged as empty text, because printing a null pointer with %s is undefined.
    LogFailure("write", "mp_orvelIniParser::WriteString - Failed to write %s\n",
               value != nullptr ? value : "");
    return 1;
}

// The parser reads into a local, so on failure the caller's variable keeps its old value and a
// default set beforehand survives. A null pointer counts as a failed read.
int TSpooledFilesMetadata::read(const char* section, const char* key, int32_t* value) {
    int32_t number = 0;
    if (value != nullptr && mp_orvelIniParser &&
        mp_orvelIniParser->ReadLong(section, key, number) == 0) {
        *value = number;
        return 0;
    }
    LogFailure("read", "mp_orvelIniParser::ReadLong(%s, %s) - Failed to read value\n", section,
               key);
    return 1;
}

int TSpooledFilesMetadata::read(const char* section, const char* key, bool* value) {
    bool flag = false;
    if (value != nullptr && mp_orvelIniParser &&
        mp_orvelIniParser->ReadBoolean(section, key, flag) == 0) {
        *value = flag;
        return 0;
    }
    LogFailure("read", "mp_orvelIniParser::ReadBoolean(%s, %s) - Failed to read value\n", section,
               key);
    return 1;
}

// The parser is offered one byte less than the buffer holds. Both callers pass zeroed arrays, so
// their last byte remains a terminator as long as the parser keeps to that length.
int TSpooledFilesMetadata::read(const char* section, const char* key, char* buffer, size_t size) {
    if (buffer != nullptr && size > 0 && mp_orvelIniParser &&
        mp_orvelIniParser->ReadString(section, key, buffer, size - 1) == 0) {
        return 0;
    }
    LogFailure("read", "mp_orvelIniParser::ReadString(%s, %s) - Failed to read value\n", section,
               key);
    return 1;
}

int TSpooledFilesMetadata::SetFileSize(int32_t value) {
    return writeIfGreaterThanZero(kMultiImage, "FileSize", value);
}
int TSpooledFilesMetadata::GetFileSize(int32_t* value) {
    return read(kMultiImage, "FileSize", value);
}
int TSpooledFilesMetadata::SetFilesPerDir(int32_t value) {
    return writeIfGreaterThanZero(kMultiImage, "FilesPerDir", value);
}
int TSpooledFilesMetadata::GetFilesPerDir(int32_t* value) {
    return read(kMultiImage, "FilesPerDir", value);
}
int TSpooledFilesMetadata::SetImageSizeBytes(int32_t value) {
    return writeIfGreaterThanZero(kData, "ImageSizeBytes", value);
}
int TSpooledFilesMetadata::GetImageSizeBytes(int32_t* value) {
    return read(kData, "ImageSizeBytes", value);
}
// The three AOI values are write-only here: they have no getters and are not part of
// ISpooledFilesMetadata, so code must hold the concrete class to set them.
int TSpooledFilesMetadata::SetAOIHeight(int32_t value) {
    return writeIfGreaterThanZero(kData, "AOIHeight", value);
}
int TSpooledFilesMetadata::SetAOIWidth(int32_t value) {
    return writeIfGreaterThanZero(kData, "AOIWidth", value);
}
int TSpooledFilesMetadata::SetAOIStride(int32_t value) {
    return writeIfGreaterThanZero(kData, "AOIStride", value);
}
// Both values of a bool are valid, so this goes straight to write without a range check.
int TSpooledFilesMetadata::SetImageCompression(bool value) {
    return write(kData, "ImageCompression", value);
}
int TSpooledFilesMetadata::GetImageCompression(bool* value) {
    return read(kData, "ImageCompression", value);
}

// Stores the name, not the number: 1 becomes "Mono16" and 2 becomes "Mono32". Other codes are
// refused and an encoding set earlier stays. A new code has to be added here and in
// GetPixelEncoding, or it will not survive a round trip.
int TSpooledFilesMetadata::SetPixelEncoding(int code) {
    if (code == 1 || code == 2) {
        return write(kData, "PixelEncoding", code == 2 ? kMono32 : kMono16);
    }
    LogFailure("SetPixelEncoding",
               "TSpooledFilesMetadata::SetPixelEncoding - Pixel Encoding invalid %d\n", code);
    return 1;
}

int TSpooledFilesMetadata::GetPixelEncoding(int* code) {
    // Room for the six letters of either name with its terminator; a longer encoding name needs a
    // larger array.
    std::array<char, 10> text{};
    if (read(kData, "PixelEncoding", text.data(), text.size()) != 0) {
        return 1;
    }
    // The match is exact, case included, so "mono16" is reported as invalid and the code is left
    // unset.
    if (std::strcmp(text.data(), kMono16) == 0 || std::strcmp(text.data(), kMono32) == 0) {
        *code = std::strcmp(text.data(), kMono16) == 0 ? 1 : 2;
        return 0;
    }
    LogFailure("GetPixelEncoding",
               "TSpooledFilesMetadata::GetPixelEncoding - Pixel Encoding invalid %s\n",
               text.data());
    return 1;
}

int TSpooledFilesMetadata::SetStorageLayout(int code) {
    if (code == 1) {
        return write(kStorage, "Layout", kLayout);
    }
    LogFailure("SetStorageLayout",
               "TSpooledFilesMetadata::SetStorageLayout - Storage layout invalid %d\n", code);
    return 1;
}

// Reverse of SetStorageLayout: only the one known layout name gives code 1. A missing key and an
// unknown name both return 1, with different debug records.
int TSpooledFilesMetadata::GetStorageLayout(int* code) {
    std::array<char, 50> text{};
    if (read(kStorage, "Layout", text.data(), text.size()) != 0) {
        return 1;
    }
    if (std::strcmp(text.data(), kLayout) == 0) {
        *code = 1;
        return 0;
    }
    LogFailure("GetStorageLayout",
               "TSpooledFilesMetadata::GetStorageLayout - Storage layout invalid %s\n",
               text.data());
    return 1;
}

// Static and free of side effects, so a caller can learn the path without a document. A null
// directory is treated like an empty one.
std::string TSpooledFilesMetadata::BuildFilePath(const char* directory) {
    std::string folder = directory != nullptr ? directory : "";
    if (folder.size() > kPathLimit) {
        folder.resize(kPathLimit);
    }
    TPathString path(folder.c_str());
    path.AppendSeparator();
    // The text is copied into a string here because the path object ends with this function.
    return std::string(path.ForwardSlashed()) + kFileName;
}

int TSpooledFilesMetadata::SaveFile(const char* directory) {
    // Refused here because BuildFilePath would turn null into the bare file name, and the document
    // would land in the current directory.
    if (directory == nullptr) {
        LogFailure("SaveFile", "TSpooledFilesMetadata::SaveFile - _psz_filePath cannot be NULL\n");
        return 1;
    }
    const std::string path = BuildFilePath(directory);
    if (mp_orvelIniParser && mp_orvelIniParser->Save(path.c_str()) == 0) {
        return 0;
    }
    // The path is cut rather than the buffer overrun.
    LogFailure("SaveFile", "TSpooledFilesMetadata::SaveFile - Failed to save file %s\n",
               path.c_str());
    return 1;
}
