// IRunClock: where the front end reads time: the microsecond clock that times a run's tasks and
// numbers its files, and the local date and time of the log's date line. TSystemRunClock is the
// real one; tests script their own.
#pragma once

#include <cstdint>

#include <QDateTime>

#include "util/Clock.h"

class IRunClock {
public:
    virtual ~IRunClock() = default;
    // Microseconds counted from the machine's start, so that file numbers of successive program
    // starts do not repeat.
    virtual TPerformanceTime Now() = 0;
    virtual QDateTime LocalNow() = 0;
};

class TSystemRunClock : public IRunClock {
public:
    // Reads once how long the machine had been up when the SDK clock started.
    TSystemRunClock();
    TPerformanceTime Now() override;
    QDateTime LocalNow() override;

private:
    uint64_t mBootOffsetMicroseconds;
};
