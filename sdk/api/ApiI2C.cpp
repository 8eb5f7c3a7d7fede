// I2CBurstWrite, I2CBurstRead and I2CWrite: raw transfers to devices of the current camera's
// head, on the head's external I2C bus (the slot's start setting) or on its own bus.
#include <cstdint>

#include "api/ApiCall.h"
#include "api/ApiCallChecks.h"
#include "api/ApiGuards.h"
#include "api/CameraSlots.h"
#include "api/orvelsdk.h"

namespace {

// Passes raw I2C transfers from the API to the current camera's head controller. Each call checks
// the slot, its arguments and the acquisition state, then takes the SDK lock, and only then picks
// the bus from the slot's external I2C flag. The code returned by the transfer becomes the result
// of the call. Writes are refused during an acquisition and also need a linked camera, while reads
// follow the looser rule of IsReadAllowedNow.
bool UsesExternalBus() {
    return gSlotExternalI2C[CurrentSlotIndex()].load() != 0;
}

// A camera that device initialisation marked as a USB system may be read while it acquires.
bool IsReadAllowedNow() {
    const TAcqData* settings = CurrentAcqData();
    // For a camera marked as USB the left side settles the answer, so IsAcquiring and the
    // GetStatus call inside it are skipped. Without a settings record the acquisition state
    // decides.
    return (settings != nullptr && settings->mbUSBActive != 0) || !IsAcquiring();
}

}  // namespace

// A null buffer is accepted when there is nothing to transfer. A count of -1 with a null buffer
// passes the check on parameter 3 and is then refused as parameter 2, so the error names the
// count.
unsigned int I2CBurstWrite(unsigned char i2cAddress, long nBytes, unsigned char* data) {
    return TApiCall::Guarded([&](TApiCall& call) {
        call.Params("Params: i2cAddress[ %02X ]  nBytes[ %ld ]  data[%p ]\n", i2cAddress, nBytes,
                    static_cast<void*>(data));
        // A negative count is refused here: the transfers treat only 0 specially.
        if (call.RequireSlotSetUp() && call.RequireParameter(3, data != nullptr || nBytes <= 0) &&
            call.RequireParameter(2, nBytes >= 0 && nBytes <= INT32_MAX) &&
            call.RequireNotAcquiring() && RequireNotDeviceOnly(call) && call.RequireSlotRecords()) {
            call.LockSDK();
            // The link is tested with the lock already taken, right before the transfer that
            // depends on it.
            if (RequireCameraLinked(call)) {
                Micro& micro = *CurrentMicro();
                // The cast loses nothing, since the count was limited to 0 to INT32_MAX above;
                // long may be wider than 32 bits.
                const auto count = static_cast<int32_t>(nBytes);
                call.SetResult(UsesExternalBus()
                                   ? micro.ExternalI2CBurstWrite(i2cAddress, count, data)
                                   : micro.I2CBlockWrite(i2cAddress, count, data));
            }
        }
        return call.Finish("Result: ui ret[ %u ]\n", call.GetResult());
    });
}

unsigned int I2CBurstRead(unsigned char i2cAddress, long nBytes, unsigned char* data) {
    return TApiCall::Guarded([&](TApiCall& call) {
        call.Params("Params: i2cAddress[ %02X ]  nBytes[ %ld ]  data[%p ]\n", i2cAddress, nBytes,
                    static_cast<void*>(data));
        if (call.RequireSlotSetUp() && call.RequireParameter(3, data != nullptr || nBytes <= 0) &&
            call.RequireParameter(2, nBytes >= 0 && nBytes <= INT32_MAX) &&
            RequireCheck(call, IsReadAllowedNow(), kResultAcquiring) &&
            RequireNotDeviceOnly(call) && call.RequireSlotRecords()) {
            call.LockSDK();
            Micro& micro = *CurrentMicro();
            const auto count = static_cast<int32_t>(nBytes);
            // The transfer is handed the caller's buffer directly, so that buffer must have room
            // for nBytes bytes.
            call.SetResult(UsesExternalBus() ? micro.ExternalI2CBurstRead(i2cAddress, count, data)
                                             : micro.I2CBurstRead(i2cAddress, count, data));
        }
        return call.Finish("Result: ui ret[ %u ]\n", call.GetResult());
    });
}

unsigned int I2CWrite(unsigned char i2cAddress, unsigned char intAddress, unsigned char data) {
    return TApiCall::Guarded([&](TApiCall& call) {
        call.Params("Params: i2cAddress[ %02X ]  intAddress[ %d ]  data[ %02X ]\n", i2cAddress,
                    intAddress, data);
        // There is no parameter check because the three arguments are single bytes and are passed
        // on as they are.
        if (call.RequireSlotSetUp() && call.RequireNotAcquiring() && RequireNotDeviceOnly(call) &&
            call.RequireSlotRecords()) {
            call.LockSDK();
            if (RequireCameraLinked(call)) {
                Micro& micro = *CurrentMicro();
                call.SetResult(UsesExternalBus()
                                   ? micro.ExternalI2CWrite(i2cAddress, intAddress, data)
                                   : micro.I2CWrite(i2cAddress, intAddress, data));
            }
        }
        return call.Finish("Result: ui ret[ %u ]\n", call.GetResult());
    });
}
