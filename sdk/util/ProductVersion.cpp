// The SDK's product version from the text the build generated.
#include "util/ProductVersion.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <string>

#include "util/ProductVersionText.h"

namespace {

constexpr std::size_t kVersionBufferSize = 260;

// The string values of the version record; both carry the product version.
struct TVersionValue {
    std::string_view key;
    std::string_view text;
};

constexpr std::array kVersionValues{TVersionValue{"ProductVersion", kProductVersionText},
                                    TVersionValue{"FileVersion", kProductVersionText}};

// The match is exact, case included. The result points into the constant table, so callers never
// free it.
const TVersionValue* FindVersionValue(std::string_view key) {
    for (const TVersionValue& value : kVersionValues) {
        if (value.key == key) {
            return &value;
        }
    }
    return nullptr;
}

}  // namespace

int32_t ReadVersionString(const char* key, char* buffer, std::size_t size) {
    if (key == nullptr || buffer == nullptr || size == 0) {
        return -1;
    }
    const TVersionValue* value = FindVersionValue(key);
    if (value == nullptr) {
        return -1;
    }
    // A size of 0 was rejected above, so size - 1 cannot wrap. With size 4, "1.2.3" is cut to
    // "1.2".
    const std::size_t length = std::min(value->text.size(), size - 1);
    // The copy below brings no terminator; this fill supplies it, so it must come first.
    std::memset(buffer, 0, size);
    std::memcpy(buffer, value->text.data(), length);
    return 0;
}

void GetProductVersionNumbers(int32_t* first, int32_t* second, int32_t* third, int32_t* fourth) {
    std::array<char, kVersionBufferSize> text{};
    if (ReadVersionString("ProductVersion", text.data(), text.size()) != 0) {
        return;
    }
    SplitProductVersion(text.data(), first, second, third, fourth);
}

void SplitProductVersion(std::string_view text, int32_t* first, int32_t* second, int32_t* third,
                         int32_t* fourth) {
    if (text.size() < 2) {
        return;
    }
    const std::array<int32_t*, 4> outputs{first, second, third, fourth};
    std::size_t output = 0;
    std::size_t position = 0;
    while (output < outputs.size() && position < text.size()) {
        // Without a further dot, find gives npos, which min turns into the text's end; position
        // then lands past it and the loop stops.
        const std::size_t dot = std::min(text.find('.', position), text.size());
        // An empty part uses up no output: ".5..7" stores 5 in the first and 7 in the second.
        if (dot > position) {
            // strtol needs terminated text, which a slice of the view does not provide.
            const std::string part(text.substr(position, dot - position));
            if (outputs[output] != nullptr) {
                *outputs[output] = static_cast<int32_t>(std::strtol(part.c_str(), nullptr, 10));
            }
            // Counted for a null output too, so that the later numbers keep their places.
            ++output;
        }
        position = dot + 1;
    }
}
