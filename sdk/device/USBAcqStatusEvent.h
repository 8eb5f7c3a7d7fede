// Work-thread routine that polls a USB camera head's acquisition status and signals the
// application's acquisition event when an acquisition it saw running has ended. The USB camera
// device runs one per camera during acquisitions.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "device/DeviceUSBAcquisitionHeadController.h"
#include "util/CriticalSection.h"
#include "util/Event.h"
#include "util/WorkThread.h"

class TUSBAcqStatusEvent : public OrvelUtility::TOrvelWorkThreadRoutine {
public:
    // Period between two status queries, in SDK-time milliseconds.
    static constexpr uint32_t kPollPeriodMs = 10;
    // Statuses of the heads that report one.
    static constexpr int32_t kStatusAcquiring = 3;
    static constexpr int32_t kStatusIdle = 4;

    // Polls `headController` (not owned; null polls nothing). No event is set yet.
    explicit TUSBAcqStatusEvent(IUSBAcquisitionHeadController* headController);
    ~TUSBAcqStatusEvent() override = default;
    TUSBAcqStatusEvent(const TUSBAcqStatusEvent&) = delete;
    TUSBAcqStatusEvent& operator=(const TUSBAcqStatusEvent&) = delete;

    // The event to signal; null stops a running loop at its next pass. Any thread.
    void SetEventHandle(OrvelUtility::TWaitHandle event);

    // Asks a running loop to end; it returns within one poll period and one status query. Any
    // thread.
    void RequestStop();

    // Signals the end of an acquisition that the caller's data path saw, unless the poll loop has
    // already signalled that end. Does nothing without an event. Any thread.
    void SignalAcquisitionEnd();

    // The poll loop, on the work thread: while no stop is requested and an event is set, queries
    // the status every kPollPeriodMs and signals the event at the first idle status after an
    // acquiring one. Clears the stop request when it ends, so the routine can run again.
    void Run() override;

private:
    void SignalByPoll(OrvelUtility::TWaitableSignal& event);

    // One lock for all instances: the set-by-poll flag together with the signalling.
    static OrvelUtility::TOrvelCriticalSection& SharedLock();

    std::atomic<OrvelUtility::TWaitHandle> mEvent;
    IUSBAcquisitionHeadController* const mHeadController;
    std::atomic<bool> mStopRequested{false};
    bool mSetByPoll = false;  // under SharedLock
};
