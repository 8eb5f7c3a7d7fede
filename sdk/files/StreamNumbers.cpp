// Locale-free number output for the image file records, built on std::to_chars.
#include "files/StreamNumbers.h"

#include <algorithm>
#include <charconv>
#include <ostream>

namespace OrvelFiles {

namespace {

// Pads `digits` to the stream's width as formatted output does (right by default, left or
// after the sign when asked), clears the width and writes the text in one block.
void WritePadded(std::ostream& stream, std::string digits) {
    // The width is read and cleared before the padding test, so it applies to one number even when
    // that number already fills the field.
    const std::streamsize width = stream.width();
    stream.width(0);
    if (width > 0 && static_cast<std::size_t>(width) > digits.size()) {
        const std::size_t fill = static_cast<std::size_t>(width) - digits.size();
        const std::ios_base::fmtflags adjust = stream.flags() & std::ios_base::adjustfield;
        std::size_t at = 0;
        if (adjust == std::ios_base::left) {
            at = digits.size();
        } else if (adjust == std::ios_base::internal && !digits.empty() &&
                   (digits[0] == '-' || digits[0] == '+')) {
            // The fill goes between sign and digits: "-42" at width 6 with fill '0' becomes
            // "-00042". Without a sign, internal adjustment pads on the left like the default.
            at = 1;
        }
        digits.insert(at, fill, stream.fill());
    }
    stream.write(digits.data(), static_cast<std::streamsize>(digits.size()));
}

template <typename Integer>
std::string IntegerDigits(Integer value) {
    // The longest 64-bit values, signed minimum included, take 20 characters, so to_chars cannot
    // run out of room here and its error code needs no check.
    char buffer[24];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    return std::string(buffer, result.ptr);
}

// With `hex` set, `precision` only sizes the buffer: that to_chars overload writes the shortest
// exact digits. Otherwise the precision is clamped to 0..4096. The longest fixed text is a sign,
// 309 integer digits, a point and the decimals, 311 characters plus the precision, which the 400
// spare ones cover.
std::string FloatingDigits(double value, std::chars_format format, int precision, bool hex) {
    // Fixed notation of the largest double at the largest sensible precision fits this.
    std::string text(static_cast<std::size_t>(std::clamp(precision, 0, 4096)) + 400, '\0');
    const auto result = hex ? std::to_chars(text.data(), text.data() + text.size(), value, format)
                            : std::to_chars(text.data(), text.data() + text.size(), value, format,
                                            std::clamp(precision, 0, 4096));
    text.resize(static_cast<std::size_t>(result.ptr - text.data()));
    return text;
}

}  // namespace

void WriteInteger(std::ostream& stream, int64_t value) {
    std::string digits = IntegerDigits(value);
    // to_chars writes a minus but never a plus, so showpos is applied by hand; zero counts as
    // positive and gives "+0".
    if (value >= 0 && (stream.flags() & std::ios_base::showpos)) {
        digits.insert(digits.begin(), '+');
    }
    WritePadded(stream, std::move(digits));
}

void WriteUnsigned(std::ostream& stream, uint64_t value) {
    WritePadded(stream, IntegerDigits(value));
}

void WriteFloating(std::ostream& stream, double value) {
    const std::ios_base::fmtflags flags = stream.flags();
    const std::ios_base::fmtflags notation = flags & std::ios_base::floatfield;
    // The minimum is taken in streamsize, before the cast, so a huge precision cannot wrap when
    // narrowed to int.
    const int precision = static_cast<int>(std::min<std::streamsize>(stream.precision(), 4096));
    std::string digits;
    if (notation == std::ios_base::fixed) {
        digits = FloatingDigits(value, std::chars_format::fixed, precision, false);
    } else if (notation == std::ios_base::scientific) {
        digits = FloatingDigits(value, std::chars_format::scientific, precision, false);
    } else if (notation == (std::ios_base::fixed | std::ios_base::scientific)) {
        // to_chars leaves out the "0x" prefix, and putting it in front misplaces a minus: -1.0
        // first gives "0x-1p+0", and swapping the first three characters makes it "-0x1p+0".
        digits = "0x" + FloatingDigits(value, std::chars_format::hex, precision, true);
        if (digits[2] == '-') {
            digits.replace(0, 3, "-0x");
        }
    } else {
        digits = FloatingDigits(value, std::chars_format::general, precision, false);
    }
    // Only ASCII letters are shifted, by arithmetic rather than toupper, which would consult the C
    // locale. It runs after the prefix is added, so "0x" becomes "0X" too.
    if (flags & std::ios_base::uppercase) {
        std::transform(digits.begin(), digits.end(), digits.begin(), [](char c) {
            return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
        });
    }
    if ((flags & std::ios_base::showpos) && !digits.empty() && digits[0] != '-') {
        digits.insert(digits.begin(), '+');
    }
    WritePadded(stream, std::move(digits));
}

// The stream's own width and fill play no part and stay as they were; 42 in a width of 5 is
// written as three blanks and "42".
void WriteRightAligned(std::ostream& stream, uint64_t value, int width) {
    std::string digits = IntegerDigits(value);
    if (width > 0 && static_cast<std::size_t>(width) > digits.size()) {
        digits.insert(0, static_cast<std::size_t>(width) - digits.size(), ' ');
    }
    stream.write(digits.data(), static_cast<std::streamsize>(digits.size()));
}

// An unformatted write leaves a pending stream width alone, so that width still applies to the
// next number written.
void WriteText(std::ostream& stream, std::string_view text) {
    stream.write(text.data(), static_cast<std::streamsize>(text.size()));
}

std::string FormatInteger(int64_t value) {
    return IntegerDigits(value);
}

// Precision 0 counts as 1 in this notation; 1234567 at precision 3 gives "1.23e+06".
std::string FormatGeneral(double value, int precision) {
    return FloatingDigits(value, std::chars_format::general, precision, false);
}

}  // namespace OrvelFiles
