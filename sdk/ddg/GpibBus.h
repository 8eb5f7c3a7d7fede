// The GPIB bus through which external delay generators are programmed: the seven wrapper
// routines in use, each of which does nothing unless the wrapper library is bound. One bus
// serves the whole process while any head controller holds it.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string_view>

class TGpibIF;

class TGpibBus {
public:
    // Loads and binds the wrapper library (TGpibIF); available when it is bound.
    TGpibBus();
    // Unloads the library.
    ~TGpibBus();
    TGpibBus(const TGpibBus&) = delete;
    TGpibBus& operator=(const TGpibBus&) = delete;

    // The process-wide bus: the one still held by someone, or a new one, which binds the library
    // anew. Released with its last holder, so one head controller's going does not pull the bus
    // from under another camera. Thread-safe.
    static std::shared_ptr<TGpibBus> Acquire();

    // The library is bound; fixed at construction. Without it every operation below returns at
    // once without touching the library, GetStatus and Config with 0.
    bool IsAvailable() const { return mbAvailable; }

    // Interface clear on `board`.
    void SendIFC(int32_t board) const;
    // Puts the devices at `addresses` into remote mode; the list's end mark is added here.
    void EnableRemote(int32_t board, std::span<const uint16_t> addresses) const;
    // Sends `text` to the device at `address`.
    void Send(int32_t board, uint16_t address, std::string_view text, int32_t endMode) const;
    // Reads up to `buffer.size()` bytes from the device at `address`.
    void Receive(int32_t board, uint16_t address, std::span<uint8_t> buffer,
                 int32_t termination) const;
    // Serial poll of the device at `address`; `status` is 0 when nothing was read.
    void ReadStatusByte(int32_t board, uint16_t address, int16_t& status) const;
    // The status word of the last call (OrvelGpib::kStatusError tells a failure).
    int32_t GetStatus() const;
    // Sets option `option` of `unit` to `value`; the wrapper's answer.
    int32_t Config(int32_t unit, int32_t option, int32_t value) const;

private:
    bool mbAvailable = false;
    std::unique_ptr<TGpibIF> mLibrary;
};
