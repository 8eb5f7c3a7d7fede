// The number conversions of the head INI file's values: leading decimal integers and floats,
// hexadecimal counters, comma lists and comma-separated patterns. Decimal only and independent
// of the C library's locale, so a head INI file reads the same in every process.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace HeadIniNumbers {

// The leading decimal integer of `text`: blanks skipped, an optional sign, then the digits up to
// the first other character; 0 without digits. Kept modulo 2^32 like the integer key reads, so
// "4294967295" and "-1" give the same bits.
int32_t LeadingInteger(std::string_view text);

// The leading decimal floating-point number of `text`: blanks skipped, an optional sign, digits
// with an optional decimal point and an optional exponent. 0 when the text starts with no such
// number (hexadecimal, "inf" and "nan" included) or when it lies outside the float range.
float LeadingFloat(std::string_view text);

// The leading hexadecimal number of `text`: blanks skipped, an optional sign and an optional
// "0x" or "0X", then hexadecimal digits up to the first other character; 0 without digits.
// Kept modulo 2^32.
int32_t LeadingHexNumber(std::string_view text);

// The items of a comma list, left to right: leading commas are skipped and a run of commas
// separates like one, so no item is empty.
std::vector<std::string_view> SplitList(std::string_view text);

// The items of a pattern of comma-separated numbers ("%f,%f,...", "%d", "%hhu, %hhu, ..."), at
// most `count`, read up to the first that does not parse: each item may start with blanks, and
// its comma must follow it at once.
std::vector<float> ScanFloats(std::string_view text, std::size_t count);
std::vector<int32_t> ScanIntegers(std::string_view text, std::size_t count);

// One item of a pattern at the start of `text`, which then starts after it; none (and `text`
// unchanged) when no number starts there.
std::optional<float> ScanFloat(std::string_view& text);
std::optional<int32_t> ScanInteger(std::string_view& text);

}  // namespace HeadIniNumbers
