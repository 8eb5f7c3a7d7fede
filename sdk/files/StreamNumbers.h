// Number output of the image file records: the stream's precision, notation, width and fill
// apply as in formatted output, but no locale does (neither the C library's, the global C++ one
// nor the stream's own), so a record reads the same whatever program wrote it.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <string>
#include <string_view>

namespace OrvelFiles {

// Signed and unsigned decimal digits, padded to the stream's width with its fill.
void WriteInteger(std::ostream& stream, int64_t value);
void WriteUnsigned(std::ostream& stream, uint64_t value);
// The stream's floating-point notation (general unless fixed, scientific or hexadecimal is
// set) at its precision, as formatted output writes a double, with '.' as the decimal point.
void WriteFloating(std::ostream& stream, double value);
// The digits right-aligned in a field of `width` blanks (wider numbers are not cut).
void WriteRightAligned(std::ostream& stream, uint64_t value, int width);
// Raw bytes, unpadded.
void WriteText(std::ostream& stream, std::string_view text);

// Plain decimal text of a signed integer.
std::string FormatInteger(int64_t value);
// The general notation of printf's %.*g at `precision` significant digits.
std::string FormatGeneral(double value, int precision);

}  // namespace OrvelFiles
