// The waiting thread of the timed USB bus events.
#include "sim/system/UsbEventTimeline.h"

#include <cstdio>
#include <exception>
#include <utility>

#include "sim/system/SimulatorThread.h"
#include "util/Clock.h"

namespace OrvelSim {

// Makes a list of timed events in order on one thread, which starts only when the list has
// entries. That thread waits on the clock for each due time with mMutex held by the wait. The
// destructor sets mStopping under the same mutex, wakes the wait and joins.
UsbEventTimeline::UsbEventTimeline(std::vector<Event> events) : mEvents(std::move(events)) {
    if (!mEvents.empty()) {
        mThread = StartSimulatorThread([this] { Run(); });
    }
}

UsbEventTimeline::~UsbEventTimeline() {
    {
        std::lock_guard lock(mMutex);
        mStopping = true;
    }
    mChanged.notify_all();
    if (mThread.joinable()) {
        mThread.join();
    }
}

void UsbEventTimeline::Run() {
    std::unique_lock lock(mMutex);
    for (const Event& event : mEvents) {
        OrvelUtility::SdkClock::WaitUntil(mChanged, lock, event.dueMicroseconds,
                                          [this] { return mStopping; });
        if (mStopping) {
            return;
        }
        // The event runs unlocked, so the destructor can set mStopping meanwhile, though its join
        // still waits for the event to return.
        lock.unlock();
        try {
            event.make();
        } catch (const std::exception& error) {
            std::fprintf(stderr, "orvelsim: %s: not made: %s\n", event.name.c_str(), error.what());
        }
        lock.lock();
    }
}

}  // namespace OrvelSim
