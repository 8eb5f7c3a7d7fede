// The simulated GPIB: instruments by board and address, the controller's calls on them (the
// routines the fake wrapper library exports) recorded in order, the status word of the last call
// and an injectable failure of the next read. Not thread-safe: the fake library serialises calls.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "sim/gpib/GpibInstrument.h"

namespace OrvelSim {

// The delay-generator models the simulator offers.
enum class GpibInstrumentModel : int32_t { DG535 = 0, Model9650A = 1, ScpiPulse = 2 };

// One call of the controller, as the wrapper library received it.
struct GpibCallRecord {
    std::string function;  // the entry point's name, "ov_Send"
    int32_t board = 0;
    int32_t address = -1;  // -1 for calls that name no device
    // ov_Send: the text sent; ov_EnableRemote: the addresses, "5,7".
    std::string text;
    // ov_ibconfig: option and value; ov_Send: end mode and 0; ov_Receive: count and termination.
    int32_t argument = 0;
    int32_t value = 0;

    friend bool operator==(const GpibCallRecord&, const GpibCallRecord&) = default;
};

class SimulatedGpibBus {
public:
    // Status-word bits the bus sets, as the wrapper reports them.
    static constexpr int32_t kStatusError = 0x8000;
    static constexpr int32_t kStatusEnd = 0x2000;
    static constexpr int32_t kStatusComplete = 0x0100;

    // A new instrument of `model` at `address` (1 to 30) of `board` (0 or more), in place of any
    // there before; null for an address or model outside the ranges.
    GpibInstrument* Attach(int32_t board, int32_t address, GpibInstrumentModel model);
    // The instrument at `address` of `board`, or null.
    GpibInstrument* Instrument(int32_t board, int32_t address) const;
    // True while the instrument at `address` of `board` is in remote mode.
    bool IsRemote(int32_t board, int32_t address) const;

    // The wrapper's routines. A call on a negative board or on an address without an instrument
    // sets the error bit.
    void SendIFC(int32_t board);
    int32_t Config(int32_t board, int32_t option, int32_t value);
    void EnableRemote(int32_t board, std::span<const uint16_t> addresses);
    void Send(int32_t board, int32_t address, std::string_view text, int32_t endMode);
    // Copies the instrument's oldest answer (cut to the buffer) and returns its length; an
    // instrument with nothing to say times out with the error bit.
    size_t Receive(int32_t board, int32_t address, std::span<uint8_t> buffer, int32_t termination);
    int16_t ReadStatusByte(int32_t board, int32_t address);
    int32_t Status() const { return mStatus; }
    // Records a call of an entry point that the simulated bus does not serve; sets the error bit.
    void Unsupported(std::string_view function);

    // The next Receive fails with the error bit and reads nothing.
    void FailNextReceive() { mFailNextReceive = true; }
    const std::vector<GpibCallRecord>& Calls() const { return mCalls; }

private:
    using Key = std::pair<int32_t, int32_t>;

    void Record(GpibCallRecord call) { mCalls.push_back(std::move(call)); }
    void Complete(int32_t extraBits = 0) { mStatus = kStatusComplete | extraBits; }
    void Fail() { mStatus = kStatusError; }

    std::map<Key, std::unique_ptr<GpibInstrument>> mInstruments;
    std::map<Key, bool> mRemote;
    std::vector<GpibCallRecord> mCalls;
    int32_t mStatus = 0;
    bool mFailNextReceive = false;
};

}  // namespace OrvelSim
