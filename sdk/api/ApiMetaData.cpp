// SetMetaData and SetCameraStatusEnable: what the camera reports beside its images, passed to the
// head controller at once; nothing is kept in the settings record.
#include "api/ApiCall.h"
#include "api/ApiCallChecks.h"
#include "api/ApiGuards.h"
#include "api/CameraSlots.h"
#include "api/orvelsdk.h"

namespace {

// Both calls follow one path: a chain of checks that stops at the first refusal, then the SDK
// lock, then the head controller, whose code becomes the result. A refused call therefore neither
// takes the lock here nor reaches the head.
constexpr uint32_t kStatusReport0 = 1;
constexpr uint32_t kStatusReport1 = 2;

}  // namespace

unsigned int SetMetaData(int state) {
    return TApiCall::Guarded([&](TApiCall& call) {
        call.Params("Params: state[ %d ]\n", state);
        // The feature test stands before the range test, so on a head without metadata a state of
        // 5 is answered as unavailable, not as a bad parameter.
        if (call.RequireSlotSetUp() && call.RequireNotAcquiring() && RequireNotDeviceOnly(call) &&
            call.RequireAvailable(CurrentCameraHas(&TCameraCapabilities::HasMetaData)) &&
            call.RequireParameter(1, state == 0 || state == 1) && call.RequireSlotRecords()) {
            call.LockSDK();
            call.SetResult(CurrentMicro()->SetMetaData(static_cast<uint32_t>(state)));
        }
        return call.Finish("Result: ui ret[ %u ]\n", call.GetResult());
    });
}

unsigned int SetCameraStatusEnable(uint32_t Enable) {
    return TApiCall::Guarded([&](TApiCall& call) {
        call.Params("Params: Enable[ %lu ]\n", static_cast<unsigned long>(Enable));
        // Bits above the two reports are passed on untested.
        const bool report1 = (Enable & kStatusReport1) != 0;
        const bool report0 = (Enable & kStatusReport0) != 0;
        // A report's feature is asked for only when its bit is set: 1 needs FeatureBit26, 2 needs
        // FeatureBit25, 3 needs both and 0 needs neither.
        if (call.RequireSlotSetUp() && call.RequireNotAcquiring() && RequireNotDeviceOnly(call) &&
            call.RequireSupported(!report1 ||
                                  CurrentCameraHas(&TCameraCapabilities::FeatureBit25)) &&
            call.RequireSupported(!report0 ||
                                  CurrentCameraHas(&TCameraCapabilities::FeatureBit26)) &&
            call.RequireSlotRecords()) {
            call.LockSDK();
            call.SetResult(CurrentMicro()->SetCameraStatusEnable(Enable));
        }
        return call.Finish("Result: ui ret[ %u ]\n", call.GetResult());
    });
}
