// The one wait of this process for the named initialisation semaphore, which camera start-up,
// shutdown and the registry of systems in use are serialised under across processes.
#pragma once

#include "util/ScopedSemaphoreWait.h"
#include "util/Semaphore.h"

// Waits up to kInitialisationWaitMs of real time for the semaphore (another process may be
// starting or shutting a camera down) and holds it for the object's life when it got it. The wait
// outlasts the process end's wait for the calls in progress (kProcessEndWaitMs): it gives up at
// once when this process begins to end (or its library to unload), also when the semaphore comes
// free after that, so a call that waited never goes on among the statics the exit destroys.
class TInitialisationSemaphoreWait {
public:
    // On the frame's semaphore (GetInitialisationSemaphore).
    TInitialisationSemaphoreWait();
    // On `semaphore`, for the frame's set-up before it publishes its semaphore; null is never
    // obtained.
    explicit TInitialisationSemaphoreWait(OrvelUtility::TOrvelSemaphore* semaphore);
    TInitialisationSemaphoreWait(const TInitialisationSemaphoreWait&) = delete;
    TInitialisationSemaphoreWait& operator=(const TInitialisationSemaphoreWait&) = delete;

    // The semaphore is held until the object goes.
    bool Obtained() const { return mWait.Obtained(); }
    // The process began to end: the caller starts nothing and answers 20075, as every call that
    // comes from now on does. True also after a wait that obtained the semaphore first.
    bool ProcessEnding() const;

private:
    const OrvelUtility::TScopedSemaphoreWait mWait;
};
