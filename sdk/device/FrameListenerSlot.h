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
    // A copy holds the ring `other` holds, so the records stay plain values (a record is reset
    // by assigning a fresh one).
    TFrameListenerSlot(const TFrameListenerSlot& other);
    TFrameListenerSlot& operator=(const TFrameListenerSlot& other);

    // Makes `listener` (not owned; null: none) the ring Update counts into. Blocks while a
    // device thread is counting into the previous one.
    void Set(TCircularBuffer* listener);
    // Counts `frameCount` into the ring, if any; false when there is none.
    bool Update(uint32_t frameCount);
    // The ring, for comparison only: counting goes through Update.
    const TCircularBuffer* Get() const;

private:
    TCircularBuffer* Held() const;

    // Recursive: a ring's own announcements may end the acquisition from the counting thread.
    mutable std::recursive_mutex mMutex;
    TCircularBuffer* mp_listener = nullptr;
};

}  // namespace OrvelDevice
