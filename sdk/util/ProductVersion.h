// The SDK's own product version: the text of the version record the build generates, and its
// four numbers as Initialize, the image savers and the head controller's set-up record them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

// Copies the version record's string value `key` ("ProductVersion" or "FileVersion") into
// `buffer` of `size` bytes, cut to size - 1 characters, terminated and zero-filled to `size`.
// 0 when the value was found and copied; -1 for a null argument, a size of 0 or an unknown key
// (the buffer is then untouched).
int32_t ReadVersionString(const char* key, char* buffer, std::size_t size);

// Reads "ProductVersion" and stores its first four dot-separated numbers in the outputs. A text
// that is missing or shorter than 2 characters changes nothing; empty parts are skipped; each
// part gives its leading decimal number (0 without digits). Outputs beyond the parts the text
// has, and null outputs, are left untouched.
void GetProductVersionNumbers(int32_t* first, int32_t* second, int32_t* third, int32_t* fourth);

// The same split of a given version text.
void SplitProductVersion(std::string_view text, int32_t* first, int32_t* second, int32_t* third,
                         int32_t* fourth);
