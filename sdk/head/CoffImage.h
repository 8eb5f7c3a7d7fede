// The headers of a head program file: a COFF executable whose numbers are stored most
// significant byte first. Only what the download needs is decoded: the file header, the optional
// header and the text and data sections.
#pragma once

#include <array>
#include <cstdint>
#include <istream>

struct TCoffFileHeader {
    static constexpr std::size_t kBytes = 20;
    uint16_t magic = 0;
    uint16_t sectionCount = 0;
    uint32_t timeStamp = 0;
    uint32_t symbolTableOffset = 0;
    uint32_t symbolCount = 0;
    uint16_t optionalHeaderSize = 0;
    uint16_t flags = 0;
};

// Always 28 bytes right after the file header, whatever the file header's size field says.
struct TCoffOptionalHeader {
    static constexpr std::size_t kBytes = 28;
    uint16_t magic = 0;
    uint16_t versionStamp = 0;
    uint32_t textSize = 0;
    uint32_t dataSize = 0;
    uint32_t bssSize = 0;
    uint32_t entryAddress = 0;
    uint32_t textStart = 0;
    uint32_t dataStart = 0;
};

struct TCoffSection {
    static constexpr std::size_t kBytes = 40;
    static constexpr std::size_t kNameBytes = 8;
    std::array<char, kNameBytes> name{};  // not terminated when it fills all eight bytes
    uint32_t physicalAddress = 0;         // where the section is loaded
    uint32_t virtualAddress = 0;
    uint32_t size = 0;
    uint32_t rawDataOffset = 0;  // file offset of the section's bytes
    uint32_t relocationOffset = 0;
    uint32_t lineNumberOffset = 0;
    uint16_t relocationCount = 0;
    uint16_t lineNumberCount = 0;
    uint32_t flags = 0;
};

class TCoffImage {
public:
    static constexpr uint32_t kTextFlag = 0x20;
    static constexpr uint32_t kDataFlag = 0x40;

    // Decodes the headers from the start of `stream`. A section whose flags carry kTextFlag and
    // whose name contains "text" is the text section, one with kDataFlag whose name contains
    // "data" the data section; the last one of each wins and sections of neither kind are
    // skipped. Both section records start cleared, so a file without a data section has a data
    // size of 0. What the stream ends before leaves its fields 0; no check is made on magic
    // numbers or versions.
    void ReadHeaders(std::istream& stream);

    const TCoffFileHeader& FileHeader() const { return mFileHeader; }
    const TCoffOptionalHeader& OptionalHeader() const { return mOptionalHeader; }
    const TCoffSection& Text() const { return mText; }
    const TCoffSection& Data() const { return mData; }

    static bool IsTextSection(const TCoffSection& section);
    static bool IsDataSection(const TCoffSection& section);

private:
    TCoffFileHeader mFileHeader;
    TCoffOptionalHeader mOptionalHeader;
    TCoffSection mText;
    TCoffSection mData;
};
