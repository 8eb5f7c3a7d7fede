// The acquisition-status poller of USB camera heads.
#include "device/USBAcqStatusEvent.h"

#include <utility>

#include "util/Clock.h"
#include "util/ResultCodes.h"
#include "util/UntilProcessEnd.h"

// Watches a head's status on a work thread and makes sure that an end of acquisition seen by both
// the poll and the data path need not be signalled twice. Run reports through SignalByPoll, which
// leaves mSetByPoll set; the next SignalAcquisitionEnd uses up that flag instead of setting the
// event again. Flag and event change under one lock, so neither side sees one without the other.
TUSBAcqStatusEvent::TUSBAcqStatusEvent(IUSBAcquisitionHeadController* headController)
    : mHeadController(headController) {}

OrvelUtility::TOrvelCriticalSection& TUSBAcqStatusEvent::SharedLock() {
    // Built before the first instance uses it and kept until the process ends: a status thread
    // may still use it while the process exits.
    static OrvelUtility::TUntilProcessEnd<OrvelUtility::TOrvelCriticalSection> lock;
    return lock.Get();
}

void TUSBAcqStatusEvent::SetEventHandle(OrvelUtility::TWaitHandle event) {
    mEvent.store(std::move(event));
}

void TUSBAcqStatusEvent::RequestStop() {
    mStopRequested.store(true);
}

void TUSBAcqStatusEvent::SignalAcquisitionEnd() {
    const OrvelUtility::TWaitHandle event = mEvent.load();
    if (!event) {
        return;
    }
    OrvelUtility::TAutoOrvelCriticalSection lock(&SharedLock());
    if (mSetByPoll) {
        mSetByPoll = false;
        return;
    }
    event->Set();
}

void TUSBAcqStatusEvent::SignalByPoll(OrvelUtility::TWaitableSignal& event) {
    OrvelUtility::TAutoOrvelCriticalSection lock(&SharedLock());
    mSetByPoll = true;
    event.Set();
}

void TUSBAcqStatusEvent::Run() {
    bool seenAcquiring = false;
    while (!mStopRequested.load()) {
        const OrvelUtility::TWaitHandle event = mEvent.load();
        if (!event) {
            break;
        }
        int32_t status = 0;
        if (mHeadController != nullptr &&
            mHeadController->CheckTirelPemrinStatus(status) == kResultSuccess) {
            // Statuses 4, 3, 3, 4, 4 signal once, at the second 4: the leading idle has no
            // acquisition before it, and the signal clears seenAcquiring. A failed query or
            // another status leaves seenAcquiring as it is.
            if (status == kStatusAcquiring) {
                seenAcquiring = true;
            } else if (seenAcquiring && status == kStatusIdle) {
                SignalByPoll(*event);
                seenAcquiring = false;
            }
        }
        SleepMilliseconds(kPollPeriodMs);
    }
    mStopRequested.store(false);
}
