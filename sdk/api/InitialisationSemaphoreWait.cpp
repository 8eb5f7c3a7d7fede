// The initialisation semaphore's wait, given up at the process end.
#include "api/InitialisationSemaphoreWait.h"

#include "api/ProcessFrame.h"
#include "api/SlotCallGate.h"

TInitialisationSemaphoreWait::TInitialisationSemaphoreWait()
    : TInitialisationSemaphoreWait(GetInitialisationSemaphore()) {}

TInitialisationSemaphoreWait::TInitialisationSemaphoreWait(OrvelUtility::TOrvelSemaphore* semaphore)
    : mWait(semaphore, kInitialisationWaitMs, &IsProcessEnding) {}

bool TInitialisationSemaphoreWait::ProcessEnding() const {
    return IsProcessEnding();
}
