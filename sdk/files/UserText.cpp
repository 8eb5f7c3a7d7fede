// Bounded append and the fixed-size record of the image's user text.
#include "files/UserText.h"

#include <cstring>
#include <ostream>

#include "files/StreamNumbers.h"

// Keeps user text in a fixed array with a length that follows its first NUL, and streams the array
// as a record of constant size. SetText replaces the text by clearing and appending.
int32_t TUserText::Clear() {
    std::memset(mText, 0, sizeof mText);
    miLength = 0;
    return 0;
}

uint32_t TUserText::Append(const char* characters, uint32_t count) {
    // Cannot wrap around, because the length never passes kCapacity.
    const uint32_t room = kCapacity - miLength;
    if (characters == nullptr) {
        count = 0;
    }
    if (count > room) {
        count = room;
    }
    if (count != 0) {
        std::memcpy(mText + miLength, characters, count);
        miLength += count;
        mText[miLength] = '\0';
    }
    // Appending the five bytes "ab", NUL, "cd" to an empty text returns 5 but leaves length 2, so
    // the next append starts at that NUL.
    miLength = static_cast<uint32_t>(std::strlen(mText));
    return count;
}

uint32_t TUserText::SetText(const char* characters, uint32_t count) {
    Clear();
    return Append(characters, count);
}

std::ostream& operator<<(std::ostream& stream, const TUserText& text) {
    OrvelFiles::WriteUnsigned(stream, TUserText::kTag);
    stream.put(' ');
    OrvelFiles::WriteUnsigned(stream, TUserText::kCapacity);
    stream.put('\n');
    stream.write(text.mText, TUserText::kCapacity);
    return stream;
}
