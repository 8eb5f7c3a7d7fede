// The photon-counting strategies' camera over the current slot's entry points.
#include "api/SlotPhotonCountingCamera.h"

#include <vector>

#include "api/HeadAccessEntryPoints.h"
#include "api/orvelsdk.h"
#include "util/UntilProcessEnd.h"

// Passes each photon-counting operation straight to the C entry point that performs it and hands
// that call's result code back unchanged. The class adds no state of its own, so one shared object
// serves whichever slot is current.
uint32_t TSlotPhotonCountingCamera::IsExternalI2CBusEnabled(int32_t& selected) {
    int32_t value = 0;
    const uint32_t result = ovsys_IsExternalI2CBusEnabled(&value);
    // The caller's value is written only on success; after a failure it still holds what it held
    // before.
    if (result == kSuccess) {
        selected = value;
    }
    return result;
}

uint32_t TSlotPhotonCountingCamera::EnableExternalI2CBus(uint32_t selection) {
    return ovsys_EnableExternalI2CBus(selection);
}

// The C call takes a writable buffer; a copy keeps the caller's bytes const.
uint32_t TSlotPhotonCountingCamera::I2CBurstWrite(uint8_t device, std::span<const uint8_t> bytes) {
    std::vector<uint8_t> copy(bytes.begin(), bytes.end());
    // The leading :: picks the C function; the bare name would find this member instead.
    return ::I2CBurstWrite(device, static_cast<long>(copy.size()), copy.data());
}

uint32_t TSlotPhotonCountingCamera::SetDevicePhotonCounting(int32_t flag, int32_t lowerThreshold,
                                                            int32_t upperThreshold) {
    return ovsys_SetDevicePhotonCounting(flag, lowerThreshold, upperThreshold);
}

uint32_t TSlotPhotonCountingCamera::I2CBurstRead(uint8_t device, std::span<uint8_t> bytes) {
    return ::I2CBurstRead(device, static_cast<long>(bytes.size()), bytes.data());
}

uint32_t TSlotPhotonCountingCamera::I2CWrite(uint8_t device, uint8_t reg, uint8_t value) {
    return ::I2CWrite(device, reg, value);
}

TSlotPhotonCountingCamera& CurrentSlotPhotonCountingCamera() {
    // Built on the first call; later calls get the same object.
    static OrvelUtility::TUntilProcessEnd<TSlotPhotonCountingCamera> camera;
    return camera.Get();
}
