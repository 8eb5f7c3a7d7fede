// The slot's acquisition event behind its lock.
#include "device/FrameDoneEvent.h"

namespace OrvelDevice {

// Guards one event pointer with a mutex; a copy takes over the pointer, while each object keeps a
// mutex of its own.
TFrameDoneEvent::TFrameDoneEvent(const TFrameDoneEvent& other) : mEvent(other.Held()) {}

TFrameDoneEvent& TFrameDoneEvent::operator=(const TFrameDoneEvent& other) {
    // Held gives up its lock before Attach takes one, so self-assignment cannot deadlock.
    Attach(other.Held());
    return *this;
}

OrvelUtility::TOrvelEvent* TFrameDoneEvent::Held() const {
    const std::lock_guard lock(mMutex);
    return mEvent;
}

void TFrameDoneEvent::Attach(OrvelUtility::TOrvelEvent* event) {
    const std::lock_guard lock(mMutex);
    mEvent = event;
}

void TFrameDoneEvent::Signal() {
    const std::lock_guard lock(mMutex);
    if (mEvent != nullptr) {
        mEvent->Set();
    }
}

const OrvelUtility::TOrvelEvent* TFrameDoneEvent::Attached() const {
    return Held();
}

}  // namespace OrvelDevice
