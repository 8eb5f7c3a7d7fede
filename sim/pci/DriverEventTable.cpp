// The driver's event objects.
#include "sim/pci/DriverEventTable.h"

#include "platform/KernelDriverDoorAbi.h"
#include "util/Clock.h"

namespace OrvelSim {
namespace {

namespace Abi = OrvelPlatform::KernelDriverAbi;

}  // namespace

// Handles count upwards and 0 is never given out. After 4294967295 the counter wraps to 0, and the
// loop then steps past 0 and the handles still open. A new event starts unsignalled.
int32_t DriverEventTable::Create(uint32_t& event) {
    std::lock_guard lock(mMutex);
    while (mNext == 0 || mSignalled.contains(mNext)) {
        ++mNext;
    }
    event = mNext++;
    mSignalled[event] = false;
    return Abi::kOk;
}

int32_t DriverEventTable::Set(uint32_t event) {
    {
        std::lock_guard lock(mMutex);
        const auto found = mSignalled.find(event);
        if (found == mSignalled.end()) {
            return Abi::kInvalidHandle;
        }
        found->second = true;
    }
    // One condition variable serves waiters on different events, so all are woken and each checks
    // its own list.
    mChanged.notify_all();
    return Abi::kOk;
}

int32_t DriverEventTable::Reset(uint32_t event) {
    std::lock_guard lock(mMutex);
    const auto found = mSignalled.find(event);
    if (found == mSignalled.end()) {
        return Abi::kInvalidHandle;
    }
    found->second = false;
    return Abi::kOk;
}

int32_t DriverEventTable::Close(uint32_t event) {
    {
        std::lock_guard lock(mMutex);
        if (mSignalled.erase(event) == 0) {
            return Abi::kInvalidHandle;
        }
    }
    // Wakes threads still waiting on the closed event, so that they find it gone and return
    // kInvalidHandle instead of sleeping until the timeout.
    mChanged.notify_all();
    return Abi::kOk;
}

// Reports the position of the first signalled event, not its handle: for {4, 9} with only 9
// signalled, `index` becomes 1. The event stays signalled until Reset. Entries are checked in
// order, so an unknown handle ends the wait only if no signalled event precedes it. `index` is
// written only on success.
int32_t DriverEventTable::WaitAny(std::span<const uint32_t> events, uint32_t timeoutMs,
                                  uint32_t& index) {
    if (events.empty()) {
        return Abi::kInvalidParameter;
    }
    std::unique_lock lock(mMutex);
    int32_t result = Abi::kWaitTimeout;
    const auto settled = [&] {
        for (size_t i = 0; i < events.size(); ++i) {
            const auto found = mSignalled.find(events[i]);
            if (found == mSignalled.end()) {
                result = Abi::kInvalidHandle;
                return true;
            }
            if (found->second) {
                index = static_cast<uint32_t>(i);
                result = Abi::kOk;
                return true;
            }
        }
        return false;
    };
    OrvelUtility::SdkClock::WaitFor(mChanged, lock, timeoutMs, settled);
    return result;
}

bool DriverEventTable::IsSignalled(uint32_t event) const {
    std::lock_guard lock(mMutex);
    const auto found = mSignalled.find(event);
    return found != mSignalled.end() && found->second;
}

size_t DriverEventTable::OpenEvents() const {
    std::lock_guard lock(mMutex);
    return mSignalled.size();
}

}  // namespace OrvelSim
