// What the head record asks of the camera's head controller (Micro implements it): the head's
// identity and medium, the camera's INI file, I2C transfers, the USB vendor request and two head
// commands. Every EEPROM and I2C access of the head record goes through it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

class IHeadSetup;

class IHeadController {
public:
    static constexpr uint32_t kSuccess = 20002;
    static constexpr uint32_t kBadDeviceAddress = 20066;
    static constexpr uint32_t kI2CFailure = 20080;
    static constexpr uint32_t kNotAvailable = 20013;  // protected access on a head without it
    static constexpr uint8_t kFrontEndDevice = 0x70;
    static constexpr int32_t kDeviceToHost = 1;  // direction of a vendor request

    virtual ~IHeadController() = default;

    // Writes the head's product id in every case (0 when nothing answers) and returns kSuccess or
    // the device's error code.
    virtual uint32_t GetProductID(int32_t& productId) = 0;
    // True for a camera on USB: I2C and the head structure then go over the USB device.
    virtual bool IsUSB() const = 0;
    // True when the camera's INI file switches DemoMode on: there is no hardware.
    virtual bool IsDemoMode() const = 0;
    // The path of the camera's INI file (never null; empty when there is none).
    virtual const char* GetIniPath() const = 0;

    // Reads one byte of register `reg` of I2C device `device` (1 to 127) into `value`, which is 0
    // after a failed read. kSuccess, kBadDeviceAddress or a transfer error.
    virtual uint32_t I2CRead(uint8_t device, uint8_t reg, uint8_t& value) = 0;
    // Writes `bytes` to I2C device `device` in one transfer; no bytes succeed at once.
    virtual uint32_t I2CBlockWrite(uint8_t device, std::span<const uint8_t> bytes) = 0;
    // Writes `value` to register `reg` of I2C device `device` (1 to 127). kSuccess,
    // kBadDeviceAddress or a transfer error. Sent as the two-byte block {reg, value} unless the
    // controller has a register write of its own.
    virtual uint32_t I2CWrite(uint8_t device, uint8_t reg, uint8_t value);
    // Reads `bytes.size()` bytes from I2C device `device`, from its current address on (on USB
    // heads the structure EEPROM, 81 or 82, is read from its byte 8, where the structure
    // starts). No bytes succeed at once. Bytes not read are 0.
    virtual uint32_t I2CBurstRead(uint8_t device, std::span<uint8_t> bytes) = 0;
    // One USB vendor request: `request` with `value` and `index`, moving `buffer` in `direction`
    // (kDeviceToHost or 0). kSuccess or the device's error code.
    virtual uint32_t OrvelVendorRequest(uint8_t request, uint16_t value, uint16_t index,
                                        int32_t direction, std::span<uint8_t> buffer) = 0;
    // Spins on the SDK clock until `milliseconds` have passed (the EEPROM's write and read
    // cycles want the thread kept busy rather than suspended).
    virtual void BusyWait(float milliseconds);

    // 1 unlocks the head's protected writes (the USB medium of the head structure), any other
    // value locks them again. kNotAvailable on a PCI head; Tirel and Pemrin heads need nothing
    // sent; Vexa Ultra heads take a write to device 47; other USB heads the vendor requests
    // kUnlockRequest / kLockRequest carrying kProtectedAccessText. Otherwise the transfer's
    // result.
    virtual uint32_t SetProtectedAccess(int32_t unlock);

    // Drops the readout-capability probe so the next acquisition set-up rebuilds it from new
    // head data.
    virtual uint32_t ResetReadoutCapabilityProbe() = 0;
    // Sends head command 12: setting `setting` to `value`.
    virtual uint32_t SetHeadSetting(int32_t setting, int32_t value) = 0;

    // The controller's own head state that the settings derivation configures (Micro gives
    // itself); null for a controller that keeps none, and then only the settings record is
    // derived.
    virtual IHeadSetup* GetHeadSetup() { return nullptr; }

    // Reads register 0 and then register 255 of the front end (device 0x70): kSuccess when both
    // reads succeed, kI2CFailure when either fails (the second is not tried after a failed first).
    uint32_t ReadFrontEndRegisters(uint8_t& register0, uint8_t& register255);
    // Reads up to `text.size() - 1` characters from registers start, start + 1, ... (8-bit,
    // wrapping) of `device`, one byte per read after a 10 ms busy wait, and keeps the text
    // terminated after each; stops after a failed read, which leaves the text as it was from the
    // failed byte on (the whole text when the first read fails), or after a NUL. 0 when every
    // read succeeded, else 1 (also for a text without room for a character, left untouched).
    int32_t I2CReadString(std::span<char> text, uint8_t device, uint8_t start);
    // Writes the `text.size()` bytes of `text` to registers start, start + 1, ... (8-bit,
    // wrapping) of `device`, one register write per byte after a 10 ms busy wait; bytes after
    // the text's first NUL go out as 0. Stops at the first failed write: 0 when every byte was
    // written, else 1.
    int32_t I2CWriteString(std::span<const char> text, uint8_t device, uint8_t start);

    // The camera serial number the intensifier head record reads from the head (0 until then).
    void SetCameraSerialNumber(int32_t serialNumber) { mCameraSerialNumber = serialNumber; }
    int32_t GetCameraSerialNumber() const { return mCameraSerialNumber; }

    // The protected-access requests of USB heads and the fixed text they carry (16 bytes, no
    // terminator sent); Vexa Ultra heads take the word at device 47 instead (low byte first; the
    // unlock sends only the low byte, the high byte as 0).
    static constexpr uint8_t kUnlockRequest = 193;
    static constexpr uint8_t kLockRequest = 194;
    static constexpr char kProtectedAccessText[] = "OrvelHeadUnlock!";
    static constexpr std::size_t kProtectedAccessTextBytes = sizeof(kProtectedAccessText) - 1;
    static constexpr uint8_t kProtectionDevice = 47;
    static constexpr uint16_t kProtectionWord = 0xFF00;

private:
    int32_t mCameraSerialNumber = 0;
};
