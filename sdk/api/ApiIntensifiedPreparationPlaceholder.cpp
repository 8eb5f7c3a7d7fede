// ovsys_PrepareQuell until the intensified-head preparation is
// built: the frame's first check (20075), then 20991; nothing is written.
#include "api/ApiCall.h"
#include "api/IntensifiedPreparation.h"

unsigned int ovsys_PrepareQuell(OvsysProgressCallback callback, void* user, int mode) {
    return TApiCall::Guarded([&](TApiCall& call) {
        call.Params("Params: minimum[%p ]  maximum[%p ] mode [ %d ]\n",
                    reinterpret_cast<void*>(callback), user, mode);
        if (call.RequireSlotSetUp()) {
            call.Fail(kResultNotSupported);
        }
        return call.Finish("Result: ui ret[ %u ]\n", call.GetResult());
    });
}
