// The ring a camera's device threads count frames into: setting, clearing and counting exclude
// one another, so once the ring is cleared no device thread is still inside it and its owner may
// destroy it.
#pragma once

#include <cstdint>
#include <mutex>

class TCircularBuffer;

namespace OrvelDevice {

class TFrameListenerSlot {
public:
    TFrameListenerSlot() = default;
    TFrameListenerSlot(const TFrameListenerSlot&) = delete;
    TFrameListenerSlot& operator=(const TFrameListenerSlot&) = delete;

    // Makes `listener` (not owned; null: none) the ring Update counts into. Blocks while a
    // device thread is counting into the previous one.
    void Set(TCircularBuffer* listener);
    // Counts `frameCount` into the ring, if any; false when there is none.
    bool Update(uint32_t frameCount);
    // The ring, for comparison only: counting goes through Update.
    const TCircularBuffer* Get() const;

private:
    // Recursive: a ring's own announcements may end the acquisition from the counting thread.
    mutable std::recursive_mutex mMutex;
    TCircularBuffer* mp_listener = nullptr;
};

}  // namespace OrvelDevice
