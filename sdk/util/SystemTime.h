// Times of day in coordinated universal time, in the 16-bit field record the camera device
// transport stamps acquisitions with, their local time, and the process id. The wall clock follows
// the SDK clock, so a time-scaled simulation stamps times that agree with its scaled sleeps and
// time-outs.
#pragma once

#include <cstdint>
#include <ctime>

struct TSystemTime {
    uint16_t wYear = 0;
    uint16_t wMonth = 0;      // 1 = January
    uint16_t wDayOfWeek = 0;  // 0 = Sunday
    uint16_t wDay = 0;
    uint16_t wHour = 0;
    uint16_t wMinute = 0;
    uint16_t wSecond = 0;
    uint16_t wMilliseconds = 0;

    bool operator==(const TSystemTime&) const = default;
};

// Writes the current time (UTC) into `time` and returns `time`; null writes nothing and returns
// null. The first call anchors the wall clock to the system's; later readings advance with the
// SDK clock (and so with its time scale).
TSystemTime* GetCurrentSystemTime(TSystemTime* time);

// `time` plus nanoseconds / 100 steps of 100 ns (the rest is dropped); the day of week is
// recomputed. A time that is not a valid date between 1601 and 30827, or a sum past the last
// representable time, is returned unchanged.
TSystemTime AddNanosecondsToSystemTime(const TSystemTime& time, uint64_t nanoseconds);

TSystemTime CopySystemTime(const TSystemTime& time);

// The calendar fields of `time` as the C library's broken-down time (no day of the week or of
// the year, no daylight saving time), for timegm, mktime and strftime.
std::tm BrokenDownTimeOf(const TSystemTime& time);

// `utc` in the machine's local time zone; a record that is not a valid date is returned as it is.
TSystemTime ToLocalSystemTime(const TSystemTime& utc);

uint32_t GetCurrentProcessIdentifier();
