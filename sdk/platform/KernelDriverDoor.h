// The door to the PCI controller cards' kernel driver, in place of the Windows device files
// "\\.\KVCAM<n>", DeviceIoControl and the driver's events. No Linux kernel driver exists: the door
// binds a driver stand-in library at run time from the simulated libraries' folder
// (SimulatedLibraries.h); without it
// every device number answers "file not found", so no card is counted.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "platform/DynamicLoader.h"
#include "platform/KernelDriverDoorAbi.h"

namespace OrvelPlatform {

using TDriverHandle = uint64_t;

enum class TDriverOpenStatus : uint8_t { Opened, FileNotFound, Failed };

struct TDriverOpenResult {
    TDriverOpenStatus status = TDriverOpenStatus::Failed;
    TDriverHandle handle = 0;
    int32_t error = KernelDriverAbi::kGenFailure;
};

struct TDriverControlResult {
    int32_t error = KernelDriverAbi::kGenFailure;
    uint32_t bytesReturned = 0;

    bool Succeeded() const { return error == KernelDriverAbi::kOk; }
    // The driver rejected the request code as unknown.
    bool IsUnknownRequest() const { return error == KernelDriverAbi::kInvalidFunction; }
};

struct TDriverEventWait {
    enum class Outcome : uint8_t { Signalled, TimedOut, Failed };
    Outcome outcome = Outcome::Failed;
    uint32_t index = 0;  // of the signalled event
};

class TKernelDriverDoor {
public:
    // The process's door: the stand-in of the simulated libraries' folder as the environment
    // gives it at the first call, or none.
    static TKernelDriverDoor& Instance();

    // A door over the stand-in in `directory` (null or empty: none). Binds at once; the library
    // stays loaded for the life of the process, since driver threads may still be inside it.
    explicit TKernelDriverDoor(const char* directory);
    TKernelDriverDoor(const TKernelDriverDoor&) = delete;
    TKernelDriverDoor& operator=(const TKernelDriverDoor&) = delete;

    // True when the stand-in is loaded with all its entry points.
    bool IsBound() const { return mBound; }

    // The device path of driver device `deviceNumber`: "\\.\KVCAM<n>".
    static std::string DeviceName(uint32_t deviceNumber);

    // Opens driver device `deviceNumber` for this process alone. When there is no such device
    // because the stand-in could not use the simulation it was given, the log says why.
    TDriverOpenResult Open(uint32_t deviceNumber) const;
    // One I/O control request; completes before it returns or counts as failed.
    TDriverControlResult Control(TDriverHandle handle, uint32_t code,
                                 std::span<const uint8_t> input, std::span<uint8_t> output) const;
    void Close(TDriverHandle handle) const;

    // Driver events: made here, handed to the driver by id in a registration request, signalled
    // by the driver and waited for here. CreateEvent answers 0 when no event could be made.
    uint32_t CreateEvent() const;
    bool SetEvent(uint32_t event) const;
    bool ResetEvent(uint32_t event) const;
    void CloseEvent(uint32_t event) const;
    // Waits for any of `events` (KernelDriverAbi::kInfiniteWait: no limit); the lowest signalled
    // index wins. Failed without a stand-in, for no events or an unknown one.
    TDriverEventWait WaitForAnyEvent(std::span<const uint32_t> events, uint32_t timeoutMs) const;

private:
    template <class Function>
    bool Bind(Function& function, const char* name);
    void LogSimulationError() const;

    std::optional<OrvelUtility::TOrvelDynamicLoader> mLoader;
    bool mBound = false;
    TKvcamOpen mOpen = nullptr;
    TKvcamControl mControl = nullptr;
    TKvcamClose mClose = nullptr;
    TKvcamCreateEvent mCreateEvent = nullptr;
    TKvcamEventOperation mSetEvent = nullptr;
    TKvcamEventOperation mResetEvent = nullptr;
    TKvcamEventOperation mCloseEvent = nullptr;
    TKvcamWaitEvents mWaitEvents = nullptr;
    TKvcamSimulationError mSimulationError = nullptr;  // optional
};

}  // namespace OrvelPlatform
