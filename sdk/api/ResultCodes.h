// Result codes of the API that the process frame and the registry of systems in use return.
#pragma once

#include <cstdint>

inline constexpr uint32_t kResultError = 20001;
inline constexpr uint32_t kResultSuccess = 20002;
// The SDK's process-wide set-up failed (here also: the registry of systems in use is missing).
inline constexpr uint32_t kResultStartUpFailed = 20049;
inline constexpr uint32_t kResultNotInitialised = 20075;
// USB link too slow; also: a system index could not be resolved to a USB port or card index.
inline constexpr uint32_t kResultUnresolvedSystem = 20089;
// Not available on this device; also: another process has the system in use.
inline constexpr uint32_t kResultSystemInUse = 20992;
