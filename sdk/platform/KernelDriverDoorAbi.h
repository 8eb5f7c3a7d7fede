// The C interface between the kernel-driver door and the driver stand-in library it binds at run
// time: the library's name, its entry points and the error numbers they answer with (numbered as
// the Windows system errors the kernel driver's callers see).
#pragma once

#include <cstdint>

extern "C" {
// Opens driver device number `deviceNumber` ("\\.\KVCAM<n>") and stores its handle.
typedef int32_t (*TKvcamOpen)(uint32_t deviceNumber, uint64_t* handle);
// Sends I/O control request `code` with `inputLength` bytes and room for `outputLength` bytes;
// stores the number of bytes written to `output`. Answers at once: no request is left pending.
typedef int32_t (*TKvcamControl)(uint64_t handle, uint32_t code, const uint8_t* input,
                                 uint32_t inputLength, uint8_t* output, uint32_t outputLength,
                                 uint32_t* bytesReturned);
typedef int32_t (*TKvcamClose)(uint64_t handle);
// Makes a manual-reset, non-signalled event that the driver can signal; ids are never 0.
typedef int32_t (*TKvcamCreateEvent)(uint32_t* event);
// Sets, resets or closes an event.
typedef int32_t (*TKvcamEventOperation)(uint32_t event);
// Waits until one of `count` events is signalled (the lowest index wins) or `timeoutMs` of SDK
// time have passed (0xFFFFFFFF: no limit); stores the index of the signalled event.
typedef int32_t (*TKvcamWaitEvents)(const uint32_t* events, uint32_t count, uint32_t timeoutMs,
                                    uint32_t* signalledIndex);
// Optional: copies (cut to `length` with its zero) why the stand-in serves no devices although a
// simulation was asked for, naming the file and the problem; empty when there is nothing to say.
typedef int32_t (*TKvcamSimulationError)(char* text, uint32_t length);
}

namespace OrvelPlatform::KernelDriverAbi {

// The driver stand-in, looked for only in the simulated libraries' folder.
inline constexpr const char* kLibraryName = "libkvcamsim.so";

inline constexpr const char* kOpenEntry = "kvcam_open";
inline constexpr const char* kControlEntry = "kvcam_control";
inline constexpr const char* kCloseEntry = "kvcam_close";
inline constexpr const char* kCreateEventEntry = "kvcam_create_event";
inline constexpr const char* kSetEventEntry = "kvcam_set_event";
inline constexpr const char* kResetEventEntry = "kvcam_reset_event";
inline constexpr const char* kCloseEventEntry = "kvcam_close_event";
inline constexpr const char* kWaitEventsEntry = "kvcam_wait_events";
inline constexpr const char* kSimulationErrorEntry = "kvcam_simulation_error";

inline constexpr int32_t kOk = 0;
inline constexpr int32_t kInvalidFunction = 1;  // the driver does not know the request
inline constexpr int32_t kFileNotFound = 2;     // no driver device of that number
inline constexpr int32_t kAccessDenied = 5;     // the device is open elsewhere (no sharing)
inline constexpr int32_t kInvalidHandle = 6;
inline constexpr int32_t kGenFailure = 31;  // the device failed the request
inline constexpr int32_t kInvalidParameter = 87;
inline constexpr int32_t kInsufficientBuffer = 122;  // the output does not hold the answer
inline constexpr int32_t kWaitTimeout = 258;
inline constexpr int32_t kIoPending = 997;  // the request did not complete at once

inline constexpr uint32_t kInfiniteWait = 0xFFFFFFFFu;

}  // namespace OrvelPlatform::KernelDriverAbi
