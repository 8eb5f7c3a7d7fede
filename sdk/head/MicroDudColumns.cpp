// The camera's list of dud sensor columns, read afresh from its INI file at every acquisition
// preparation; the store made for that preparation keeps the list and its state, by which the
// data copy repairs the stored series whatever later preparations read.
#include <algorithm>
#include <array>
#include <cstdint>
#include <string_view>

#include "head/Micro.h"
#include "settings/AcqData.h"
#include "settings/DudColumnState.h"
#include "util/ProfileReader.h"

namespace {

constexpr std::size_t kDudTextSize = 256;  // 255 characters and the terminator
constexpr const char* kMissing = "ERROR";
constexpr int64_t kNumberCeiling = INT32_MAX;

// The leading decimal digits of `text` (0 without any), held at INT32_MAX rather than wrapping.
int64_t LeadingNumber(std::string_view text) {
    int64_t number = 0;
    for (const char character : text) {
        if (character < '0' || character > '9') {
            break;
        }
        number = std::min(number * 10 + (character - '0'), kNumberCeiling);
    }
    return number;
}

bool ReadDudText(const char* section, const char* path, std::array<char, kDudTextSize>& text) {
    OrvelPlatform::ProfileReader::ReadString(section, "Dud", kMissing, text.data(), text.size(),
                                             path);
    return std::string_view(text.data()) != kMissing;
}

}  // namespace

int32_t Micro::ReadDudPixelList(const TAcqData& settings) {
    mDudColumns.clear();
    const char* const path = maIniPath.data();
    mbDummyDud = OrvelPlatform::ProfileReader::ReadInt("System", "DummyDud", 0, path) != 0;
    mDudColumnState.SetDummyDudEnabled(mbDummyDud ? 1 : 0);
    mDudColumnState.SetCount(0);

    std::array<char, kDudTextSize> text{};
    if (!ReadDudText(settings.mHeadModel.c_str(), path, text) &&
        !ReadDudText("System", path, text)) {
        return 0;
    }
    const int64_t width = settings.no_horizontal_pixels;
    std::string_view rest(text.data());
    while (!rest.empty()) {
        const std::size_t comma = rest.find(',');
        const std::string_view item = rest.substr(0, comma);
        rest = comma == std::string_view::npos ? std::string_view{} : rest.substr(comma + 1);

        const std::size_t dash = item.find('-');
        const int64_t first = LeadingNumber(item.substr(0, dash));
        const int64_t second =
            dash == std::string_view::npos ? first : LeadingNumber(item.substr(dash + 1));
        const int64_t low = std::min(first, second);
        const int64_t high = std::max(first, second);
        if (low <= 0 || high > width) {
            continue;
        }
        for (int64_t column = low; column <= high && mDudColumns.size() < kMaxDudColumns;
             ++column) {
            const auto value = static_cast<int32_t>(column);
            if (!ContainsValueInRange(mDudColumns, static_cast<int32_t>(mDudColumns.size()), value,
                                      1)) {
                mDudColumns.push_back(value);
            }
        }
        mDudColumnState.SetCount(static_cast<int32_t>(mDudColumns.size()));
    }
    return 0;
}
