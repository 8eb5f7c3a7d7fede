// A head controller whose I2C transfers run on a simulated head bus: the transport the head
// record's tests use in place of a camera. Identity and medium are set by the test.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "head/HeadController.h"
#include "sim/config/FaultSwitches.h"
#include "sim/i2c/I2CBus.h"

// Implements the head controller interface by turning each I2C call into a transfer on an
// in-memory bus and mapping anything but an acknowledge to a failure code. Tests attach devices
// and faults to the public members, set the identity fields, and then hand the object to the code
// under test. Calls that have no bus counterpart are only counted or recorded, so a test can check
// them afterwards.
class SimulatedBusController : public IHeadController {
public:
    static constexpr uint32_t kNoUSBDevice = 20992;

    OrvelSim::FaultSwitches faults;
    // Members are constructed in declaration order, so the fault switches must stay above the bus
    // that is built from them.
    OrvelSim::I2CBus bus{faults};
    int32_t productId = 0;
    bool usb = false;
    bool demoMode = false;
    std::string iniPath;
    int32_t probeResets = 0;
    // Pairs of setting and value in call order, repeats included. Nothing is sent to the bus for
    // them.
    std::vector<std::pair<int32_t, int32_t>> headSettings;

    uint32_t GetProductID(int32_t& id) override {
        id = productId;
        return kSuccess;
    }
    bool IsUSB() const override { return usb; }
    bool IsDemoMode() const override { return demoMode; }
    // The pointer refers to the string member's own buffer, so assigning a new path can invalidate
    // one obtained earlier.
    const char* GetIniPath() const override { return iniPath.c_str(); }

    uint32_t I2CRead(uint8_t device, uint8_t reg, uint8_t& value) override {
        // Clearing the output first means a bad address or an unacknowledged transfer leaves the
        // caller with 0, not a stale value.
        value = 0;
        // I2C addresses have seven bits and 0 is the general call, which leaves 1 to 127 for a
        // single device.
        if (device == 0 || device > 127) {
            return kBadDeviceAddress;
        }
        const std::array<uint8_t, 1> address{reg};
        std::array<uint8_t, 1> read{};
        if (bus.WriteRead(device, address, read) != OrvelSim::I2CResult::Ack) {
            return kI2CFailure;
        }
        value = read[0];
        return kSuccess;
    }

    uint32_t I2CBlockWrite(uint8_t device, std::span<const uint8_t> bytes) override {
        // The empty case comes before the address check, so an empty write succeeds even for
        // device 0 and leaves no transfer in the log.
        if (bytes.empty()) {
            return kSuccess;
        }
        if (device == 0 || device > 127) {
            return kBadDeviceAddress;
        }
        return bus.Write(device, bytes) == OrvelSim::I2CResult::Ack ? kSuccess : kI2CFailure;
    }

    uint32_t I2CBurstRead(uint8_t device, std::span<uint8_t> bytes) override {
        // As with block writes, an empty request succeeds without touching the bus, whatever the
        // address.
        if (bytes.empty()) {
            return kSuccess;
        }
        if (device == 0 || device > 127) {
            return kBadDeviceAddress;
        }
        return bus.Read(device, bytes) == OrvelSim::I2CResult::Ack ? kSuccess : kI2CFailure;
    }

    // This controller has no USB device behind it.
    uint32_t OrvelVendorRequest(uint8_t, uint16_t, uint16_t, int32_t, std::span<uint8_t>) override {
        return kNoUSBDevice;
    }

    uint32_t ResetReadoutCapabilityProbe() override {
        ++probeResets;
        return kSuccess;
    }

    uint32_t SetHeadSetting(int32_t setting, int32_t value) override {
        headSettings.emplace_back(setting, value);
        return kSuccess;
    }

    // Addresses of every transfer on the bus so far, in order.
    std::vector<uint8_t> AddressesSeen() const {
        std::vector<uint8_t> addresses;
        for (const auto& transfer : bus.Log().Transfers()) {
            addresses.push_back(transfer.address);
        }
        return addresses;
    }
};
