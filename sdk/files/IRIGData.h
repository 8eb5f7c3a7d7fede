// The IRIG time-code data recorded with an image: 16-byte entries and their text form for the
// SIF metadata block.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

class TIRIGData {
public:
    using Entry = std::array<uint8_t, 16>;

    TIRIGData() = default;
    ~TIRIGData() { Clear(miEntryCount); }
    TIRIGData(const TIRIGData&) = delete;
    TIRIGData& operator=(const TIRIGData&) = delete;

    bool IsAvailable() const { return mbAvailable; }
    int32_t GetEntryCount() const { return miEntryCount; }

    // Makes the data available with these entries (the count becomes their number).
    void SetEntries(std::span<const Entry> entries);
    // With entries held and a count above 0, releases the entries and the text; the available
    // flag and the entry count stay as they are, but no entry is read any more.
    void Clear(int32_t count);
    // True for 0 <= index < entry count.
    bool IsValidIndex(int32_t index) const;
    // The entry's 16 bytes; for an index past the count or an entry no longer held, a pointer to
    // a shared empty text.
    const uint8_t* GetEntry(int32_t index) const;
    // Each held entry's bytes in lower-case hexadecimal without leading zeros, each followed by
    // ",", and "|" after every entry; the empty text when the count is 0. Valid until the next
    // GetText, Clear or SetEntries.
    const char* GetText();

private:
    bool mbAvailable = false;
    int32_t miEntryCount = 0;
    std::vector<Entry> mEntries;
    std::string mText;
};
