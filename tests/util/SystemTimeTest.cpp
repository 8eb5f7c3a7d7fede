/*
 * Checks adding nanoseconds to a calendar record, reading the current time, and the small copy and
 * process id helpers. MakeTime builds the records for the table tests. AsSysTime turns a record
 * into a chrono time point, so the clock tests can subtract times and compare them with the system
 * clock.
 */
#include "util/SystemTime.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <ctime>

#include "support/ScopedTimeScale.h"
#include "support/ScopedTimeZone.h"
#include "util/Clock.h"

namespace {

using namespace std::chrono;

// The weekday defaults to 0, which is also the code for Sunday, so start records may carry a wrong
// weekday. Expected records pass the right one, up to 6 for Saturday.
TSystemTime MakeTime(uint16_t year, uint16_t month, uint16_t day, uint16_t hour, uint16_t minute,
                     uint16_t second, uint16_t milliseconds, uint16_t dayOfWeek = 0) {
    TSystemTime time;
    time.wYear = year;
    time.wMonth = month;
    time.wDayOfWeek = dayOfWeek;
    time.wDay = day;
    time.wHour = hour;
    time.wMinute = minute;
    time.wSecond = second;
    time.wMilliseconds = milliseconds;
    return time;
}

// Ignores wDayOfWeek and does not check the date, so the record must hold a valid UTC date for the
// result to mean anything.
sys_time<milliseconds> AsSysTime(const TSystemTime& time) {
    const sys_days date{year{time.wYear} / month{time.wMonth} / day{time.wDay}};
    return date + hours{time.wHour} + minutes{time.wMinute} + seconds{time.wSecond} +
           milliseconds{time.wMilliseconds};
}

}  // namespace

// Lets failures show the time (found by argument-dependent look-up in the global namespace).
void PrintTo(const TSystemTime& t, std::ostream* out) {
    *out << t.wYear << "-" << t.wMonth << "-" << t.wDay << " " << t.wHour << ":" << t.wMinute << ":"
         << t.wSecond << "." << t.wMilliseconds << " dow " << t.wDayOfWeek;
}

