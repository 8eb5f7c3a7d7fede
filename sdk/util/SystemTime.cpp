// Wall clock derived from the SDK clock, and conversions of the time record through a count of
// 100-nanosecond steps since 1 January 1601 (UTC).
#include "util/SystemTime.h"

#include <unistd.h>

#include <chrono>
#include <ctime>
#include <optional>

#include "util/Clock.h"

namespace {

using namespace std::chrono;

// 100-nanosecond steps.
using Ticks = duration<uint64_t, std::ratio<1, 10'000'000>>;

constexpr sys_days kTickOrigin = sys_days{year{1601} / January / 1};
constexpr int kFirstYear = 1601;
constexpr int kLastYear = 30827;
// The last tick count a time record can hold (the highest signed 64-bit value).
constexpr uint64_t kLastTick = 0x7FFF'FFFF'FFFF'FFFFull;
// 86400 seconds of 10,000,000 steps each: 864,000,000,000.
constexpr uint64_t kTicksPerDay = duration_cast<Ticks>(days{1}).count();

// The system's wall time and the SDK clock, read together once.
struct WallClockAnchor {
    // Members are initialised in declaration order, so the two clocks are read directly after one
    // another; the gap between the readings stays as a fixed offset in later times.
    system_clock::time_point wallTime = system_clock::now();
    uint64_t sdkMicroseconds = OrvelUtility::SdkClock::Microseconds();
};

system_clock::time_point WallTimeNow() {
    // Set once, on the first call, even when several threads arrive together. From then on only
    // the SDK clock moves the result: 2,500,000 microseconds later it is the anchor plus 2.5
    // seconds, and a change of the system's clock is not followed.
    static const WallClockAnchor anchor;
    const uint64_t elapsed = OrvelUtility::SdkClock::Microseconds() - anchor.sdkMicroseconds;
    return anchor.wallTime + duration_cast<system_clock::duration>(microseconds{elapsed});
}

// `timeOfDay` must lie from zero up to, but not including, 24 hours, since the hour is not carried
// into the date.
TSystemTime ToSystemTime(sys_days day, milliseconds timeOfDay) {
    const year_month_day date{day};
    const hh_mm_ss clock{timeOfDay};
    TSystemTime time;
    time.wYear = static_cast<uint16_t>(static_cast<int>(date.year()));
    time.wMonth = static_cast<uint16_t>(static_cast<unsigned>(date.month()));
    time.wDayOfWeek = static_cast<uint16_t>(weekday{day}.c_encoding());
    time.wDay = static_cast<uint16_t>(static_cast<unsigned>(date.day()));
    time.wHour = static_cast<uint16_t>(clock.hours().count());
    time.wMinute = static_cast<uint16_t>(clock.minutes().count());
    time.wSecond = static_cast<uint16_t>(clock.seconds().count());
    time.wMilliseconds = static_cast<uint16_t>(clock.subseconds().count());
    return time;
}

// Gives nothing for a record outside the supported years or with a field out of range; date.ok()
// catches days such as 30 February. wDayOfWeek is not looked at.
std::optional<uint64_t> ToTicks(const TSystemTime& time) {
    const year_month_day date{year{time.wYear}, month{time.wMonth}, day{time.wDay}};
    if (time.wYear < kFirstYear || time.wYear > kLastYear || !date.ok() || time.wHour > 23 ||
        time.wMinute > 59 || time.wSecond > 59 || time.wMilliseconds > 999) {
        return std::nullopt;
    }
    // The year check above makes the difference zero or more, so the unsigned cast keeps its
    // value: 1 January 1601 is day 0.
    const auto dayCount = static_cast<uint64_t>((sys_days{date} - kTickOrigin).count());
    const auto timeOfDay = hours{time.wHour} + minutes{time.wMinute} + seconds{time.wSecond} +
                           milliseconds{time.wMilliseconds};
    // One second past midnight on 2 January 1601 gives 864,000,000,000 + 10,000,000 =
    // 864,010,000,000. The end of year 30827 is still below kLastTick.
    return dayCount * kTicksPerDay + duration_cast<Ticks>(timeOfDay).count();
}

TSystemTime FromTicks(uint64_t ticks) {
    const sys_days day = kTickOrigin + days{static_cast<int64_t>(ticks / kTicksPerDay)};
    // The remainder within the day is cut to whole milliseconds, of 10,000 ticks each: 15,999
    // ticks become 1 ms.
    return ToSystemTime(day, duration_cast<milliseconds>(Ticks{ticks % kTicksPerDay}));
}

}  // namespace

