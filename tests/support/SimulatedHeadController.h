// A head controller for tests that drives a simulated head as the real one will: on PCI heads
// every I2C transfer is a head command through the command mailbox (27 write, 28 read, 29 block
// write, 30 burst read); on USB heads the transfers go onto the head's bus, the structure EEPROM's
// burst read starts at its byte 8, vendor request 178 reads the structure EEPROM by byte address
// and requests 193 / 194 with the unlock text open and close the head's protected storage.
// Header-only: only test programs that link the simulator include it.
#pragma once

#include <algorithm>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "head/HeadController.h"
#include "sim/MailboxHost.h"
#include "sim/head/SimulatedHead.h"

namespace OrvelTest {

class SimulatedHeadController final : public IHeadController {
public:
    static constexpr uint32_t kNoReply = 20001;    // the head did not answer the command
    static constexpr uint32_t kWrongEcho = 20005;  // the head answered another command
    static constexpr uint32_t kNotSupported = 20992;
    static constexpr uint8_t kStructureReadRequest = 178;
    static constexpr uint8_t kUSBStructureStart = 8;

    struct VendorRequest {
        uint8_t request;
        uint16_t value;
        uint16_t index;
        std::size_t length;
    };

    // The head must outlive the controller.
    explicit SimulatedHeadController(OrvelSim::SimulatedHead& head) : mHead(head) {}

    std::string iniPath;
    bool demoMode = false;
    std::vector<VendorRequest> vendorRequests;
    std::vector<uint32_t> mailboxCommands;  // every command sent, in order

    uint32_t GetProductID(int32_t& productId) override {
        productId = mHead.Description().productId;
        return kSuccess;
    }
    bool IsUSB() const override {
        return mHead.Description().transport == OrvelSim::Transport::Usb;
    }
    bool IsDemoMode() const override { return demoMode; }
    const char* GetIniPath() const override { return iniPath.c_str(); }

    uint32_t I2CRead(uint8_t device, uint8_t reg, uint8_t& value) override {
        value = 0;
        if (!IsDeviceAddress(device)) {
            return kBadDeviceAddress;
        }
        if (IsUSB()) {
            const uint8_t pointer[] = {reg};
            return Done(mHead.Bus().WriteRead(device, pointer, std::span(&value, 1)));
        }
        const OrvelSimTest::Transaction transaction = Run({28, device, reg, 0});
        const uint32_t result = ResultOf(transaction, 28);
        if (result == kSuccess) {
            value = static_cast<uint8_t>(transaction.reply.word1);
        }
        return result;
    }

    uint32_t I2CBlockWrite(uint8_t device, std::span<const uint8_t> bytes) override {
        if (bytes.empty()) {
            return kSuccess;
        }
        if (!IsDeviceAddress(device)) {
            return kBadDeviceAddress;
        }
        if (IsUSB()) {
            return Done(mHead.Bus().Write(device, bytes));
        }
        const std::vector<uint32_t> units(bytes.begin(), bytes.end());
        return ResultOf(Run({29, device, static_cast<uint32_t>(bytes.size()), 0}, units), 29);
    }

    uint32_t I2CWrite(uint8_t device, uint8_t reg, uint8_t value) override {
        if (!IsDeviceAddress(device)) {
            return kBadDeviceAddress;
        }
        if (IsUSB()) {
            const uint8_t bytes[] = {reg, value};
            return Done(mHead.Bus().Write(device, bytes));
        }
        return ResultOf(Run({27, device, reg, value}), 27);
    }

    uint32_t I2CBurstRead(uint8_t device, std::span<uint8_t> bytes) override {
        std::fill(bytes.begin(), bytes.end(), uint8_t{0});
        if (bytes.empty()) {
            return kSuccess;
        }
        if (!IsDeviceAddress(device)) {
            return kBadDeviceAddress;
        }
        if (IsUSB()) {
            if (device == StructureDevice()) {
                const uint8_t start[] = {kUSBStructureStart};
                return Done(mHead.Bus().WriteRead(device, start, bytes));
            }
            return Done(mHead.Bus().Read(device, bytes));
        }
        const OrvelSimTest::Transaction transaction =
            Run({30, device, static_cast<uint32_t>(bytes.size()), 0});
        const uint32_t result = ResultOf(transaction, 30);
        if (result != kSuccess) {
            return result;
        }
        if (transaction.bytes.size() != bytes.size()) {
            return kNoReply;
        }
        std::copy(transaction.bytes.begin(), transaction.bytes.end(), bytes.begin());
        return kSuccess;
    }

