// The automatic file-name suffix of the settings record: operator, computer name, head model,
// date, time and increment number, as switched on, each after the separator.
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <ctime>
#include <string>
#include <string_view>

#include "settings/AcqData.h"
#include "util/SystemTime.h"

namespace {

constexpr std::string_view kUnknownComputer = "Unknown computer";
constexpr std::size_t kComputerNameSize = 256;

constexpr std::array<std::string_view, 7> kWeekDays{"Sun", "Mon", "Tue", "Wed",
                                                    "Thu", "Fri", "Sat"};
constexpr std::array<std::string_view, 12> kMonths{"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                   "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

template <std::size_t Count>
std::string_view NameAt(const std::array<std::string_view, Count>& names, int index) {
    return index >= 0 && static_cast<std::size_t>(index) < Count ? names[index] : "???";
}

std::string ComputerName() {
    std::array<char, kComputerNameSize> name{};
    if (gethostname(name.data(), name.size() - 1) != 0 || name[0] == '\0') {
        return std::string(kUnknownComputer);
    }
    return std::string(name.data());
}

// "Www Mmm dd yyyy": the calendar text's week day, month and space-padded day, then the year.
std::string DateText(const std::tm& time) {
    std::array<char, 64> text{};
    const std::string_view day = NameAt(kWeekDays, time.tm_wday);
    const std::string_view month = NameAt(kMonths, time.tm_mon);
    std::snprintf(text.data(), text.size(), "%.3s %.3s%3d %04d", day.data(), month.data(),
                  time.tm_mday, time.tm_year + 1900);
    return text.data();
}

// "hh.mm.ss".
std::string TimeText(const std::tm& time) {
    std::array<char, 48> text{};
    std::snprintf(text.data(), text.size(), "%02d.%02d.%02d", time.tm_hour, time.tm_min,
                  time.tm_sec);
    return text.data();
}

std::string IncrementText(int32_t increment, int32_t fieldWidth) {
    std::array<char, TAcqData::kMaxIncrementFieldWidth + 16> text{};
    const int width = std::clamp(fieldWidth, 0, TAcqData::kMaxIncrementFieldWidth);
    std::snprintf(text.data(), text.size(), "%0*d", width, increment);
    return text.data();
}

// The local time now, read from the SDK's clock.
std::tm LocalTimeNow() {
    TSystemTime utc;
    GetCurrentSystemTime(&utc);
    std::tm universal = BrokenDownTimeOf(utc);
    const std::time_t seconds = timegm(&universal);
    std::tm local{};
    if (localtime_r(&seconds, &local) == nullptr) {
        return universal;
    }
    return local;
}

}  // namespace

std::string TAcqData::BuildAutoSaveSuffix() const {
    return BuildAutoSaveSuffix(LocalTimeNow());
}

std::string TAcqData::BuildAutoSaveSuffix(const std::tm& localTime) const {
    // The separator is a one-character text: a NUL separator puts nothing between the parts.
    const std::string_view separator =
        cSeparator == '\0' ? std::string_view{} : std::string_view(&cSeparator, 1);
    std::string suffix;
    const auto append = [&](std::string_view part) {
        suffix += separator;
        suffix += part;
    };
    if (bOperator != 0) {
        append(Operator);
    }
    if (bComputerName != 0) {
        append(ComputerName());
    }
    if (bHead != 0) {
        append(mHeadModel);
    }
    if (bDate != 0) {
        append(DateText(localTime));
    }
    if (bTime != 0) {
        append(TimeText(localTime));
    }
    if (bAutoIncrement != 0) {
        append(IncrementText(increment, miIncrementFieldWidth));
    }
    return suffix;
}
