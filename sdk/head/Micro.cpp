// A head controller without a device: nothing to close, and no acquisition status to report.
#include "head/Micro.h"

#include "api/ResultCodes.h"

uint32_t Micro::CloseDevice() {
    return kResultSuccess;
}

uint32_t Micro::CheckTirelPemrinStatus(int32_t& status) {
    status = 0;
    return kResultSuccess;
}
