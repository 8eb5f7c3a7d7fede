// The camera firmware of a simulated USB camera: the vendor requests it serves once it runs, with
// the head core behind it. I2C requests go to the head's I2C bus (EEPROM requests to its EEPROMs
// by byte address), GET_REGS tells whether the last I2C write was acknowledged, the protected
// access requests open and close the head's EEPROM protection, and the FPGA programming requests
// take an image over the bulk pipe. Acquisition requests are recorded and handed to a hook.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <span>
#include <vector>

#include "sim/head/SimulatedHead.h"
#include "sim/i2c/I2CBus.h"
#include "sim/usb/UsbBusPort.h"

namespace OrvelSim {

class SimulatedUsbDevice;

struct UsbHeadFirmwareOptions {
    bool externalI2CBus = false;  // GET_REV byte 4; EXT_RDMI2C and EXT_BRSTI2C reach the bus
    uint8_t headStatusByte = 0;   // STPBW_CNT (22 asks the host for the long FPGA erase)
};

class UsbHeadFirmware {
public:
    static constexpr size_t kHeadMemoryBytes = 0x80000;

    // `head` outlives the firmware.
    UsbHeadFirmware(SimulatedHead& head, UsbHeadFirmwareOptions options);
    UsbHeadFirmware(const UsbHeadFirmware&) = delete;
    UsbHeadFirmware& operator=(const UsbHeadFirmware&) = delete;

    // Serves one vendor request of the host: bytes moved or a negative errno (-EPIPE stalls it;
    // an I2C read that no device acknowledges stalls too). `device` is the USB device the answer
    // of a head-memory request is queued on; `release` the running firmware's release.
    int Serve(const UsbControlSetup& setup, std::span<uint8_t> data, SimulatedUsbDevice& device,
              uint16_t release);

    // The firmware restarted (download or power-up): transient state is gone.
    void Restart();

    // What tests and the acquisition side read and set.
    I2CBus& ExternalBus() { return mExternalBus; }
    bool LastWriteAcknowledged() const { return mLastWriteAcknowledged; }
    bool PollingOn() const { return mPollingOn; }
    bool InterruptEnabled() const { return mInterruptEnabled; }
    uint32_t StopCommands() const { return mStopCommands; }
    uint32_t InterfaceStarts() const { return mInterfaceStarts; }
    std::vector<uint16_t> DecodeCommands() const { return mDecodeCommands; }
    // The last FPGA image the head booted, and whether its configuration pin reads 1.
    const std::vector<uint8_t>& FpgaImage() const { return mFpgaImage; }
    bool FpgaConfigured() const { return mFpgaConfigured; }
    void SetHeadMemory(size_t offset, std::span<const uint8_t> bytes);
    // Called with every DECODE_CMD value, after it is recorded (the acquisition engine's door).
    void SetDecodeCommandHook(std::function<void(uint16_t command)> hook);
    // The answer of the camera event-count request (none: six zero bytes).
    void SetEventCountSource(std::function<std::array<uint8_t, 6>()> source);
    // Called after each stop command (USR_CMD).
    void SetStopCommandHook(std::function<void()> hook);

private:
    int ServeOut(const UsbControlSetup& setup, std::span<uint8_t> data, SimulatedUsbDevice& device);
    int ServeIn(const UsbControlSetup& setup, std::span<uint8_t> data, uint16_t release);
    int EepromTransfer(bool in, bool twoByteRequest, const UsbControlSetup& setup,
                       std::span<uint8_t> data);
    int RegisterRead(I2CBus& bus, uint8_t address, std::span<const uint8_t> pointer,
                     std::span<uint8_t> data);
    int Written(I2CResult result, size_t bytes);
    int ProtectedAccess(bool open, std::span<const uint8_t> text);
    void BootFpga(SimulatedUsbDevice& device);
    int QueueHeadMemory(uint16_t block, SimulatedUsbDevice& device);

    SimulatedHead& mHead;
    const UsbHeadFirmwareOptions mOptions;
    I2CBus mExternalBus;
    std::vector<uint8_t> mHeadMemory;
    bool mLastWriteAcknowledged = false;
    bool mPollingOn = true;
    bool mInterruptEnabled = false;
    uint32_t mStopCommands = 0;
    uint32_t mInterfaceStarts = 0;
    std::vector<uint16_t> mDecodeCommands;
    std::array<uint8_t, 5> mAutoEm{};
    std::array<uint8_t, 2> mTemperatureOption{};
    bool mFpgaErased = false;
    bool mFpgaStarted = false;
    bool mFpgaConfigured = false;
    std::vector<uint8_t> mFpgaImage;
    std::function<void(uint16_t)> mDecodeCommandHook;
    std::function<std::array<uint8_t, 6>()> mEventCountSource;
    std::function<void()> mStopCommandHook;
};

}  // namespace OrvelSim