    // Request 178 reads the structure EEPROM from byte `value` on (the device's firmware
    // addresses it directly); the EEPROM must be the device `index` names and acknowledge it.
    uint32_t OrvelVendorRequest(uint8_t request, uint16_t value, uint16_t index, int32_t direction,
                                std::span<uint8_t> buffer) override {
        vendorRequests.push_back({request, value, index, buffer.size()});
        if (IsUSB() && IsProtectedAccessRequest(request) && direction != kDeviceToHost) {
            if (!std::equal(buffer.begin(), buffer.end(), kProtectedAccessText,
                            kProtectedAccessText + kProtectedAccessTextBytes)) {
                return kNotSupported;
            }
            mHead.SetProtectedAccess(request == kUnlockRequest);
            return kSuccess;
        }
        if (!IsUSB() || request != kStructureReadRequest || direction != kDeviceToHost) {
            return kNotSupported;
        }
        const uint8_t nothing[1] = {};
        if (index != StructureDevice() ||
            mHead.Bus().Write(static_cast<uint8_t>(index), std::span(nothing, 0)) !=
                OrvelSim::I2CResult::Ack) {
            return kI2CFailure;
        }
        mHead.StructureEeprom().ReadAt(value, buffer);
        return kSuccess;
    }

    uint32_t ResetReadoutCapabilityProbe() override { return kSuccess; }

    uint32_t SetHeadSetting(int32_t setting, int32_t value) override {
        if (IsUSB()) {
            return kSuccess;
        }
        return ResultOf(Run({12, static_cast<uint32_t>(setting), static_cast<uint32_t>(value), 0}),
                        12);
    }

    // Transfers on the head's bus so far that were addressed to `device`.
    std::size_t TransfersTo(uint8_t device) const {
        const auto transfers = mHead.Bus().Log().Transfers();
        return static_cast<std::size_t>(std::count_if(
            transfers.begin(), transfers.end(), [device](const OrvelSim::I2CTransfer& transfer) {
                return transfer.address == device;
            }));
    }

private:
    static bool IsDeviceAddress(uint8_t device) { return device >= 1 && device <= 127; }
    static bool IsProtectedAccessRequest(uint8_t request) {
        return request == kUnlockRequest || request == kLockRequest;
    }

    static uint32_t Done(OrvelSim::I2CResult result) {
        return result == OrvelSim::I2CResult::Ack ? kSuccess : kI2CFailure;
    }

    uint8_t StructureDevice() const {
        return mHead.Description().eepromMedium == OrvelSim::EepromMedium::Usb82 ? 82 : 81;
    }

    OrvelSimTest::Transaction Run(const OrvelSim::MailboxCommand& command,
                                  const std::vector<uint32_t>& units = {}) {
        mailboxCommands.push_back(command.command);
        return OrvelSimTest::RunTransaction(mHead.CommandMailbox(), command, units);
    }

    // The head's answer: its echo with the success bit, its error code in word 1, or none.
    static uint32_t ResultOf(const OrvelSimTest::Transaction& transaction, uint32_t command) {
        if (!transaction.answered) {
            return kNoReply;
        }
        const uint32_t echo = transaction.reply.echo;
        if (echo == (command | OrvelSim::MailboxReply::kSuccess)) {
            return kSuccess;
        }
        if ((echo & ~OrvelSim::MailboxReply::kSuccess) != command) {
            return kWrongEcho;
        }
        return transaction.reply.word1;
    }

    OrvelSim::SimulatedHead& mHead;
};

}  // namespace OrvelTest
