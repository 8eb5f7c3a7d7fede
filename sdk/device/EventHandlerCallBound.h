// The one bound of an API call's waits for a camera's event handler: every wait of the call for
// the handler to finish the event it handles ends by one deadline, however many the call makes.
#pragma once

#include <cstdint>

#include "util/Clock.h"

// The API's outermost call frame opens the bound for its thread; the frames nested in it share
// it. The deadline is fixed when a wait of the call first finds a handler busy (a wait that finds
// it idle fixes nothing), kBoundMs of real time later,
// whatever the clock's scale: the caller holds the global SDK lock meanwhile, so a handler stuck
// in the driver stops every call of the process for that long and no longer. Nothing but a test
// opens a bound below the API.
class TEventHandlerCallBound {
public:
    // Far longer than the handler takes to end a series (stopping the card, closing the shutter,
    // reading the series' records), also on a loaded machine or a slow simulated clock; the
    // public header gives this figure for 20017.
    static constexpr uint32_t kBoundMs = 5000;

    // Opens the calling thread's bound unless one is open already.
    TEventHandlerCallBound();
    ~TEventHandlerCallBound();
    TEventHandlerCallBound(const TEventHandlerCallBound&) = delete;
    TEventHandlerCallBound& operator=(const TEventHandlerCallBound&) = delete;

    // The real time by which a wait of the calling thread gives up, asked by a wait that found
    // the handler busy: inside an open bound, the deadline the first such wait fixed (fixed now
    // when none has); outside any, kBoundMs from now.
    static OrvelUtility::SdkClock::RealClock::time_point Deadline();
};
