// The user's text stored with an image: up to 2048 characters, written inside the acquisition
// header as nested record 65538 of exactly 2048 bytes.
#pragma once

#include <cstdint>
#include <iosfwd>

class TUserText {
public:
    static constexpr uint32_t kCapacity = 2048;
    static constexpr uint32_t kTag = 65538;

    TUserText() { Clear(); }

    // Length 0 and every byte of the text NUL. Returns 0.
    int32_t Clear();
    // Appends at most `count` bytes of `characters` (NULs included), cut to the room left of
    // the 2048; the length then counts up to the first NUL. A null source appends nothing.
    // Returns the number of bytes copied.
    uint32_t Append(const char* characters, uint32_t count);
    // Clear, then Append; returns what Append returned.
    uint32_t SetText(const char* characters, uint32_t count);

    const char* GetText() const { return mText; }
    uint32_t GetLength() const { return miLength; }

    // The tag, " 2048\n" and the 2048 bytes of the text array as they stand.
    friend std::ostream& operator<<(std::ostream& stream, const TUserText& text);

private:
    char mText[kCapacity + 1];
    uint32_t miLength;
};
