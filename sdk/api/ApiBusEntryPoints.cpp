// The internal entry points that reach the current camera's head below the public API: a raw USB
// vendor request, the bus choice of the raw I2C calls, the device's photon-counting window, the
// two front-end controls and the start-up scan of USB devices. Only ovsys_I2CFrontEndControl
// writes log records.
#include <array>
#include <cstdint>
#include <span>

#include "api/ApiCall.h"
#include "api/ApiCallChecks.h"
#include "api/ApiGuards.h"
#include "api/CameraSlots.h"
#include "api/HeadAccessEntryPoints.h"
#include "api/orvelsdk.h"
#include "device/CypressCombo.h"

namespace {

// These two limits match the 8-bit and 16-bit fields that ovsys_VendorRequest narrows its
// arguments to.
constexpr uint32_t kLargestRequest = 255;
constexpr uint32_t kLargestSetupWord = 65535;
constexpr uint8_t kProcessingModeRegister = 0xBC;
constexpr uint8_t kProcessingLevelRegister = 0xBD;
constexpr uint8_t kProcessingCountRegister = 0xBF;
constexpr int32_t kLargestProcessingMode = 3;
constexpr int32_t kLargestProcessingLevel = 255;
constexpr int32_t kLargestProcessingCount = 4096;

// Once this passes, CurrentMicro and CurrentAcqData can be dereferenced. A device-only slot gets
// through the first guard, so it needs only its records to be accepted.
bool RequireSlotWithRecords(TApiCall& call) {
    return call.RequireSlotSetUp() && call.RequireSlotRecords();
}

// The processing writes in order; the first that fails ends them with its code.
uint32_t WriteFrontEndProcessing(Micro& micro, uint8_t device, int32_t mode, int32_t level,
                                 int32_t count) {
    uint32_t result = micro.I2CWrite(device, kProcessingModeRegister, static_cast<uint8_t>(mode));
    if (result != kResultSuccess) {
        return result;
    }
    // A failure here or in the block write leaves the registers written before it at their new
    // values; nothing is rolled back.
    result = micro.I2CWrite(device, kProcessingLevelRegister, static_cast<uint8_t>(level));
    if (result != kResultSuccess) {
        return result;
    }
    // Count 0 wraps to 0xFFFF, as the head reads the field.
    const auto last = static_cast<uint16_t>(count - 1);
    // The block starts with the register number, followed by the count less one, low byte first.
    // Count 4096 becomes 4095, or 0x0FFF, and is sent as BF FF 0F; count 1 is sent as BF 00 00.
    const std::array<uint8_t, 3> block{kProcessingCountRegister, static_cast<uint8_t>(last & 0xFF),
                                       static_cast<uint8_t>(last >> 8)};
    return micro.I2CBlockWrite(device, block);
}

}  // namespace

unsigned int ovsys_VendorRequest(uint32_t request, uint32_t value, uint32_t index, uint32_t length,
                                 uint32_t direction, uint8_t* buffer) {
    return TApiCall::Guarded([&](TApiCall& call) {
        // The ranges are checked on the full 32-bit values, before the casts below can drop high
        // bits: request 256 would otherwise go out as 0. The buffer must not be null even when
        // length is 0, and the caller must provide at least length bytes, since the span takes
        // that size on trust.
        if (RequireSlotWithRecords(call) && call.RequireParameter(1, request <= kLargestRequest) &&
            call.RequireParameter(2, value <= kLargestSetupWord) &&
            call.RequireParameter(3, index <= kLargestSetupWord) &&
            call.RequireParameter(4, length <= kLargestSetupWord) &&
            call.RequireParameter(5, direction <= 1) &&
            call.RequireParameter(6, buffer != nullptr)) {
            call.SetResult(CurrentMicro()->OrvelVendorRequest(
                static_cast<uint8_t>(request), static_cast<uint16_t>(value),
                static_cast<uint16_t>(index), static_cast<int32_t>(direction),
                std::span<uint8_t>(buffer, length)));
        }
        return call.GetResult();
    });
}

unsigned int ovsys_EnableExternalI2CBus(uint32_t enable) {
    return TApiCall::Guarded([&](TApiCall& call) {
        // The flag belongs to the slot table and not to the head controller, so the slot's records
        // are not required. The setting applies to the current slot alone.
        if (call.RequireSlotSetUp() && call.RequireParameter(1, enable <= 1)) {
            gSlotExternalI2C[CurrentSlotIndex()].store(static_cast<uint8_t>(enable));
        }
        return call.GetResult();
    });
}

unsigned int ovsys_IsExternalI2CBusEnabled(int32_t* enabled) {
    return TApiCall::Guarded([&](TApiCall& call) {
        if (call.RequireSlotSetUp() && call.RequireParameter(1, enabled != nullptr)) {
            *enabled = gSlotExternalI2C[CurrentSlotIndex()].load();
        }
        return call.GetResult();
    });
}

// The three arguments go to the head controller unchecked, and its code becomes the result of the
// call.
unsigned int ovsys_SetDevicePhotonCounting(int32_t enable, int32_t lower, int32_t upper) {
    return TApiCall::Guarded([&](TApiCall& call) {
        if (RequireSlotWithRecords(call)) {
            call.SetResult(CurrentMicro()->SetDevicePhotonCounting(enable, lower, upper));
        }
        return call.GetResult();
    });
}

unsigned int ovsys_I2CFrontEndControl(uint32_t command) {
    return TApiCall::Guarded([&](TApiCall& call) {
        call.Params("Params: command[ %lu ]\n", static_cast<unsigned long>(command));
        // The command is checked before the slot.
        if (call.RequireParameter(1, command <= 1) && RequireSlotWithRecords(call)) {
            // The lock is entered only after the checks, so a refused command never waits for it.
            // It is then held until the frame ends, which covers the whole head command.
            call.LockSDK();
            call.SetResult(CurrentMicro()->FrontEndControl(command));
        }
        return call.Finish("Result: ui ret[ %u ]\n", call.GetResult());
    });
}

unsigned int ovsys_SetFrontEndProcessing(int32_t mode, int32_t level, int32_t count) {
    return TApiCall::Guarded([&](TApiCall& call) {
        // The acquisition state is asked before the feature, so a camera without the feature
        // answers 20072 while it acquires and 20991 otherwise. The parameter ranges come last;
        // they keep mode and level within the byte that each is cast to.
        if (RequireSlotWithRecords(call) && call.RequireNotAcquiring() &&
            call.RequireSupported(CurrentCameraHas(&TCameraCapabilities::FeatureBit27)) &&
            call.RequireParameter(1, mode >= 0 && mode <= kLargestProcessingMode) &&
            call.RequireParameter(2, level >= 0 && level <= kLargestProcessingLevel) &&
            call.RequireParameter(3, count >= 0 && count <= kLargestProcessingCount)) {
            // RequireNotAcquiring has already entered the lock, so this call finds it held and
            // changes nothing.
            call.LockSDK();
            call.SetResult(WriteFrontEndProcessing(
                *CurrentMicro(), CurrentAcqData()->mFrontEndI2CAddress, mode, level, count));
        }
        return call.GetResult();
    });
}

unsigned int ovsys_InitialiseUSBDevices() {
    TApiCall::Guarded([](TApiCall& call) {
        CypressCombo::GetInstance().Initialise();
        return call.GetResult();
    });
    // The frame's result is dropped, so the caller gets success even when the frame was not
    // admitted or the scan threw. An exception shows only in the error record that the frame
    // writes.
    return kResultSuccess;
}
