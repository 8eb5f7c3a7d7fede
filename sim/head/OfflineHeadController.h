// The head as the structure image builder shows it to the SDK's page encoders: its product id,
// medium and controller board registers, with no transfer reaching a device (the image is built
// before the head is on its bus, and an encoder's pushes to the head must not change it).
#pragma once

#include <algorithm>
#include <cstdint>
#include <span>

#include "head/HeadController.h"
#include "sim/config/SimulationDescription.h"

namespace OrvelSim {

class OfflineHeadController final : public IHeadController {
public:
    explicit OfflineHeadController(const CameraDescription& camera)
        : mProductId(camera.productId),
          mUsb(camera.transport == Transport::Usb),
          mBoardId(camera.boardId),
          mBoardRevision(camera.boardRevision) {}

    uint32_t GetProductID(int32_t& productId) override {
        productId = mProductId;
        return kSuccess;
    }
    bool IsUSB() const override { return mUsb; }
    bool IsDemoMode() const override { return false; }
    const char* GetIniPath() const override { return ""; }

    // Only the controller's board id (register 0) and revision (255) answer, as the simulated
    // controller 112 would: the sensor voltage page's front-end test reads them.
    uint32_t I2CRead(uint8_t device, uint8_t reg, uint8_t& value) override {
        value = 0;
        if (device != kFrontEndDevice) {
            return kI2CFailure;
        }
        value = reg == 0 ? mBoardId : reg == 255 ? mBoardRevision : 0;
        return kSuccess;
    }
    uint32_t I2CBlockWrite(uint8_t, std::span<const uint8_t>) override { return kSuccess; }
    uint32_t I2CBurstRead(uint8_t, std::span<uint8_t> bytes) override {
        std::fill(bytes.begin(), bytes.end(), uint8_t{0});
        return bytes.empty() ? kSuccess : kI2CFailure;
    }
    uint32_t OrvelVendorRequest(uint8_t, uint16_t, uint16_t, int32_t,
                                std::span<uint8_t> buffer) override {
        std::fill(buffer.begin(), buffer.end(), uint8_t{0});
        return kI2CFailure;
    }
    void BusyWait(float) override {}
    uint32_t ResetReadoutCapabilityProbe() override { return kSuccess; }
    uint32_t SetHeadSetting(int32_t, int32_t) override { return kSuccess; }

private:
    const int32_t mProductId;
    const bool mUsb;
    const uint8_t mBoardId;
    const uint8_t mBoardRevision;
};

}  // namespace OrvelSim
