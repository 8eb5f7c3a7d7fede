// Reader of the configuration archive embedded in the SDK: finds one member of a ZIP archive of
// deflated files by name, inflates and checks it, and hands it out as an in-memory stream.
#pragma once

#include <cstddef>
#include <cstdint>
#include <istream>
#include <memory>
#include <span>
#include <sstream>
#include <string_view>

#include "util/ResourceArchive.h"

// Longest member name a look-up accepts: a file name and extension within the 260-character
// path limit of the configuration files.
inline constexpr std::size_t kMaxArchiveMemberName = 259;

// Looks one member up in a ZIP archive held in memory, walking the local headers from the first
// byte. The archive must start with a local header, each member's data must be followed directly
// by the next local header, and members are found only when deflated (method 8). Reads nothing
// outside the bytes it was given. One reader per look-up; it never owns the archive.
class TZipReader {
public:
    enum class Result : int {
        Ok = 0,              // member found and extracted
        SourceFailed = 1,    // a header or the member's data is cut short, or a name is too long
        OutputFailed = 2,    // the stream for the member could not be made
        DamagedMember = 3,   // bad deflate data, a length or CRC-32 other than the header's
        NotFound = 4,        // the walk met a record that is not a local header, or the end
        VersionTooHigh = 5,  // the member needs a format version above 62
        NotDeflated = 6,     // the member is stored with a method other than deflate
    };

    explicit TZipReader(std::span<const std::uint8_t> archive);

    // Finds `wantedName` (ASCII case ignored) and extracts it into `member`, which is set only on
    // Ok. Returns the first failing step's result.
    Result Open(std::string_view wantedName, std::unique_ptr<std::stringstream>& member);

    // Walks the local headers for `wantedName`; the first member of that name decides:
    // Ok, NotFound, VersionTooHigh, NotDeflated, or SourceFailed for a damaged header on the way.
    Result FindEntry(std::string_view wantedName);

    // Inflates the member that FindEntry found last into a new stream (read position 0).
    // Returns Ok, SourceFailed (nothing found), OutputFailed or DamagedMember.
    Result ExtractEntry(std::unique_ptr<std::stringstream>& member);

private:
    struct LocalHeader {
        std::uint16_t versionNeeded = 0;
        std::uint16_t method = 0;
        std::uint32_t crc32 = 0;
        std::uint32_t compressedSize = 0;
        std::uint32_t uncompressedSize = 0;
        std::string_view name;
        std::size_t dataOffset = 0;  // first byte of the compressed data in the archive
    };

    Result ReadLocalHeader(std::size_t offset);
    Result DecideOnFoundMember() const;
    std::span<const std::uint8_t> CompressedData() const;

    std::span<const std::uint8_t> mArchive;
    LocalHeader mHeader;
    bool mFound = false;
};

// Opens the member named by the file name and extension of `filePath` (drive and folders are
// dropped; case is ignored) in the ZIP resource `resourceName` (e.g. "ConfigFiles") of `module`
// (null: the SDK's own). Returns a new stream (reading and writing, binary) holding exactly the
// member's bytes, read position 0; or null for any failure. Logs nothing. The caller owns the
// stream and passes it to CloseEmbeddedConfigFile before destroying it.
std::unique_ptr<std::stringstream> OpenEmbeddedConfigFile(
    const char* resourceName, const char* filePath, OrvelPlatform::ModuleHandle module = nullptr);

// Pair of OpenEmbeddedConfigFile; releases nothing (the caller destroys the stream).
void CloseEmbeddedConfigFile(const std::istream* stream);
