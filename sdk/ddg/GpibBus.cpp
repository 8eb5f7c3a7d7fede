// The GPIB bus over the wrapper library's binding; see GpibBus.h.
#include "ddg/GpibBus.h"

#include <mutex>
#include <vector>

#include "ddg/GpibIF.h"

using OrvelGpib::TGpibEntry;

// The flag is read once, after the binding has been tried, and every operation below tests it
// before asking for an entry point: an unbound library hands out null, and calling that would
// crash.
TGpibBus::TGpibBus() : mLibrary(std::make_unique<TGpibIF>()) {
    mbAvailable = mLibrary->IsBound();
}

// Defaulted here and not in the header, because the unique_ptr needs the complete TGpibIF to
// delete it.
TGpibBus::~TGpibBus() = default;

std::shared_ptr<TGpibBus> TGpibBus::Acquire() {
    static std::mutex mutex;
    // Weak, so this static does not itself keep the library loaded once the last holder has gone.
    static std::weak_ptr<TGpibBus> live;
    // Held until the new bus is stored, so two callers arriving together cannot each create one.
    std::scoped_lock lock(mutex);
    if (std::shared_ptr<TGpibBus> bus = live.lock()) {
        return bus;
    }
    auto bus = std::make_shared<TGpibBus>();
    live = bus;
    return bus;
}

void TGpibBus::SendIFC(int32_t board) const {
    if (!mbAvailable) {
        return;
    }
    mLibrary->Get<GpibSendIFCFunction>(TGpibEntry::SendIFC)(board);
}

void TGpibBus::EnableRemote(int32_t board, std::span<const uint16_t> addresses) const {
    if (!mbAvailable) {
        return;
    }
    // Copied because the caller's list is read-only and carries no end mark; an empty one becomes
    // the mark alone.
    std::vector<uint16_t> list(addresses.begin(), addresses.end());
    list.push_back(OrvelGpib::kAddressListEnd);
    mLibrary->Get<GpibEnableRemoteFunction>(TGpibEntry::EnableRemote)(board, list.data());
}

void TGpibBus::Send(int32_t board, uint16_t address, std::string_view text, int32_t endMode) const {
    if (!mbAvailable) {
        return;
    }
    mLibrary->Get<GpibSendFunction>(TGpibEntry::Send)(board, address, text.data(),
                                                      static_cast<uint32_t>(text.size()), endMode);
}

void TGpibBus::Receive(int32_t board, uint16_t address, std::span<uint8_t> buffer,
                       int32_t termination) const {
    if (!mbAvailable) {
        return;
    }
    mLibrary->Get<GpibReceiveFunction>(TGpibEntry::Receive)(
        board, address, buffer.data(), static_cast<uint32_t>(buffer.size()), termination);
}

void TGpibBus::ReadStatusByte(int32_t board, uint16_t address, int16_t& status) const {
    // Cleared before the availability test, so the caller never reads an unset value.
    status = 0;
    if (!mbAvailable) {
        return;
    }
    mLibrary->Get<GpibReadStatusByteFunction>(TGpibEntry::ReadStatusByte)(board, address, &status);
}

int32_t TGpibBus::GetStatus() const {
    if (!mbAvailable) {
        return 0;
    }
    return mLibrary->Get<GpibGetIbstaFunction>(TGpibEntry::GetIbsta)();
}

int32_t TGpibBus::Config(int32_t unit, int32_t option, int32_t value) const {
    if (!mbAvailable) {
        return 0;
    }
    return mLibrary->Get<GpibConfigFunction>(TGpibEntry::Config)(unit, option, value);
}
