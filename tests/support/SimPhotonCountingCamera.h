// The camera that the photon-counting strategies reach, standing in for the internal entry points
// until they exist: its I2C transfers go through a head controller onto a simulated head's bus,
// the external I2C bus selection is kept (transfers made while it is on go to an external bus
// with nothing on it and are not acknowledged), and the device's photon-counting requests are
// recorded. Header-only: only test programs that link the simulator include it.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "head/HeadController.h"
#include "settings/PhotonCountingCamera.h"

namespace OrvelTest {

class SimPhotonCountingCamera final : public IPhotonCountingCamera {
public:
    static constexpr uint32_t kNotAcknowledged = 20080;

    using DeviceRequest = std::array<int32_t, 3>;  // flag, lower threshold, upper threshold

    // The head controller must outlive the camera.
    explicit SimPhotonCountingCamera(IHeadController& head) : mHead(head) {}

    int32_t externalBus = 0;  // the selection the entry points keep
    uint32_t deviceResult = kSuccess;
    std::vector<DeviceRequest> deviceRequests;
    std::vector<uint32_t> selections;  // every EnableExternalI2CBus argument, in order
    std::size_t transfers = 0;
    std::size_t externalTransfers = 0;  // transfers made while the external bus was selected

    uint32_t SetDevicePhotonCounting(int32_t flag, int32_t lowerThreshold,
                                     int32_t upperThreshold) override {
        deviceRequests.push_back({flag, lowerThreshold, upperThreshold});
        return deviceResult;
    }
    uint32_t IsExternalI2CBusEnabled(int32_t& enabled) override {
        enabled = externalBus;
        return kSuccess;
    }
    uint32_t EnableExternalI2CBus(uint32_t selection) override {
        selections.push_back(selection);
        if (selection > 1) {
            return 20066;
        }
        externalBus = static_cast<int32_t>(selection);
        return kSuccess;
    }
    uint32_t I2CBurstWrite(uint8_t device, std::span<const uint8_t> bytes) override {
        return OnHeadBus() ? mHead.I2CBlockWrite(device, bytes) : kNotAcknowledged;
    }
    uint32_t I2CBurstRead(uint8_t device, std::span<uint8_t> bytes) override {
        if (!OnHeadBus()) {
            std::fill(bytes.begin(), bytes.end(), uint8_t{0});
            return kNotAcknowledged;
        }
        return mHead.I2CBurstRead(device, bytes);
    }
    uint32_t I2CWrite(uint8_t device, uint8_t reg, uint8_t value) override {
        return OnHeadBus() ? mHead.I2CWrite(device, reg, value) : kNotAcknowledged;
    }

private:
    bool OnHeadBus() {
        ++transfers;
        if (externalBus != 0) {
            ++externalTransfers;
            return false;
        }
        return true;
    }

    IHeadController& mHead;
};

}  // namespace OrvelTest
