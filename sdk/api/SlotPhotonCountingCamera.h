// The photon-counting strategies' camera over the current camera slot: each operation is the
// internal entry point or raw I2C call of the same name, so it keeps their guards, bus choice
// and locking.
#pragma once

#include <cstdint>
#include <span>

#include "settings/PhotonCountingCamera.h"

class TSlotPhotonCountingCamera final : public IPhotonCountingCamera {
public:
    uint32_t IsExternalI2CBusEnabled(int32_t& selected) override;
    uint32_t EnableExternalI2CBus(uint32_t selection) override;
    uint32_t I2CBurstWrite(uint8_t device, std::span<const uint8_t> bytes) override;
    uint32_t SetDevicePhotonCounting(int32_t flag, int32_t lowerThreshold,
                                     int32_t upperThreshold) override;
    uint32_t I2CBurstRead(uint8_t device, std::span<uint8_t> bytes) override;
    uint32_t I2CWrite(uint8_t device, uint8_t reg, uint8_t value) override;
};

// The one camera object of the process; it always works on whichever slot is current.
TSlotPhotonCountingCamera& CurrentSlotPhotonCountingCamera();
