// The SDK's success code as the tests compare results with it: unsigned, as every call returns it.
// One definition for every test source, so that sources compiled together in one batch agree.
#pragma once

#include <cstdint>

#include "api/orvelsdk.h"

inline constexpr uint32_t kSuccess = ORVEL_SUCCESS;
