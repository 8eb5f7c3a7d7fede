// Bounded text calls: every write stays inside the size the caller gives and ends in a terminator.
#include "util/SafeString.h"

#include <algorithm>
#include <charconv>
#include <cstdarg>
#include <cstring>

namespace {

// Copies, appends and formats text into buffers the caller owns, cutting what does not fit. The
// copying and appending calls turn a null source into the empty text, measure it with strnlen so
// that no more is read than can be stored, and let one helper move the bytes and terminate them.
// SafeStrNCpy and SafeStrNCopy take a character count without the terminator, whereas the other
// buffer calls take the full buffer size.
const char* TextOrEmpty(const char* text) {
    return text != nullptr ? text : "";
}

// Copies `length` bytes and a terminator; the regions may overlap.
void CopyAndTerminate(char* destination, const char* source, size_t length) {
    std::memmove(destination, source, length);
    destination[length] = '\0';
}

}  // namespace

char* SafeStrNCpy(char* destination, const char* source, size_t count) {
    if (destination == nullptr) {
        return nullptr;
    }
    const char* text = TextOrEmpty(source);
    // With count 4 and "abcdef", four characters are copied and the terminator goes into the fifth
    // byte.
    CopyAndTerminate(destination, text, strnlen(text, count));
    return destination;
}

char* SafeStrNCopy(char* destination, const char* source, size_t count) {
    return SafeStrNCpy(destination, source, count);
}

int SafeSprintf(char* destination, size_t size, const char* format, ...) {
    if (destination == nullptr || size == 0) {
        return -1;
    }
    if (format == nullptr) {
        destination[0] = '\0';
        return -1;
    }
    va_list arguments;
    va_start(arguments, format);
    const int wanted = std::vsnprintf(destination, size, format, arguments);
    va_end(arguments);
    if (wanted < 0) {
        destination[0] = '\0';
        return -1;
    }
    // vsnprintf returns the length the uncut text would have: 12 wanted in a size of 8 gives 7
    // stored.
    return static_cast<int>(std::min(static_cast<size_t>(wanted), size - 1));
}

char* SafeStrCpy(char* destination, size_t destinationSize, const char* source) {
    if (destination == nullptr || destinationSize == 0) {
        return destination;
    }
    const char* text = TextOrEmpty(source);
    CopyAndTerminate(destination, text, strnlen(text, destinationSize - 1));
    return destination;
}

char* SafeStrCat(char* destination, size_t destinationSize, const char* source) {
    if (destination == nullptr || destinationSize == 0) {
        return destination;
    }
    const size_t used = strnlen(destination, destinationSize);
    // No terminator was found. Leaving here also keeps the room computed below from wrapping below
    // zero.
    if (used == destinationSize) {
        destination[destinationSize - 1] = '\0';
        return destination;
    }
    const char* text = TextOrEmpty(source);
    // With size 8 and "abcde" present, two more characters fit and the terminator takes index 7.
    CopyAndTerminate(destination + used, text, strnlen(text, destinationSize - 1 - used));
    return destination;
}

FILE* SafeFOpen(const char* fileName, const char* mode) {
    if (fileName == nullptr || mode == nullptr) {
        return nullptr;
    }
    return std::fopen(fileName, mode);
}

char* Int64ToText(uint64_t value, char* destination, size_t size) {
    if (destination == nullptr || size == 0) {
        return destination;
    }
    std::memset(destination, 0, size);
    char digits[24];
    // The 20 digits of the largest value always fit.
    const char* end = std::to_chars(std::begin(digits), std::end(digits), value).ptr;
    // to_chars writes no terminator; the cleared buffer supplies it. The leading digits are kept:
    // 12345 with size 4 becomes "123".
    const size_t length = std::min(static_cast<size_t>(end - digits), size - 1);
    std::memcpy(destination, digits, length);
    return destination;
}
