// PrepareAcquisition until the acquisition-data calls are built: the frame's checks (20075,
// 20072, 20013), then 20991, so nothing is started on an unprepared camera.
#include "api/AcquisitionPreparation.h"

#include "api/ApiCall.h"
#include "api/ApiCallChecks.h"
#include "api/CameraSlots.h"

unsigned int PrepareAcquisition() {
    return TApiCall::Guarded([&](TApiCall& call) {
        if (call.RequireSlotSetUp() && call.RequireNotAcquiring() && RequireNotDeviceOnly(call)) {
            call.Fail(kResultNotSupported);
        }
        return call.Finish("Result: ui ret[ %u ]\n", call.GetResult());
    });
}
