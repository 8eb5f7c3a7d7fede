// An FX2 firmware image as read from Intel HEX text: a chain of records, each owning the next, and
// the reader that fills the chain. Only what the FX2 can load is accepted: 16-bit addresses.
#pragma once

#include <array>
#include <cstdint>
#include <istream>
#include <memory>

struct THexRecord {
    static constexpr size_t kDataSize = 4096;
    static constexpr uint8_t kDataType = 0x00;
    static constexpr uint8_t kEndOfFileType = 0x01;

    THexRecord() = default;
    // Frees the successors one by one, so a long chain cannot exhaust the stack.
    ~THexRecord();
    THexRecord(const THexRecord&) = delete;
    THexRecord& operator=(const THexRecord&) = delete;

    uint8_t length = 0;
    uint16_t address = 0;
    uint8_t type = kDataType;  // any other type ends the image
    std::array<uint8_t, kDataSize> data{};
    std::unique_ptr<THexRecord> next;
};

// Reads the whole Intel HEX text of `stream` into the chain that starts at `head`: every data
// record, then the end-of-file record followed by one empty record. Text before each ':' is
// skipped and checksums are not checked. Extended address records with a base of 0 and start
// address records carry nothing to load and are passed over. Returns 0, or 1 when the text is
// cut short, holds a character that is not a hex digit where one belongs, a record that runs past
// address 0xFFFF, an address base other than 0 (the FX2 cannot load there), a record type that
// Intel HEX does not define, no end-of-file record, or more than kMaxHexTextSize bytes. The
// records read before a failure stay in the chain.
int32_t ReadHexFile(std::istream& stream, THexRecord& head);

inline constexpr std::streamoff kMaxHexTextSize = 4 * 1024 * 1024;
