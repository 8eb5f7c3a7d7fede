// Decoding the headers of a big-endian head program file.
#include "head/CoffImage.h"

#include <algorithm>
#include <string_view>

#include "util/ByteOrder.h"

using OrvelUtility::LoadBigEndian16;
using OrvelUtility::LoadBigEndian32;

namespace {

// Reads up to `bytes.size()` bytes; what the stream ends before stays 0.
template <std::size_t N>
std::array<uint8_t, N> ReadBlock(std::istream& stream) {
    // Zeroed first, so a header cut short decodes with zeros in its missing fields rather than
    // with leftover memory.
    std::array<uint8_t, N> bytes{};
    stream.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(N));
    return bytes;
}

// Fields are picked by byte offset, so neither the host's byte order nor struct padding matters.
// The last field ends at byte 20, so `b` must point to at least that many.
TCoffFileHeader DecodeFileHeader(const uint8_t* b) {
    TCoffFileHeader header;
    header.magic = LoadBigEndian16(b);
    header.sectionCount = LoadBigEndian16(b + 2);
    header.timeStamp = LoadBigEndian32(b + 4);
    header.symbolTableOffset = LoadBigEndian32(b + 8);
    header.symbolCount = LoadBigEndian32(b + 12);
    header.optionalHeaderSize = LoadBigEndian16(b + 16);
    header.flags = LoadBigEndian16(b + 18);
    return header;
}

// Reads 28 bytes from `b`.
TCoffOptionalHeader DecodeOptionalHeader(const uint8_t* b) {
    TCoffOptionalHeader header;
    header.magic = LoadBigEndian16(b);
    header.versionStamp = LoadBigEndian16(b + 2);
    header.textSize = LoadBigEndian32(b + 4);
    header.dataSize = LoadBigEndian32(b + 8);
    header.bssSize = LoadBigEndian32(b + 12);
    header.entryAddress = LoadBigEndian32(b + 16);
    header.textStart = LoadBigEndian32(b + 20);
    header.dataStart = LoadBigEndian32(b + 24);
    return header;
}

// Reads 40 bytes from `b`: the name takes the first eight and the numbers follow.
TCoffSection DecodeSection(const uint8_t* b) {
    TCoffSection section;
    // A name that fills all its bytes has no terminator, so it must not be handled as a C string.
    std::copy_n(b, TCoffSection::kNameBytes, section.name.begin());
    section.physicalAddress = LoadBigEndian32(b + 8);
    section.virtualAddress = LoadBigEndian32(b + 12);
    section.size = LoadBigEndian32(b + 16);
    section.rawDataOffset = LoadBigEndian32(b + 20);
    section.relocationOffset = LoadBigEndian32(b + 24);
    section.lineNumberOffset = LoadBigEndian32(b + 28);
    section.relocationCount = LoadBigEndian16(b + 32);
    section.lineNumberCount = LoadBigEndian16(b + 34);
    section.flags = LoadBigEndian32(b + 36);
    return section;
}

// The name ends at its first NUL or after its eighth byte.
bool NameContains(const TCoffSection& section, std::string_view part) {
    // Without a NUL the search gives the end of the array, which keeps the view inside the name.
    const auto end = std::find(section.name.begin(), section.name.end(), '\0');
    const std::string_view name(section.name.data(),
                                static_cast<std::size_t>(end - section.name.begin()));
    return name.find(part) != std::string_view::npos;
}

}  // namespace

bool TCoffImage::IsTextSection(const TCoffSection& section) {
    // Flag and name must both match; the name only has to contain the word, so ".text" qualifies.
    return (section.flags & kTextFlag) != 0 && NameContains(section, "text");
}

bool TCoffImage::IsDataSection(const TCoffSection& section) {
    return (section.flags & kDataFlag) != 0 && NameContains(section, "data");
}

// Expects the stream at the file header and reads strictly forward: file header, optional header,
// then the section headers.
void TCoffImage::ReadHeaders(std::istream& stream) {
    mFileHeader = DecodeFileHeader(ReadBlock<TCoffFileHeader::kBytes>(stream).data());
    mOptionalHeader = DecodeOptionalHeader(ReadBlock<TCoffOptionalHeader::kBytes>(stream).data());
    // Clears what an earlier call found, so a file lacking one of the sections leaves that entry
    // empty.
    mText = {};
    mData = {};
    // The count comes from the file and can be as high as 65535; checking the stream ends the loop
    // early when the file is shorter than it claims.
    for (uint32_t index = 0; index < mFileHeader.sectionCount && stream.good(); ++index) {
        const auto bytes = ReadBlock<TCoffSection::kBytes>(stream);
        // A read past the end fails the stream, so a partial, zero-padded header is dropped. A
        // last header ending exactly at the end of the file leaves the stream good and is kept.
        if (!stream.good()) {
            break;
        }
        const TCoffSection section = DecodeSection(bytes.data());
        // When several sections match, the last one wins; a section that passes both tests counts
        // as text.
        if (IsTextSection(section)) {
            mText = section;
        } else if (IsDataSection(section)) {
            mData = section;
        }
    }
}
