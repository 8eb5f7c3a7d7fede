// Small forwarding objects through which the camera device reaches the manager's current
// circular buffer without a lookup: only Update and GetCapacity reach the buffer.
#pragma once

#include <cstdint>

#include "acquisition/CircularBuffer.h"
#include "acquisition/CircularBufferType.h"

class TCircularBufferProxy : public TCircularBuffer {
public:
    // `target` (a buffer handle; null when there is no buffer of the kind) outlives the proxy.
    explicit TCircularBufferProxy(TCircularBuffer* target) : mp_target(target) {}
    virtual ~TCircularBufferProxy() = default;
    TCircularBufferProxy(const TCircularBufferProxy&) = delete;
    TCircularBufferProxy& operator=(const TCircularBufferProxy&) = delete;

    void Update(uint32_t count) override;
    bool IsValid() override { return true; }
    void Reset() override {}
    uint32_t GetCapacity() override;
    uint32_t GetFramesPerImage() override { return 1; }

private:
    TCircularBuffer* mp_target;
};

template <typename T>
class TCircularBufferTypeProxy final : public TCircularBufferProxy {
public:
    explicit TCircularBufferTypeProxy(TCircularBufferType<T>* target)
        : TCircularBufferProxy(target), mp_typedTarget(target) {}

    TCircularBufferType<T>* GetTarget() const { return mp_typedTarget; }

private:
    TCircularBufferType<T>* mp_typedTarget;
};
