// The device threads' ring behind its lock.
#include "device/FrameListenerSlot.h"

#include "acquisition/CircularBuffer.h"

namespace OrvelDevice {

// Guards the ring pointer with a recursive mutex; a copy takes over the pointer but has its own
// mutex.
TFrameListenerSlot::TFrameListenerSlot(const TFrameListenerSlot& other)
    : mp_listener(other.Held()) {}

TFrameListenerSlot& TFrameListenerSlot::operator=(const TFrameListenerSlot& other) {
    Set(other.Held());
    return *this;
}

TCircularBuffer* TFrameListenerSlot::Held() const {
    const std::lock_guard lock(mMutex);
    return mp_listener;
}

void TFrameListenerSlot::Set(TCircularBuffer* listener) {
    const std::lock_guard lock(mMutex);
    mp_listener = listener;
}

bool TFrameListenerSlot::Update(uint32_t frameCount) {
    const std::lock_guard lock(mMutex);
    if (mp_listener == nullptr) {
        return false;
    }
    // Runs under the lock, so another thread's Set waits. A Set from inside this call gets
    // through, and the pointer is not read again afterwards.
    mp_listener->Update(frameCount);
    return true;
}

const TCircularBuffer* TFrameListenerSlot::Get() const {
    return Held();
}

}  // namespace OrvelDevice
