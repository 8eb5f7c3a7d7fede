// The meeting point of the simulated PCI cards and the kernel-driver stand-in library. It is built
// into the small shared library liborvelpcisim.so, which the test programs and the stand-in
// (libkvcamsim.so) both link, so the stand-in that the SDK loads at run time serves the driver
// the process installed.
#pragma once

#include <cstdint>
#include <memory>
#include <span>

namespace OrvelSim {

// The kernel driver as the stand-in library serves it: the device files "\\.\KVCAM<n>", their I/O
// control requests and the driver's events. Every result is an error number of the driver's
// callers (0 success; OrvelPlatform::KernelDriverAbi numbers them).
class IKernelDriver {
public:
    virtual ~IKernelDriver() = default;

    virtual int32_t Open(uint32_t deviceNumber, uint64_t& handle) = 0;
    // Answers at once; `bytesReturned` is what was written to `output`.
    virtual int32_t Control(uint64_t handle, uint32_t code, std::span<const uint8_t> input,
                            std::span<uint8_t> output, uint32_t& bytesReturned) = 0;
    virtual int32_t Close(uint64_t handle) = 0;

    virtual int32_t CreateEvent(uint32_t& event) = 0;
    virtual int32_t SetEvent(uint32_t event) = 0;
    virtual int32_t ResetEvent(uint32_t event) = 0;
    virtual int32_t CloseEvent(uint32_t event) = 0;
    // The lowest index of a signalled event, within `timeoutMs` of SDK time (0xFFFFFFFF: none).
    virtual int32_t WaitEvents(std::span<const uint32_t> events, uint32_t timeoutMs,
                               uint32_t& index) = 0;
};

// The process's installed driver. Without one the stand-in serves the simulation that
// ORVEL_SIMULATION describes, or no cards at all.
class KernelDriverPort {
public:
    static void Install(std::shared_ptr<IKernelDriver> driver);
    static void Uninstall();
    // The installed driver, or null; the copy keeps it alive for the call that uses it.
    static std::shared_ptr<IKernelDriver> Current();
};

}  // namespace OrvelSim
