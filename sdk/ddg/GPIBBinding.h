// The run-time binding of the GPIB wrapper library through which external delay generators are
// programmed. One binding serves the whole process; it stays loaded while anyone holds it.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string_view>

#include "ddg/GPIBEntryPoints.h"
#include "util/DynamicLoader.h"

class TGPIBBinding {
public:
    // Loads "ovgpib.dll" (libovgpib.so): only from the directory ORVEL_SIM_LIBS names when it is
    // set, else by name through the system's library search. Never throws for a missing library;
    // the binding is then not loaded.
    TGPIBBinding();
    // Unloads the library.
    ~TGPIBBinding();
    TGPIBBinding(const TGPIBBinding&) = delete;
    TGPIBBinding& operator=(const TGPIBBinding&) = delete;

    // The process-wide binding: the one still held by someone, or a new one. It is released with
    // its last holder, so a later call loads the library again. Thread-safe.
    static std::shared_ptr<TGPIBBinding> Acquire();

    // True when the library loaded and has every entry point the SDK calls. Fixed at
    // construction. Without it every operation below does nothing and returns 0.
    bool IsLoaded() const { return mLoaded; }

    // Interface clear on `board`.
    void ov_SendIFC(int32_t board) const;
    // Sets a board option; the wrapper's answer.
    int32_t ov_ibconfig(int32_t board, int32_t option, int32_t value) const;
    // Puts the devices at `addresses` into remote mode; the list's end mark is added here.
    void ov_EnableRemote(int32_t board, std::span<const uint16_t> addresses) const;
    // Sends `text` to the device at `address`.
    void ov_Send(int32_t board, uint16_t address, std::string_view text, int32_t endMode) const;
    // Reads up to `buffer.size()` bytes from the device at `address`.
    void ov_Receive(int32_t board, uint16_t address, std::span<uint8_t> buffer,
                    int32_t termination) const;
    // Serial poll of the device at `address`; `status` is 0 when nothing was read.
    void ov_ReadStatusByte(int32_t board, uint16_t address, int16_t& status) const;
    // The status word of the last call (OrvelGpib::kStatusError tells a failure).
    int32_t ov_getibsta() const;

private:
    template <class Function>
    Function Entry(OrvelGpib::TGpibEntry entry) const {
        return reinterpret_cast<Function>(mEntryPoints[static_cast<size_t>(entry)]);
    }
    bool BindEntryPoints();

    std::unique_ptr<OrvelUtility::TOrvelDynamicLoader> mLoader;
    bool mLibraryOpen = false;
    bool mLoaded = false;
    std::array<void*, OrvelGpib::kGpibEntryPointNames.size()> mEntryPoints{};
};
