// The slot's acquisition (frame-done) event as a camera's device threads reach it: attaching,
// detaching and signalling exclude one another, so the event is never set after its detach.
#pragma once

#include <mutex>

#include "util/Event.h"

namespace OrvelDevice {

class TFrameDoneEvent {
public:
    TFrameDoneEvent() = default;
    // A copy attaches the event `other` holds, so notification records stay plain values (a
    // record is reset by assigning a fresh one).
    TFrameDoneEvent(const TFrameDoneEvent& other);
    TFrameDoneEvent& operator=(const TFrameDoneEvent& other);

    // Makes `event` (not owned; null: none) the one Signal sets. Blocks while a device thread is
    // setting the previous event; once it returns, that event is never set from here again, so
    // its owner may destroy it.
    void Attach(OrvelUtility::TOrvelEvent* event);
    // Sets the attached event, if any.
    void Signal();
    // The attached event, for comparison only: setting it goes through Signal.
    const OrvelUtility::TOrvelEvent* Attached() const;

private:
    OrvelUtility::TOrvelEvent* Held() const;

    mutable std::mutex mMutex;
    OrvelUtility::TOrvelEvent* mEvent = nullptr;
};

}  // namespace OrvelDevice