TSystemTime* GetCurrentSystemTime(TSystemTime* time) {
    if (time == nullptr) {
        return nullptr;
    }
    // Rounding down, first to the millisecond and then to the day, keeps now - day within 0 to 24
    // hours, as ToSystemTime needs.
    const auto now = floor<milliseconds>(WallTimeNow());
    const sys_days day = floor<days>(now);
    *time = ToSystemTime(day, now - day);
    return time;
}

TSystemTime AddNanosecondsToSystemTime(const TSystemTime& time, uint64_t nanoseconds) {
    const std::optional<uint64_t> ticks = ToTicks(time);
    // 250 ns count as 2 steps. As the record holds only milliseconds, adding less than 1,000,000
    // ns leaves the clock fields as they were, so repeated small additions do not build up.
    const uint64_t added = nanoseconds / 100;
    // Comparing with the room left, instead of testing the sum, avoids overflow; ToTicks never
    // exceeds kLastTick, so the subtraction cannot wrap.
    if (!ticks || added > kLastTick - *ticks) {
        return time;
    }
    return FromTicks(*ticks + added);
}

TSystemTime CopySystemTime(const TSystemTime& time) {
    return time;
}

std::tm BrokenDownTimeOf(const TSystemTime& time) {
    // Zeroes the fields not set below. The C record counts years from 1900 and months from 0, so
    // March 2024 becomes 124 and 2.
    std::tm fields{};
    fields.tm_year = time.wYear - 1900;
    fields.tm_mon = time.wMonth - 1;
    fields.tm_mday = time.wDay;
    fields.tm_hour = time.wHour;
    fields.tm_min = time.wMinute;
    fields.tm_sec = time.wSecond;
    return fields;
}

TSystemTime ToLocalSystemTime(const TSystemTime& utc) {
    if (utc.wMonth < 1 || utc.wMonth > 12 || utc.wDay < 1 || utc.wYear < 1601) {
        return utc;
    }
    std::tm fields = BrokenDownTimeOf(utc);
    // timegm reads the fields as UTC and localtime_r then applies the zone. The shift can cross a
    // date line: two hours ahead of UTC, 23:30 on 31 December becomes 01:30 on 1 January, so every
    // field down to the second comes from `local`.
    const std::time_t seconds = ::timegm(&fields);
    std::tm local{};
    if (seconds == static_cast<std::time_t>(-1) || ::localtime_r(&seconds, &local) == nullptr) {
        return utc;
    }
    TSystemTime result;
    result.wYear = static_cast<uint16_t>(local.tm_year + 1900);
    result.wMonth = static_cast<uint16_t>(local.tm_mon + 1);
    result.wDayOfWeek = static_cast<uint16_t>(local.tm_wday);
    result.wDay = static_cast<uint16_t>(local.tm_mday);
    result.wHour = static_cast<uint16_t>(local.tm_hour);
    result.wMinute = static_cast<uint16_t>(local.tm_min);
    result.wSecond = static_cast<uint16_t>(local.tm_sec);
    // time_t holds whole seconds, so the milliseconds are carried over from the input.
    result.wMilliseconds = utc.wMilliseconds;
    return result;
}

uint32_t GetCurrentProcessIdentifier() {
    return static_cast<uint32_t>(::getpid());
}
