// Deflates members with raw deflate and lays them out as ZIP local headers, central directory
// and end record, all little-endian.
#include "buildtools/ZipWriter.h"

#include <zlib.h>

#include <algorithm>
#include <limits>

namespace {

// Builds a ZIP archive in memory. Add checks a member, deflates it, appends its local header, name
// and compressed data to mMembers, and records the same figures in mEntries. Finish copies
// mMembers and writes the central directory from mEntries behind it, so both lists must stay in
// step and in the same order. Every check in Add comes before its first append, so a refused
// member leaves the archive as it was.
constexpr std::uint32_t kLocalHeaderSignature = 0x04034B50;
constexpr std::uint32_t kCentralHeaderSignature = 0x02014B50;
constexpr std::uint32_t kEndRecordSignature = 0x06054B50;
constexpr std::uint16_t kVersion = 20;             // 2.0: deflate, made on MS-DOS
constexpr std::uint16_t kFlagsMaximumDeflate = 2;  // bit 1: deflated at the highest level
constexpr std::uint16_t kMethodDeflated = 8;
constexpr std::uint16_t kDosTime = 0;
// Bits 9 and up hold the years since 1980, bits 5 to 8 the month, bits 0 to 4 the day. Month and
// day count from 1, so the earliest valid date is 0x0021, not 0.
constexpr std::uint16_t kDosDate = (0 << 9) | (1 << 5) | 1;  // 1980-01-01
constexpr std::size_t kMaxNameLength = 259;
// The fixed part of a local header, before the name. It must match what Add appends: one signature
// of 4 bytes, seven 16-bit fields and three 32-bit fields, 4 + 14 + 12 = 30.
constexpr std::size_t kLocalHeaderSize = 30;
constexpr std::uint64_t kMaxZipOffset = std::numeric_limits<std::uint32_t>::max();

void Append16(std::vector<std::uint8_t>& out, std::uint16_t value) {
    out.push_back(static_cast<std::uint8_t>(value));
    out.push_back(static_cast<std::uint8_t>(value >> 8));
}

// The low half goes first, so 0x04034B50 becomes the bytes 50 4B 03 04, which start with the
// letters PK.
void Append32(std::vector<std::uint8_t>& out, std::uint32_t value) {
    Append16(out, static_cast<std::uint16_t>(value));
    Append16(out, static_cast<std::uint16_t>(value >> 16));
}

void AppendText(std::vector<std::uint8_t>& out, std::string_view text) {
    out.insert(out.end(), text.begin(), text.end());
}

// Folds A to Z only and ignores the locale, so the result is the same on every build machine;
// other bytes pass unchanged.
char LowerAscii(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

bool EqualIgnoringAsciiCase(std::string_view left, std::string_view right) {
    return std::ranges::equal(left, right,
                              [](char a, char b) { return LowerAscii(a) == LowerAscii(b); });
}

// Raw deflate (no zlib header or trailer) at the highest level; false when zlib fails.
bool Deflate(std::span<const std::uint8_t> content, std::vector<std::uint8_t>& compressed) {
    z_stream stream{};
    // The negative window size is what makes zlib leave out its own header and trailer, as ZIP
    // members require.
    if (deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) !=
        Z_OK) {
        return false;
    }
    // The bound depends on the settings above, so it is asked for after the initialisation. A
    // buffer of that size lets the single Z_FINISH call below complete the stream.
    compressed.resize(deflateBound(&stream, static_cast<uLong>(content.size())));
    // zlib declares its input pointer as non-const by default but does not write through it.
    stream.next_in = const_cast<Bytef*>(content.data());
    stream.avail_in = static_cast<uInt>(content.size());
    stream.next_out = compressed.data();
    stream.avail_out = static_cast<uInt>(compressed.size());
    const int status = deflate(&stream, Z_FINISH);
    compressed.resize(stream.total_out);
    deflateEnd(&stream);
    // Z_STREAM_END means that all input was consumed and the last block written; Z_OK would mean
    // that the output ran out of room.
    return status == Z_STREAM_END;
}

}  // namespace

