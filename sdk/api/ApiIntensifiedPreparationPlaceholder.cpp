// ovsys_PrepareQuell and ovsys_GetDDGIOCFrequencyRange until the intensified-head calls are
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

unsigned int ovsys_GetDDGIOCFrequencyRange(double* minimum, double* maximum) {
    return TApiCall::Guarded([&](TApiCall& call) {
        call.Params("Params: minimum[%p ]  maximum[%p ]\n", static_cast<void*>(minimum),
                    static_cast<void*>(maximum));
        if (call.RequireSlotSetUp()) {
            call.Fail(kResultNotSupported);
        }
        return call.Finish("Result: ui ret[ %u ]\n", call.GetResult());
    });
}
