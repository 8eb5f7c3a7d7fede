// Sets the process's local time zone (TZ) for a scope, so local time differs from UTC, and puts
// back the earlier zone afterwards.
#pragma once

#include <ctime>
#include <optional>

#include "support/ScopedEnvironment.h"

namespace OrvelTest {

class ScopedTimeZone {
public:
    explicit ScopedTimeZone(const char* zone) : mVariable(std::in_place, "TZ", zone) { ::tzset(); }
    ~ScopedTimeZone() {
        mVariable.reset();
        ::tzset();
    }
    ScopedTimeZone(const ScopedTimeZone&) = delete;
    ScopedTimeZone& operator=(const ScopedTimeZone&) = delete;

private:
    // Held in an optional so that it is restored before tzset reads it again.
    std::optional<ScopedEnvironment> mVariable;
};

}  // namespace OrvelTest