TEST(SystemTime, AddNanosecondsCarriesThroughTheCalendar) {
    struct Case {
        const char* what;
        TSystemTime start;
        uint64_t nanoseconds;
        TSystemTime expected;
    };
    // A successful conversion also fills in the weekday: the first row adds too little to move the
    // time, yet 0 becomes 5, a Friday. In the third row 999,999 ns hold 9,999 whole steps of 100
    // ns, one short of the 10,000 in a millisecond, so 400 stays. UINT64_MAX ns is about 584.5
    // years, which leads from 2000 to 2584 and would go wrong if the count were treated as signed.
    const Case cases[] = {
        {"below a millisecond changes nothing", MakeTime(2024, 5, 17, 10, 20, 30, 400), 1500,
         MakeTime(2024, 5, 17, 10, 20, 30, 400, 5)},
        {"one millisecond", MakeTime(2024, 5, 17, 10, 20, 30, 400), 1'000'000,
         MakeTime(2024, 5, 17, 10, 20, 30, 401, 5)},
        {"sub-100 ns part is dropped, not rounded", MakeTime(2024, 5, 17, 10, 20, 30, 400), 999'999,
         MakeTime(2024, 5, 17, 10, 20, 30, 400, 5)},
        {"into a new century", MakeTime(1999, 12, 31, 23, 59, 59, 999), 1'000'000,
         MakeTime(2000, 1, 1, 0, 0, 0, 0, 6)},
        {"onto a leap day", MakeTime(2024, 2, 28, 23, 59, 59, 500), 500'000'000,
         MakeTime(2024, 2, 29, 0, 0, 0, 0, 4)},
        {"2100 is no leap year", MakeTime(2100, 2, 28, 12, 0, 0, 0), 86'400'000'000'000ull,
         MakeTime(2100, 3, 1, 12, 0, 0, 0, 1)},
        {"the whole unsigned range", MakeTime(2000, 1, 1, 0, 0, 0, 0), UINT64_MAX,
         MakeTime(2584, 7, 20, 23, 34, 33, 709, 2)},
        {"the first representable time", MakeTime(1601, 1, 1, 0, 0, 0, 0), 0,
         MakeTime(1601, 1, 1, 0, 0, 0, 0, 1)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(AddNanosecondsToSystemTime(c.start, c.nanoseconds), c.expected);
    }
}

TEST(SystemTime, AddNanosecondsLeavesTimesItCannotConvertUnchanged) {
    // The rows have a month above 12, a leap day in a common year, a year before 1601, an hour of
    // 24, a millisecond field of 1000, and all fields zero. The whole record must come back as it
    // was, and its weekday is not corrected either.
    const TSystemTime unconvertible[] = {
        MakeTime(2024, 13, 1, 0, 0, 0, 0),   MakeTime(2023, 2, 29, 0, 0, 0, 0),
        MakeTime(1600, 12, 31, 0, 0, 0, 0),  MakeTime(2024, 1, 1, 24, 0, 0, 0),
        MakeTime(2024, 1, 1, 0, 0, 0, 1000), MakeTime(0, 0, 0, 0, 0, 0, 0),
    };
    for (const TSystemTime& time : unconvertible) {
        EXPECT_EQ(AddNanosecondsToSystemTime(time, 1'000'000), time);
    }
    // A sum past the last time a record can hold.
    const TSystemTime late = MakeTime(30827, 12, 31, 23, 59, 59, 999);
    // 30827 is the last year a Windows SYSTEMTIME allows, so adding some 584 years leaves the
    // range and the start is returned.
    EXPECT_EQ(AddNanosecondsToSystemTime(late, UINT64_MAX), late);
}

TEST(SystemTime, CurrentTimeIsTheSystemsUtcTime) {
    // A zone far from UTC, so a local time would stand out.
    const OrvelTest::ScopedTimeZone zone("XYZ-5:30");

    TSystemTime now;
    // The function returns the pointer it was given, so null comes back as null at the end of this
    // test.
    EXPECT_EQ(GetCurrentSystemTime(&now), &now);
    const auto difference = AsSysTime(now) - time_point_cast<milliseconds>(system_clock::now());
    // Scaled tests earlier in the same process move SDK time, and so the wall clock, ahead of
    // real time by their scaled sleeps.
    EXPECT_LT(abs(difference), minutes(10));
    // The weekday is worked out again from the date alone. c_encoding counts from 0 for Sunday, as
    // the record does.
    const weekday expectedDay{sys_days{year{now.wYear} / month{now.wMonth} / day{now.wDay}}};
    EXPECT_EQ(now.wDayOfWeek, expectedDay.c_encoding());
    EXPECT_EQ(GetCurrentSystemTime(nullptr), nullptr);
}

TEST(SystemTime, WallClockAdvancesWithTheScaledSdkClock) {
    TSystemTime before;
    TSystemTime after;
    GetCurrentSystemTime(&before);
    {
        OrvelTest::ScopedTimeScale scale(1000.0);
        // Asks for 10 seconds of SDK time, which pass faster than real time under this scale. The
        // lower bound below therefore fails if the wall clock follows real time only. The second
        // reading is taken after the scale has ended, so the clock must not fall back at that
        // point.
        SleepMilliseconds(10'000);
    }
    GetCurrentSystemTime(&after);
    const auto elapsed = AsSysTime(after) - AsSysTime(before);
    EXPECT_GE(elapsed, seconds(10));
    EXPECT_LT(elapsed, minutes(10));
}

TEST(SystemTime, CopyAndProcessIdentifier) {
    const TSystemTime time = MakeTime(2024, 5, 17, 10, 20, 30, 400, 5);
    EXPECT_EQ(CopySystemTime(time), time);
    EXPECT_EQ(GetCurrentProcessIdentifier(), static_cast<uint32_t>(::getpid()));
}
