// Reads single values from INI files the way the Windows private-profile calls do, for the
// settings files of the SDK (detector.ini and the head INI files).
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <span>

namespace OrvelPlatform::ProfileReader {

// File systems stamp times coarsely (a clock tick, seconds on some), so two writes close together
// can leave a file with the same identity: a parse is trusted only when the file's last change
// lies at least this far before it.
inline constexpr std::chrono::nanoseconds kTimeStampMargin = std::chrono::seconds(2);

// Section and key names are compared without regard to case. An edit of the file takes effect at
// the next call: a file is parsed again whenever its size, times or inode changed (and while its
// last change is within kTimeStampMargin). Lines beginning with ';' are comments; a
// key given twice yields its first value.

// The number after `key` in `section` of the file `path`: an optional sign and the leading
// decimal digits, the rest ignored ("12abc" gives 12, "abc" gives 0), kept modulo 2^32 as the
// Windows call does, so "4294967295" and "-1" give the same bits. `defaultValue` when the file,
// the section or the key is missing, or the value is empty. A null text counts as missing.
std::int32_t ReadInt(const char* section, const char* key, std::int32_t defaultValue,
                     const char* path);

// The numbers of `keys` in `section`, each as ReadInt gives it, into `values` (one per key, in
// order; a value without a key gets `defaultValue`), all read from one state of the file: one
// look at the file for the lot instead of one per key.
void ReadInts(const char* section, std::span<const char* const> keys, std::int32_t defaultValue,
              const char* path, std::span<std::int32_t> values);

// Copies the value of `key` (blanks around it trimmed, a pair of matching quotes around it
// removed) into `buffer` of `bufferSize` bytes, cut to bufferSize - 1 characters and always
// terminated; copies `defaultValue` (null: the empty text) the same way when the file, the
// section or the key is missing. Returns the number of characters copied, without the
// terminator. A null buffer or a size of 0 writes nothing and returns 0.
std::size_t ReadString(const char* section, const char* key, const char* defaultValue, char* buffer,
                       std::size_t bufferSize, const char* path);

}  // namespace OrvelPlatform::ProfileReader
