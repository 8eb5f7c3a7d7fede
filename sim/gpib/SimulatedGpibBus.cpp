// The simulated GPIB's routines. Choices where the controller side leaves the far side open: a
// board is any number from 0; an answer longer than the read is cut and the rest dropped; the
// option a board is configured with is recorded but changes nothing.
#include "sim/gpib/SimulatedGpibBus.h"

#include <algorithm>

#include "sim/gpib/DelayGenerator9650A.h"
#include "sim/gpib/DelayGeneratorDG535.h"
#include "sim/gpib/ScpiPulseGenerator.h"

namespace OrvelSim {
namespace {

// Routes the controller's calls to instruments kept by board and address. Each controller routine
// records its call before checking anything, so failed calls are recorded too, and then goes
// through Complete or Fail. Send has the instrument interpret the text at once, and an answer
// waits inside the instrument until Receive takes it. An instrument must be attached before a call
// can reach it. Its remote flag is kept beside it, but neither Send nor Receive looks at that
// flag.
constexpr int32_t kLowestAddress = 1;
constexpr int32_t kHighestAddress = 30;

// A value outside the enumerators falls through the switch to null, which Attach takes as a
// refusal.
std::unique_ptr<GpibInstrument> MakeInstrument(GpibInstrumentModel model) {
    switch (model) {
        case GpibInstrumentModel::DG535:
            return std::make_unique<DelayGeneratorDG535>();
        case GpibInstrumentModel::Model9650A:
            return std::make_unique<DelayGenerator9650A>();
        case GpibInstrumentModel::ScpiPulse:
            return std::make_unique<ScpiPulseGenerator>();
    }
    return nullptr;
}

// Addresses 5 and 12 become "5,12".
std::string AddressListText(std::span<const uint16_t> addresses) {
    std::string text;
    for (const uint16_t address : addresses) {
        text += (text.empty() ? "" : ",") + std::to_string(address);
    }
    return text;
}

}  // namespace

// Attaching at an occupied address destroys the instrument there, so pointers to it handed out
// earlier must no longer be used; the new one starts with its remote flag off. A refused address
// or model leaves the bus unchanged.
GpibInstrument* SimulatedGpibBus::Attach(int32_t board, int32_t address,
                                         GpibInstrumentModel model) {
    if (board < 0 || address < kLowestAddress || address > kHighestAddress) {
        return nullptr;
    }
    std::unique_ptr<GpibInstrument> instrument = MakeInstrument(model);
    GpibInstrument* const attached = instrument.get();
    if (attached != nullptr) {
        mInstruments[{board, address}] = std::move(instrument);
        mRemote[{board, address}] = false;
    }
    return attached;
}

GpibInstrument* SimulatedGpibBus::Instrument(int32_t board, int32_t address) const {
    const auto found = mInstruments.find({board, address});
    return found == mInstruments.end() ? nullptr : found->second.get();
}

bool SimulatedGpibBus::IsRemote(int32_t board, int32_t address) const {
    const auto found = mRemote.find({board, address});
    return found != mRemote.end() && found->second;
}

void SimulatedGpibBus::SendIFC(int32_t board) {
    Record({"ov_SendIFC", board, -1, {}, 0, 0});
    if (board < 0) {
        Fail();
        return;
    }
    // Only this board's remote flags are cleared; its instruments stay attached and keep their
    // gate times and waiting answers.
    for (auto& [key, remote] : mRemote) {
        if (key.first == board) {
            remote = false;
        }
    }
    Complete();
}

int32_t SimulatedGpibBus::Config(int32_t board, int32_t option, int32_t value) {
    Record({"ov_ibconfig", board, -1, {}, option, value});
    if (board < 0) {
        Fail();
    } else {
        Complete();
    }
    return mStatus;
}

void SimulatedGpibBus::EnableRemote(int32_t board, std::span<const uint16_t> addresses) {
    Record({"ov_EnableRemote", board, -1, AddressListText(addresses), 0, 0});
    bool anyListener = false;
    for (const uint16_t address : addresses) {
        if (Instrument(board, address) != nullptr) {
            mRemote[{board, address}] = true;
            anyListener = true;
        }
    }
    // One listener is enough: with 5 and 9 asked for and only 5 attached, 5 goes remote and the
    // call completes. An empty list fails.
    if (anyListener) {
        Complete();
    } else {
        Fail();
    }
}

void SimulatedGpibBus::Send(int32_t board, int32_t address, std::string_view text,
                            int32_t endMode) {
    Record({"ov_Send", board, address, std::string(text), endMode, 0});
    GpibInstrument* const instrument = Instrument(board, address);
    if (instrument == nullptr) {
        Fail();
        return;
    }
    instrument->Receive(text);
    // Completes even when the instrument did not understand the text; that shows in its status
    // byte instead.
    Complete();
}

size_t SimulatedGpibBus::Receive(int32_t board, int32_t address, std::span<uint8_t> buffer,
                                 int32_t termination) {
    Record({"ov_Receive", board, address, {}, static_cast<int32_t>(buffer.size()), termination});
    GpibInstrument* const instrument = Instrument(board, address);
    // The exchange stands first so that the one-shot flag is used up even when no instrument is
    // there. An answer already queued survives an injected failure, since it is taken only further
    // down.
    if (std::exchange(mFailNextReceive, false) || instrument == nullptr) {
        Fail();
        return 0;
    }
    const std::optional<std::string> answer = instrument->TakeAnswer();
    if (!answer) {
        Fail();
        return 0;
    }
    // No zero byte is added: "1" read into a 16-byte buffer returns 1 and leaves the other 15
    // bytes untouched.
    const size_t count = std::min(answer->size(), buffer.size());
    std::copy_n(answer->begin(), count, buffer.begin());
    Complete(kStatusEnd);
    return count;
}

int16_t SimulatedGpibBus::ReadStatusByte(int32_t board, int32_t address) {
    Record({"ov_ReadStatusByte", board, address, {}, 0, 0});
    const GpibInstrument* const instrument = Instrument(board, address);
    if (instrument == nullptr) {
        Fail();
        // An instrument without a command error also polls as 0, so the returned byte alone does
        // not tell a failure apart.
        return 0;
    }
    Complete();
    return instrument->SerialPoll();
}

void SimulatedGpibBus::Unsupported(std::string_view function) {
    Record({std::string(function), -1, -1, {}, 0, 0});
    Fail();
}

}  // namespace OrvelSim
