// Number conversions of head INI values, written out by hand (and with std::from_chars for the
// floats) so that neither the locale nor the C library's wider number syntax plays a part.
#include "settings/HeadIniNumbers.h"

#include <charconv>
#include <system_error>

namespace HeadIniNumbers {
namespace {

// Turns the text of INI values into numbers by consuming a string view from the front. ScanInteger
// and ScanFloat work on a copy of the view and move the caller's view past the number only on
// success, which lets ScanItems chain them across commas. The Leading functions drop the remaining
// text and turn a missing number into 0. SplitList returns views into its input, so the underlying
// text must outlive them.
bool IsBlank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

// Returns -1 for any other character, which the hexadecimal loop uses as its stop signal.
int HexDigitValue(char c) {
    if (IsDigit(c)) {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

void SkipBlanks(std::string_view& text) {
    while (!text.empty() && IsBlank(text.front())) {
        text.remove_prefix(1);
    }
}

// Removes a leading sign and tells whether it was a minus.
bool TakeSign(std::string_view& text) {
    if (text.empty() || (text.front() != '-' && text.front() != '+')) {
        return false;
    }
    const bool negative = text.front() == '-';
    text.remove_prefix(1);
    return negative;
}

// Negates in unsigned arithmetic, where wrapping is defined: magnitude 1 becomes 0xFFFFFFFF and
// reads back as -1, and 2147483648 with a minus gives the lowest int32_t without signed overflow.
int32_t WithSign(uint32_t magnitude, bool negative) {
    return static_cast<int32_t>(negative ? 0u - magnitude : magnitude);
}

// A decimal number starts with a digit, or with a decimal point and a digit.
bool StartsDecimalNumber(std::string_view text) {
    if (text.empty()) {
        return false;
    }
    if (IsDigit(text.front())) {
        return true;
    }
    return text.front() == '.' && text.size() > 1 && IsDigit(text[1]);
}

}  // namespace

std::optional<int32_t> ScanInteger(std::string_view& text) {
    std::string_view rest = text;
    SkipBlanks(rest);
    const bool negative = TakeSign(rest);
    if (rest.empty() || !IsDigit(rest.front())) {
        return std::nullopt;
    }
    uint32_t magnitude = 0;  // wraps modulo 2^32
    // For "12,7" the magnitude goes 1, then 12, and the view handed back starts at ",7".
    while (!rest.empty() && IsDigit(rest.front())) {
        magnitude = magnitude * 10u + static_cast<uint32_t>(rest.front() - '0');
        rest.remove_prefix(1);
    }
    text = rest;
    return WithSign(magnitude, negative);
}

std::optional<float> ScanFloat(std::string_view& text) {
    std::string_view rest = text;
    SkipBlanks(rest);
    const bool negative = TakeSign(rest);
    // This test must precede from_chars, which would itself accept "inf", "nan" and a further
    // minus sign, so that "--5" would otherwise read as a number. The sign is taken beforehand
    // because from_chars does not accept a leading plus.
    if (!StartsDecimalNumber(rest)) {
        return std::nullopt;
    }
    float value = 0.0f;
    const auto [end, error] =
        std::from_chars(rest.data(), rest.data() + rest.size(), value, std::chars_format::general);
    if (error == std::errc::invalid_argument) {
        return std::nullopt;
    }
    // Beyond the float range the number stands, but its value is not kept.
    if (error == std::errc::result_out_of_range) {
        value = 0.0f;
    }
    // The end pointer stands after the whole number even when its value is out of range, so a
    // pattern carries on: "1e99,2" yields 0 and then 2. An exponent mark without digits is not
    // consumed, so "2e" gives 2 and leaves "e".
    text = rest.substr(static_cast<std::size_t>(end - rest.data()));
    return negative ? -value : value;
}

int32_t LeadingInteger(std::string_view text) {
    return ScanInteger(text).value_or(0);
}

float LeadingFloat(std::string_view text) {
    return ScanFloat(text).value_or(0.0f);
}

int32_t LeadingHexNumber(std::string_view text) {
    SkipBlanks(text);
    const bool negative = TakeSign(text);
    // The prefix goes only when a hexadecimal digit follows it. Otherwise the leading 0 is read as
    // the number and the loop stops at the x.
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X') &&
        HexDigitValue(text[2]) >= 0) {
        text.remove_prefix(2);
    }
    uint32_t magnitude = 0;
    for (; !text.empty() && HexDigitValue(text.front()) >= 0; text.remove_prefix(1)) {
        // For "1F" this gives 1, then 1 * 16 + 15 = 31.
        magnitude = magnitude * 16u + static_cast<uint32_t>(HexDigitValue(text.front()));
    }
    return WithSign(magnitude, negative);
}

std::vector<std::string_view> SplitList(std::string_view text) {
    std::vector<std::string_view> items;
    while (!text.empty()) {
        // Every pass starts by dropping commas, including the one left in front by the pass
        // before, so ",a,,b" gives "a" and "b". Blanks inside an item are kept.
        const std::size_t start = text.find_first_not_of(',');
        if (start == std::string_view::npos) {
            break;
        }
        text.remove_prefix(start);
        const std::size_t end = text.find(',');
        // Without a further comma, end is npos and substr takes all that remains; the next
        // statement then empties the text and ends the loop.
        items.push_back(text.substr(0, end));
        text.remove_prefix(end == std::string_view::npos ? text.size() : end);
    }
    return items;
}

namespace {

template <typename Value, typename Scan>
std::vector<Value> ScanItems(std::string_view text, std::size_t count, Scan scan) {
    std::vector<Value> items;
    // A comma is demanded before every item but the first. "1, 2,x" gives 1 and 2, "1 ,2" gives
    // just 1 because a blank precedes the comma, and "1,,3" gives just 1, where SplitList would
    // find two items. The result may hold fewer than count items, even none.
    while (items.size() < count) {
        if (!items.empty()) {
            if (text.empty() || text.front() != ',') {
                break;
            }
            text.remove_prefix(1);
        }
        const std::optional<Value> item = scan(text);
        if (!item) {
            break;
        }
        items.push_back(*item);
    }
    return items;
}

}  // namespace

std::vector<float> ScanFloats(std::string_view text, std::size_t count) {
    return ScanItems<float>(text, count, [](std::string_view& rest) { return ScanFloat(rest); });
}

std::vector<int32_t> ScanIntegers(std::string_view text, std::size_t count) {
    return ScanItems<int32_t>(text, count,
                              [](std::string_view& rest) { return ScanInteger(rest); });
}

}  // namespace HeadIniNumbers
