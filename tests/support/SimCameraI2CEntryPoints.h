// The camera's I2C entry points as the API gives them to the head strategies, over a simulated
// head: the head's own bus through the head controller (on PCI heads the command mailbox), a
// second bus standing for the camera's external I2C bus with a register device at 112, the
// external-bus selection, and the slot refusal the API answers with (20072 while acquiring ...).
// Header-only: only test programs that link the simulator include it.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "settings/CameraI2CEntryPoints.h"
#include "sim/i2c/I2CBus.h"
#include "sim/i2c/RegisterMapDevice.h"
#include "support/SimulatedHeadController.h"

namespace OrvelTest {

class SimCameraI2CEntryPoints final : public ICameraI2CEntryPoints {
public:
    static constexpr uint32_t kNotInitialised = 20075;
    static constexpr uint32_t kBadSelection = 20066;
    static constexpr uint32_t kTransferFailed = 20081;

    // One burst write as the strategy made it.
    struct Write {
        bool externalSelected;
        uint8_t device;
        std::vector<uint8_t> bytes;
        uint32_t result;
    };

    // The head must outlive the entry points.
    explicit SimCameraI2CEntryPoints(OrvelSim::SimulatedHead& head)
        : mController(head), mExternalBus(mExternalFaults) {
        mExternalBus.Attach(kExternalDevice, externalDevice);
    }

    // 0 lets writes through; any other code is what the API refuses writes with: every write,
    // or only those whose numbers (counted from 0 in `writes`) `refusedWrites` lists.
    uint32_t refusal = 0;
    std::vector<std::size_t> refusedWrites;
    // When false, the selection cannot be read or changed (a slot that is not initialised).
    bool initialised = true;
    bool externalSelected = false;
    std::vector<Write> writes;
    std::vector<uint32_t> selectionChanges;
    // What the external bus's device 112 received.
    std::shared_ptr<OrvelSim::RegisterMapDevice> externalDevice =
        std::make_shared<OrvelSim::RegisterMapDevice>();

    uint32_t IsExternalI2CBusEnabled(int32_t& selected) override {
        if (!initialised) {
            return kNotInitialised;
        }
        selected = externalSelected ? 1 : 0;
        return kSuccess;
    }

    uint32_t EnableExternalI2CBus(uint32_t selection) override {
        if (!initialised) {
            return kNotInitialised;
        }
        if (selection > 1) {
            return kBadSelection;
        }
        externalSelected = selection == 1;
        selectionChanges.push_back(selection);
        return kSuccess;
    }

    uint32_t I2CBurstWrite(uint8_t device, std::span<const uint8_t> bytes) override {
        uint32_t result = IsRefused(writes.size()) ? refusal : 0;
        if (result == 0) {
            result = externalSelected ? ExternalWrite(device, bytes)
                                      : mController.I2CBlockWrite(device, bytes);
        }
        writes.push_back({externalSelected, device, {bytes.begin(), bytes.end()}, result});
        return result;
    }

    // The bytes of the writes made so far, in order.
    std::vector<std::vector<uint8_t>> WrittenBytes() const {
        std::vector<std::vector<uint8_t>> written;
        for (const Write& write : writes) {
            written.push_back(write.bytes);
        }
        return written;
    }

    SimulatedHeadController& Controller() { return mController; }

private:
    static constexpr uint8_t kExternalDevice = 112;

    bool IsRefused(std::size_t write) const {
        return refusedWrites.empty() ||
               std::find(refusedWrites.begin(), refusedWrites.end(), write) != refusedWrites.end();
    }

    uint32_t ExternalWrite(uint8_t device, std::span<const uint8_t> bytes) {
        return mExternalBus.Write(device, bytes) == OrvelSim::I2CResult::Ack ? kSuccess
                                                                             : kTransferFailed;
    }

    SimulatedHeadController mController;
    OrvelSim::FaultSwitches mExternalFaults;
    OrvelSim::I2CBus mExternalBus;
};

}  // namespace OrvelTest
