// The kernel-driver stand-in ("libkvcamsim.so"): the C entry points the SDK's kernel-driver door
// binds at run time, served by the process's simulated machine: the driver a process installed in
// the KernelDriverPort, or else a driver over the simulation ORVEL_SIMULATION describes (none: no
// driver devices at all). No exception crosses the C interface.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <span>
#include <string>

#include "platform/KernelDriverDoorAbi.h"
#include "sim/libs/SimulatedMachine.h"

namespace {

namespace Abi = OrvelPlatform::KernelDriverAbi;
using OrvelSim::IKernelDriver;

// Carries the C entry points over to the process's simulated kernel driver. An entry point checks
// its pointers and lengths, wraps raw buffers into spans and hands a small callable to Guarded,
// which fetches the driver, runs the callable on it and returns the driver's status. An exception
// thrown on the way becomes the general failure code. Handles and events are the driver's own
// numbers, passed through unchecked, so no state is kept here.
template <class Call>
int32_t Guarded(Call call) {
    try {
        // The driver is fetched inside the try block, so a failure to set it up is also reported
        // as a status.
        return call(*OrvelSim::SimulatedMachine::KernelDriver());
    } catch (...) {
        return Abi::kGenFailure;
    }
}

}  // namespace

extern "C" {

// The visibility attribute keeps the symbol exported when the library is built with hidden
// symbols; a lookup by name at run time would not find it otherwise.
__attribute__((visibility("default"))) int32_t kvcam_open(uint32_t deviceNumber, uint64_t* handle) {
    if (handle == nullptr) {
        return Abi::kInvalidParameter;
    }
    return Guarded([&](IKernelDriver& driver) { return driver.Open(deviceNumber, *handle); });
}

__attribute__((visibility("default"))) int32_t kvcam_control(uint64_t handle, uint32_t code,
                                                             const uint8_t* input,
                                                             uint32_t inputLength, uint8_t* output,
                                                             uint32_t outputLength,
                                                             uint32_t* bytesReturned) {
    // A null buffer is allowed with length 0, for codes that send or return nothing. The returned
    // count is required, and it is zeroed before the call so that it is defined even when the
    // driver throws.
    if ((input == nullptr && inputLength != 0) || (output == nullptr && outputLength != 0) ||
        bytesReturned == nullptr) {
        return Abi::kInvalidParameter;
    }
    *bytesReturned = 0;
    return Guarded([&](IKernelDriver& driver) {
        return driver.Control(handle, code, std::span<const uint8_t>(input, inputLength),
                              std::span<uint8_t>(output, outputLength), *bytesReturned);
    });
}

__attribute__((visibility("default"))) int32_t kvcam_close(uint64_t handle) {
    return Guarded([&](IKernelDriver& driver) { return driver.Close(handle); });
}

__attribute__((visibility("default"))) int32_t kvcam_create_event(uint32_t* event) {
    if (event == nullptr) {
        return Abi::kInvalidParameter;
    }
    return Guarded([&](IKernelDriver& driver) { return driver.CreateEvent(*event); });
}

__attribute__((visibility("default"))) int32_t kvcam_set_event(uint32_t event) {
    return Guarded([&](IKernelDriver& driver) { return driver.SetEvent(event); });
}

__attribute__((visibility("default"))) int32_t kvcam_reset_event(uint32_t event) {
    return Guarded([&](IKernelDriver& driver) { return driver.ResetEvent(event); });
}

__attribute__((visibility("default"))) int32_t kvcam_close_event(uint32_t event) {
    return Guarded([&](IKernelDriver& driver) { return driver.CloseEvent(event); });
}

__attribute__((visibility("default"))) int32_t kvcam_wait_events(const uint32_t* events,
                                                                 uint32_t count, uint32_t timeoutMs,
                                                                 uint32_t* signalledIndex) {
    // An empty wait is refused here and does not reach the driver: with no events there would be
    // no index to report.
    if (events == nullptr || count == 0 || signalledIndex == nullptr) {
        return Abi::kInvalidParameter;
    }
    return Guarded([&](IKernelDriver& driver) {
        return driver.WaitEvents(std::span<const uint32_t>(events, count), timeoutMs,
                                 *signalledIndex);
    });
}

__attribute__((visibility("default"))) int32_t kvcam_simulation_error(char* text, uint32_t length) {
    if (text == nullptr || length == 0) {
        return Abi::kInvalidParameter;
    }
    // A driver a process installed serves instead of the description, which is then not read.
    const std::string error = OrvelSim::SimulatedMachine::KernelDriverError();
    // One byte is kept for the terminator, and length is at least 1 here, so the subtraction
    // cannot wrap. With length 8 and a 12-character error, 7 characters are copied and the zero
    // goes to text[7]. A cut text still returns kOk; without an error the caller gets an empty
    // string.
    const size_t copied = std::min<size_t>(error.size(), length - 1);
    std::memcpy(text, error.data(), copied);
    text[copied] = '\0';
    return Abi::kOk;
}

}  // extern "C"
