// The version a SIF record class stamps into itself before writing; its tag is the pair as
// one number, 65536 x major + minor.
#pragma once

#include <cstdint>

struct TRecordVersion {
    int32_t major;
    int32_t minor;

    constexpr uint32_t Tag() const {
        return static_cast<uint32_t>(static_cast<int64_t>(major) * 65536 + minor);
    }
};
