// The per-thread deadline of an API call's waits for an event handler.
#include "device/EventHandlerCallBound.h"

#include <chrono>

namespace {

using RealClock = OrvelUtility::SdkClock::RealClock;

// The calling thread's open bounds and the deadline of the outermost one. Trivially destructible,
// so a thread that ends at the process end leaves nothing to destroy.
struct TThreadBound {
    int32_t depth = 0;
    bool fixed = false;
    RealClock::time_point deadline{};
};

thread_local TThreadBound tBound;

RealClock::time_point FromNow() {
    return RealClock::now() + std::chrono::milliseconds(TEventHandlerCallBound::kBoundMs);
}

}  // namespace

TEventHandlerCallBound::TEventHandlerCallBound() {
    if (tBound.depth++ == 0) {
        tBound.fixed = false;
    }
}

TEventHandlerCallBound::~TEventHandlerCallBound() {
    --tBound.depth;
}

RealClock::time_point TEventHandlerCallBound::Deadline() {
    if (tBound.depth == 0) {
        return FromNow();
    }
    if (!tBound.fixed) {
        tBound.deadline = FromNow();
        tBound.fixed = true;
    }
    return tBound.deadline;
}
