// The proxies' forwarding through the handle interface.
#include "acquisition/CircularBufferProxy.h"

#include "acquisition/AcqMemHandle.h"

void TCircularBufferProxy::Update(uint32_t count) {
    AcqMemBufferUpdate(mp_target, count);
}

uint32_t TCircularBufferProxy::GetCapacity() {
    return AcqMemBufferGetCapacity(mp_target);
}