bool ZipWriter::Add(std::string_view name, std::span<const std::uint8_t> content,
                    std::string& error) {
    if (name.empty() || name.size() > kMaxNameLength) {
        error = "member name must have 1 to 259 characters: '" + std::string(name) + "'";
        return false;
    }
    if (name.find_first_of("/\\") != std::string_view::npos) {
        error = "member name must not hold a folder: '" + std::string(name) + "'";
        return false;
    }
    // An exact repeat is refused here as well, since equal names also match without regard to
    // case.
    if (IsNameTaken(name)) {
        error = "two members differ only in case: '" + std::string(name) + "'";
        return false;
    }
    if (content.size() > kMaxZipOffset) {
        error = "member too large for the archive: '" + std::string(name) + "'";
        return false;
    }
    std::vector<std::uint8_t> compressed;
    if (!Deflate(content, compressed)) {
        error = "deflate failed for '" + std::string(name) + "'";
        return false;
    }
    // The size mMembers would have with this member: 100 bytes present, a name of 10 and 50
    // compressed bytes give 100 + 30 + 10 + 50 = 190. Keeping it within 32 bits makes the
    // narrowing of the offset and compressed size below lossless; the entry limit does the same
    // for the 16-bit count in the end record.
    const std::uint64_t end = mMembers.size() + kLocalHeaderSize + name.size() + compressed.size();
    if (end > kMaxZipOffset || mEntries.size() >= std::numeric_limits<std::uint16_t>::max()) {
        error = "archive too large at '" + std::string(name) + "'";
        return false;
    }

    Entry entry;
    entry.name = std::string(name);
    // ZIP takes the checksum over the uncompressed content. The inner call with a null buffer
    // returns the starting value.
    entry.crc32 =
        static_cast<std::uint32_t>(crc32_z(crc32_z(0, nullptr, 0), content.data(), content.size()));
    entry.compressedSize = static_cast<std::uint32_t>(compressed.size());
    entry.uncompressedSize = static_cast<std::uint32_t>(content.size());
    // Must be read before the header is appended, as it points at the header's signature.
    entry.localHeaderOffset = static_cast<std::uint32_t>(mMembers.size());

    Append32(mMembers, kLocalHeaderSignature);
    Append16(mMembers, kVersion);
    Append16(mMembers, kFlagsMaximumDeflate);
    Append16(mMembers, kMethodDeflated);
    Append16(mMembers, kDosTime);
    Append16(mMembers, kDosDate);
    Append32(mMembers, entry.crc32);
    Append32(mMembers, entry.compressedSize);
    Append32(mMembers, entry.uncompressedSize);
    Append16(mMembers, static_cast<std::uint16_t>(name.size()));
    Append16(mMembers, 0);  // no extra field
    AppendText(mMembers, name);
    mMembers.insert(mMembers.end(), compressed.begin(), compressed.end());
    mEntries.push_back(std::move(entry));
    return true;
}

// Works on a copy and leaves the writer unchanged, so it can be called again, also after further
// members. Without members the result is the 22-byte end record alone.
std::vector<std::uint8_t> ZipWriter::Finish() const {
    std::vector<std::uint8_t> archive = mMembers;
    const auto directoryOffset = static_cast<std::uint32_t>(archive.size());
    for (const Entry& entry : mEntries) {
        // Each directory header takes 46 bytes plus the name. The values it shares with the local
        // header must be the same in both places.
        Append32(archive, kCentralHeaderSignature);
        Append16(archive, kVersion);  // made by
        Append16(archive, kVersion);  // needed
        Append16(archive, kFlagsMaximumDeflate);
        Append16(archive, kMethodDeflated);
        Append16(archive, kDosTime);
        Append16(archive, kDosDate);
        Append32(archive, entry.crc32);
        Append32(archive, entry.compressedSize);
        Append32(archive, entry.uncompressedSize);
        Append16(archive, static_cast<std::uint16_t>(entry.name.size()));
        Append16(archive, 0);  // extra field length
        Append16(archive, 0);  // comment length
        Append16(archive, 0);  // disk number
        Append16(archive, 0);  // internal attributes
        Append32(archive, 0);  // external attributes
        Append32(archive, entry.localHeaderOffset);
        AppendText(archive, entry.name);
    }
    // Taken before the end record is appended, so it covers the directory headers only: two
    // members with names of 8 and 12 characters give 2 * 46 + 20 = 112.
    const auto directorySize = static_cast<std::uint32_t>(archive.size() - directoryOffset);
    const auto entryCount = static_cast<std::uint16_t>(mEntries.size());
    Append32(archive, kEndRecordSignature);
    Append16(archive, 0);  // this disk
    Append16(archive, 0);  // disk of the directory
    // The count for this disk and the count for the whole archive, equal because there is only one
    // disk.
    Append16(archive, entryCount);
    Append16(archive, entryCount);
    Append32(archive, directorySize);
    Append32(archive, directoryOffset);
    Append16(archive, 0);  // comment length
    return archive;
}

bool ZipWriter::IsNameTaken(std::string_view name) const {
    return std::ranges::any_of(
        mEntries, [&](const Entry& entry) { return EqualIgnoringAsciiCase(entry.name, name); });
}
