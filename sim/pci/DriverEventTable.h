// The kernel driver's events: manual-reset events made for the host, handed to a card by id,
// signalled by the card and waited for by the host's event handler.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <span>

namespace OrvelSim {

class DriverEventTable {
public:
    // Results are the driver's error numbers (0 success).
    int32_t Create(uint32_t& event);
    int32_t Set(uint32_t event);
    int32_t Reset(uint32_t event);
    // A closed event wakes its waiters, which then fail.
    int32_t Close(uint32_t event);
    // The lowest index of a signalled event among `events`, waiting up to `timeoutMs` of SDK time
    // (0xFFFFFFFF: no limit). Fails for no events or an unknown one.
    int32_t WaitAny(std::span<const uint32_t> events, uint32_t timeoutMs, uint32_t& index);

    bool IsSignalled(uint32_t event) const;
    // Events made and not yet closed.
    size_t OpenEvents() const;

private:
    mutable std::mutex mMutex;
    std::condition_variable mChanged;
    std::map<uint32_t, bool> mSignalled;
    uint32_t mNext = 1;
};

}  // namespace OrvelSim
