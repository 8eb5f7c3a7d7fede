// A driver request of a simulated PCI card held for a test: what sends it (the card's event
// handler) stays inside the request until the test lets it go, as a driver that keeps its caller
// would. A call made meanwhile is watched: one that waits for the held request is let go after
// a generous limit of real time, so it ends and shows that it waited.
#pragma once

#include <chrono>
#include <cstdint>
#include <future>
#include <thread>
#include <utility>

#include "sim/pci/PciRequestFaults.h"
#include "support/WaitUntil.h"

namespace OrvelTest {

class HeldDriverRequest {
public:
    // Real time a watched call is given before the request is let go: far beyond any bound of
    // the SDK's own, even on a loaded machine.
    static constexpr auto kWatchLimit = std::chrono::seconds(30);

    HeldDriverRequest(OrvelSim::PciRequestFaults& faults, uint32_t code) : mFaults(faults) {
        mFaults.Hold(code);
    }
    ~HeldDriverRequest() { mFaults.ReleaseHolds(); }
    HeldDriverRequest(const HeldDriverRequest&) = delete;
    HeldDriverRequest& operator=(const HeldDriverRequest&) = delete;

    // True once a request waits in the hold, within WaitUntilInRealTime's limit.
    bool WaitUntilHeld() const {
        return WaitUntilInRealTime([this] { return mFaults.HeldRequests() > 0; });
    }

    // What `call` answered, and whether the request was still held when it answered.
    template <class Call>
    auto Watched(Call call) -> std::pair<decltype(call()), bool> {
        std::promise<void> answered;
        const std::jthread watch([this, done = answered.get_future()] {
            if (done.wait_for(kWatchLimit) != std::future_status::ready) {
                mFaults.ReleaseHolds();
            }
        });
        auto answer = call();
        const bool held = mFaults.HeldRequests() > 0;
        answered.set_value();
        return {std::move(answer), held};
    }

    // Lets the held request go on.
    void Release() { mFaults.ReleaseHolds(); }

private:
    OrvelSim::PciRequestFaults& mFaults;
};

}  // namespace OrvelTest
