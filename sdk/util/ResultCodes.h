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

// Result codes of the API functions' guards and status.
// The slot has its device but was not initialised (InitializeDevice only).
inline constexpr uint32_t kResultDeviceOnly = 20013;
inline constexpr uint32_t kResultAcquisitionEnded = 20026;
inline constexpr uint32_t kResultAcquiring = 20072;
inline constexpr uint32_t kResultIdle = 20073;
// Not supported by this camera.
inline constexpr uint32_t kResultNotSupported = 20991;
// Invalid parameter, by its position (first to sixth).
inline constexpr uint32_t kResultParameter1Invalid = 20066;
inline constexpr uint32_t kResultParameter2Invalid = 20067;
inline constexpr uint32_t kResultParameter3Invalid = 20068;
inline constexpr uint32_t kResultParameter4Invalid = 20069;
inline constexpr uint32_t kResultParameter5Invalid = 20076;
inline constexpr uint32_t kResultParameter6Invalid = 20077;

// Result codes of the acquisition set-up calls.
// The readout program generator failed.
inline constexpr uint32_t kResultPatternGeneratorFailed = 20006;
// The trigger mode does not suit the camera or the other settings.
inline constexpr uint32_t kResultTriggerModeUnavailable = 20095;

// Temperature status codes.
inline constexpr uint32_t kTemperatureCoolerOff = 20034;
inline constexpr uint32_t kTemperatureInBand = 20035;
inline constexpr uint32_t kTemperatureStable = 20036;
inline constexpr uint32_t kTemperatureNotReached = 20037;
inline constexpr uint32_t kTemperatureReapplied = 20038;
inline constexpr uint32_t kTemperatureDrifted = 20040;

inline constexpr uint32_t kResultFrameIndexOutOfRange = 20156;
