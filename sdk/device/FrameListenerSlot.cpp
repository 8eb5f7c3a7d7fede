// The device threads' ring behind its lock.
#include "device/FrameListenerSlot.h"

#include "acquisition/CircularBuffer.h"

namespace OrvelDevice {

void TFrameListenerSlot::Set(TCircularBuffer* listener) {
    const std::lock_guard lock(mMutex);
    mp_listener = listener;
}

bool TFrameListenerSlot::Update(uint32_t frameCount) {
    const std::lock_guard lock(mMutex);
    if (mp_listener == nullptr) {
        return false;
    }
    mp_listener->Update(frameCount);
    return true;
}

const TCircularBuffer* TFrameListenerSlot::Get() const {
    const std::lock_guard lock(mMutex);
    return mp_listener;
}

}  // namespace OrvelDevice
