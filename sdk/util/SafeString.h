// Bounded text calls used throughout the SDK in place of the C library's unbounded ones. Every
// copy into a fixed buffer is cut to the buffer and terminated; null texts never crash.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>

// Copies at most `count` characters of `source` and a terminator, so `destination` must hold
// count + 1 bytes; a shorter source is copied whole. A null source copies the empty text.
// Returns `destination` (null when it is null, and then nothing is written).
char* SafeStrNCpy(char* destination, const char* source, size_t count);

// The same as SafeStrNCpy.
char* SafeStrNCopy(char* destination, const char* source, size_t count);

// printf-style formatting into `destination` of `size` bytes: at most size - 1 characters and a
// terminator; longer output is cut. Returns the number of characters stored, or -1 when nothing
// could be formatted (null destination or format, size 0, or a formatting error).
int SafeSprintf(char* destination, size_t size, const char* format, ...)
    __attribute__((format(printf, 3, 4)));

// Copies `source` into `destination` of `destinationSize` bytes, cut to size - 1 characters and
// terminated. A null source copies the empty text; size 0 writes nothing. Returns `destination`.
char* SafeStrCpy(char* destination, size_t destinationSize, const char* source);

template <size_t N>
char* SafeStrCpy(char (&destination)[N], const char* source) {
    return SafeStrCpy(destination, N, source);
}

// Appends `source` to the text in `destination` of `destinationSize` bytes, cutting it so the
// joined text and its terminator fit. A destination without a terminator inside its size is
// terminated at its last byte and nothing is appended. Returns `destination`.
char* SafeStrCat(char* destination, size_t destinationSize, const char* source);

template <size_t N>
char* SafeStrCat(char (&destination)[N], const char* source) {
    return SafeStrCat(destination, N, source);
}

// Opens a file with the C library's mode text; null when that fails or an argument is null.
// The caller closes the stream (wrap it in OrvelUtility::UniqueFile).
FILE* SafeFOpen(const char* fileName, const char* mode);

// Clears `size` bytes of `destination`, then writes `value` in unsigned decimal, cut to
// size - 1 digits and terminated. Returns `destination`; null when it is null. Size 0 writes
// nothing.
char* Int64ToText(uint64_t value, char* destination, size_t size);

namespace OrvelUtility {

struct FileCloser {
    void operator()(FILE* stream) const {
        if (stream != nullptr) {
            std::fclose(stream);
        }
    }
};

// Owner of a stream opened by SafeFOpen.
using UniqueFile = std::unique_ptr<FILE, FileCloser>;

}  // namespace OrvelUtility
