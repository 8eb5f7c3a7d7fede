// The fault switches of one simulated camera: every failure the SDK documents a path for can be
// injected here, from the simulation description at start-up or from a test at any time.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>

namespace OrvelSim {

// Start-up values of the switches, as the simulation description gives them.
struct FaultSettings {
    bool mailboxSilent = false;          // the head takes no mailbox word and never answers
    bool mailboxWrongEcho = false;       // replies echo another command
    bool mailboxBadChecksum = false;     // every data phase is judged to have a bad checksum
    std::array<bool, 128> i2cNack{};     // devices that do not acknowledge their address
    bool eepromWriteFails = false;       // EEPROM data bytes are not acknowledged
    bool eepromReadBackDiffers = false;  // EEPROM writes store a corrupted first byte
    bool usbTimeout = false;
    bool usbStall = false;
    int32_t usbUnplugAfterFrames = -1;  // -1: never
    // After that unplug, the cable goes back in this many ms of camera time later (-1: never),
    // the camera having lost power meanwhile when usbReplugPowerLost is set; the unplug switch is
    // then spent (set to -1), so the cable comes out once.
    int32_t usbReplugAfterMs = -1;
    bool usbReplugPowerLost = false;
    bool driverRequestFails = false;
    uint32_t framesLost = 0;  // frames the transport drops in each acquisition
    bool overTemperature = false;
    bool sensorModeSwitchPending = false;  // a sensor mode switch never completes
};

// Thread-safe switches read by the devices as they work; tests flip them while the camera runs.
class FaultSwitches {
public:
    FaultSwitches() = default;
    explicit FaultSwitches(const FaultSettings& settings) { Apply(settings); }
    FaultSwitches(const FaultSwitches&) = delete;
    FaultSwitches& operator=(const FaultSwitches&) = delete;

    void Apply(const FaultSettings& settings);
    // Switches every fault off.
    void Clear() { Apply(FaultSettings{}); }

    std::atomic<bool> mailboxSilent{false};
    std::atomic<bool> mailboxWrongEcho{false};
    std::atomic<bool> mailboxBadChecksum{false};
    std::atomic<bool> eepromWriteFails{false};
    std::atomic<bool> eepromReadBackDiffers{false};
    // The next this many EEPROM writes store a corrupted first byte (a passing fault, used up by
    // the EEPROMs as they write).
    mutable std::atomic<uint32_t> eepromCorruptedWrites{0};
    std::atomic<bool> usbTimeout{false};
    std::atomic<bool> usbStall{false};
    std::atomic<int32_t> usbUnplugAfterFrames{-1};
    std::atomic<int32_t> usbReplugAfterMs{-1};
    std::atomic<bool> usbReplugPowerLost{false};
    std::atomic<bool> driverRequestFails{false};
    std::atomic<uint32_t> framesLost{0};
    std::atomic<bool> overTemperature{false};
    std::atomic<bool> sensorModeSwitchPending{false};
    // A mailbox command the head refuses (its error code, nothing done); 0: none.
    std::atomic<uint32_t> refusedCommand{0};

    // I2C devices (7-bit addresses) that do not acknowledge; other addresses are ignored.
    void SetI2CNack(uint32_t address, bool nack);
    bool IsI2CNack(uint32_t address) const;

    // One register of one device that refuses data written to it, and one whose reads fail (the
    // register a read addresses is the one last written as a pointer). `reg` -1 clears the fault.
    void SetRegisterWriteFault(uint8_t address, int32_t reg) { mWriteFault = Pack(address, reg); }
    void SetRegisterReadFault(uint8_t address, int32_t reg) { mReadFault = Pack(address, reg); }
    bool IsRegisterWriteFault(uint8_t address, uint8_t reg) const {
        return mWriteFault.load() == Pack(address, reg);
    }
    bool IsRegisterReadFault(uint8_t address, uint8_t reg) const {
        return mReadFault.load() == Pack(address, reg);
    }
    // One device whose reads of more than one byte fail while single bytes read: an EEPROM that
    // answers a probe but not a page burst. -1 clears the fault.
    void SetBurstReadFault(int32_t address) { mBurstReadFault = address; }
    bool IsBurstReadFault(uint8_t address) const { return mBurstReadFault.load() == address; }

    // A head command the mailbox takes but never answers (-1: none), so the host times out; with
    // mailboxSilentParameter 0 or more, only when its first parameter is that value.
    std::atomic<int32_t> mailboxSilentCommand{-1};
    std::atomic<int64_t> mailboxSilentParameter{-1};

private:
    std::atomic<int32_t> mBurstReadFault{-1};

    static int32_t Pack(uint8_t address, int32_t reg) {
        return reg < 0 || reg > 255 ? -1 : (int32_t{address} << 8) | reg;
    }

    std::array<std::atomic<bool>, 128> mI2CNack{};
    std::atomic<int32_t> mWriteFault{-1};
    std::atomic<int32_t> mReadFault{-1};
};

}  // namespace OrvelSim
