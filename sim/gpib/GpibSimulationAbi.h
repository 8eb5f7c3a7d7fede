// The test side of the fake GPIB wrapper library (libovgpib.so): C entry points beside the
// wrapper's own through which a test program attaches simulated instruments to the library's bus,
// injects a failed read and reads back every call the SDK made. The library keeps its own bus, so
// a test reaches it only through these (dlopen of the same file gives the SDK's instance).
#pragma once

#include <array>
#include <cstdint>

extern "C" {

// One recorded call; texts are cut to the arrays and end with a zero byte.
struct OvSimGpibCall {
    char function[24];
    int32_t board;
    int32_t address;
    int32_t argument;
    int32_t value;
    uint32_t textLength;  // of the text as sent, before any cut
    char text[256];
};

// An instrument's state.
struct OvSimGpibGate {
    uint8_t hasDelay;
    uint8_t hasWidth;
    uint8_t commandError;
    double delaySeconds;
    double widthSeconds;
    uint32_t messageCount;
};

// Removes every instrument and recorded call; the status word becomes 0.
using OvSimResetFunction = void (*)();
// Attaches an instrument of a model (OrvelSim::GpibInstrumentModel); 1 when attached, else 0.
using OvSimAttachFunction = int32_t (*)(int32_t board, int32_t address, int32_t model);
// The next ov_Receive fails.
using OvSimFailNextReceiveFunction = void (*)();
using OvSimCallCountFunction = uint32_t (*)();
// Copies call `index`; 1 when there is one, else 0.
using OvSimGetCallFunction = int32_t (*)(uint32_t index, OvSimGpibCall* call);
// Copies the state of the instrument at `address` of `board`; 1 when there is one, else 0.
using OvSimGetGateFunction = int32_t (*)(int32_t board, int32_t address, OvSimGpibGate* gate);
}

namespace OrvelSim {

inline constexpr const char* kFakeGpibLibraryName = "libovgpib.so";

enum class OvSimEntry : size_t { Reset, Attach, FailNextReceive, CallCount, GetCall, GetGate };

inline constexpr std::array<const char*, 6> kOvSimEntryPointNames{
    "ovsim_gpib_Reset",     "ovsim_gpib_Attach",  "ovsim_gpib_FailNextReceive",
    "ovsim_gpib_CallCount", "ovsim_gpib_GetCall", "ovsim_gpib_GetGate",
};

}  // namespace OrvelSim
