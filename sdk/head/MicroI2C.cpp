// The head controller's I2C transfers on the head's bus and its external bus (mailbox commands
// 27 to 30 on PCI heads, the device's requests on USB heads), the protected-access switch, and
// the two TI2CInterface adapters over them.
#include <algorithm>
#include <array>
#include <vector>

#include "device/Device.h"
#include "device/DeviceUSBRequests.h"
#include "head/Micro.h"
#include "head/MicroI2C.h"
#include "settings/HeadProducts.h"
#include "util/I2CLog.h"

namespace {

// The mailbox transaction branches on these numbers: 29 sends p2 single bytes and their sum and
// then waits for a second reply, 30 streams p2 bytes back after its first reply.
constexpr uint32_t kI2CWrite = 27;
constexpr uint32_t kI2CRead = 28;
constexpr uint32_t kI2CBlockWrite = 29;
constexpr uint32_t kI2CBurstRead = 30;
constexpr uint32_t kBadAddress = 20066;
constexpr uint32_t kBadCount = 20067;
constexpr uint32_t kNoBytes = 20068;
// The device's USB reads report only true or false, so a failed one comes back as this single
// code.
constexpr uint32_t kReadFailed = 20080;
constexpr int32_t kHostToDevice = 0;

// The PCI path takes 7-bit addresses only.
bool IsDeviceAddress(uint8_t address) {
    // Address 0 and 128 to 255 are refused before any mailbox traffic. USB transfers skip this
    // test and hand the address to the device as given.
    return address >= 1 && address <= 127;
}

// 20002 when the block can be moved (a count of 0 included), else why not.
uint32_t CheckBlock(int32_t count, const void* bytes) {
    // The count is judged before the pointer: -1 with null gives kBadCount, 4 with null gives
    // kNoBytes, and 0 with null passes.
    if (count < 0) {
        return kBadCount;
    }
    if (count > 0 && bytes == nullptr) {
        return kNoBytes;
    }
    // Callers compare this number with kSuccess, so the two must stay equal or every block
    // transfer would be refused.
    return 20002;
}

}  // namespace

// The lock belongs to the device and is null without one. It spans sequences of several transfers,
// while the mailbox lock covers one command.
OrvelUtility::TOrvelCriticalSection* Micro::I2CTransactionLock() const {
    return mp_device ? mp_device->I2CTransactionLock() : nullptr;
}

uint32_t Micro::I2CWrite(uint8_t address, uint8_t first, uint8_t second) {
    // Logged before the checks, so the log also holds writes that are refused or find no device.
    if (mp_i2cLog) {
        mp_i2cLog->LogWrite(address, first, second);
    }
    if (!mp_device) {
        return kNotReachable;
    }
    if (IsUSB()) {
        return mp_device->I2CWrite(address, first, second);
    }
    if (!IsDeviceAddress(address)) {
        return kBadAddress;
    }
    // The fields are command, p1, p2 and p3, so the address travels in p1 and the two data bytes
    // in p2 and p3.
    const TMailboxRecord command{kI2CWrite, address, first, second};
    TMailboxRecord reply;
    return ExecuteMailboxCommand(command, reply);
}

uint32_t Micro::I2CBlockWrite(uint8_t address, int32_t count, const uint8_t* bytes) {
    const uint32_t checked = CheckBlock(count, bytes);
    // An empty block succeeds here without a log entry, even when there is no device.
    if (checked != kSuccess || count == 0) {
        return checked;
    }
    if (mp_i2cLog) {
        mp_i2cLog->LogBurstWrite(address, count, bytes);
    }
    if (!mp_device) {
        return kNotReachable;
    }
    if (IsUSB()) {
        return mp_device->I2CBlockWrite(address, static_cast<uint32_t>(count), bytes);
    }
    if (!IsDeviceAddress(address)) {
        return kBadAddress;
    }
    // The mailbox call takes a mutable span, since for its program text command it reverses bytes
    // in place, so the caller's const block is copied. Bytes 199, 52 and 18 go out as three units
    // followed by their sum, 269.
    std::vector<uint8_t> data(bytes, bytes + count);
    const TMailboxRecord command{kI2CBlockWrite, address, static_cast<uint32_t>(count), 0};
    TMailboxRecord reply;
    return ExecuteMailboxCommand(command, reply, data);
}

uint32_t Micro::I2CBlockWrite(uint8_t device, std::span<const uint8_t> bytes) {
    return I2CBlockWrite(device, static_cast<int32_t>(bytes.size()), bytes.data());
}

uint32_t Micro::I2CRead(uint8_t address, uint8_t reg, uint8_t& value) {
    // Cleared first, so a read that is refused or fails in the mailbox leaves 0 and not an old
    // value.
    value = 0;
    uint32_t result = kNotReachable;
    if (!mp_device) {
        result = kNotReachable;
    } else if (IsUSB()) {
        result = mp_device->I2CRead(address, reg, value) ? kSuccess : kReadFailed;
    } else if (!IsDeviceAddress(address)) {
        result = kBadAddress;
    } else {
        const TMailboxRecord command{kI2CRead, address, reg, 0};
        TMailboxRecord reply;
        result = ExecuteMailboxCommand(command, reply);
        if (result == kSuccess) {
            // The head's answer arrives in p1, of which the low byte counts: 0x1A5 would give
            // 0xA5.
            value = static_cast<uint8_t>(reply.p1);
        }
    }
    // Reads are logged after the transfer because the entry carries the value; failed reads are
    // logged too.
    if (mp_i2cLog) {
        mp_i2cLog->LogRead(address, reg, &value);
    }
    return result;
}

uint32_t Micro::I2CBurstRead(uint8_t address, int32_t count, uint8_t* bytes) {
    const uint32_t checked = CheckBlock(count, bytes);
    if (checked != kSuccess || count == 0) {
        return checked;
    }
    uint32_t result = kNotReachable;
    if (!mp_device) {
        result = kNotReachable;
    } else if (IsUSB()) {
        result = mp_device->I2CBlockRead(address, static_cast<uint32_t>(count), bytes)
                     ? kSuccess
                     : kReadFailed;
    } else {
        // The mailbox fills the buffer byte by byte, so after a broken stream the bytes that came
        // are kept and the rest read 0. The USB branch does no such clearing.
        std::fill_n(bytes, count, uint8_t{0});
        // A refused address is logged as tried, with the cleared bytes, as a single read is.
        result =
            IsDeviceAddress(address) ? BurstReadThroughMailbox(address, count, bytes) : kBadAddress;
    }
    if (mp_i2cLog) {
        mp_i2cLog->LogBurstRead(address, count, bytes);
    }
    return result;
}

uint32_t Micro::BurstReadThroughMailbox(uint8_t address, int32_t count, uint8_t* bytes) {
    // The count goes in p2, which the transaction uses as the number of bytes to stream. It
    // streams only if the reply echoes command 30 with the reply bit set; otherwise the buffer
    // keeps its zeros.
    const TMailboxRecord command{kI2CBurstRead, address, static_cast<uint32_t>(count), 0};
    TMailboxRecord reply;
    return ExecuteMailboxCommand(command, reply, std::span(bytes, static_cast<std::size_t>(count)));
}

uint32_t Micro::I2CBurstRead(uint8_t device, std::span<uint8_t> bytes) {
    return I2CBurstRead(device, static_cast<int32_t>(bytes.size()), bytes.data());
}

uint32_t Micro::I2CReadRegisters(uint8_t device, uint8_t reg, std::span<uint8_t> bytes) {
    // Selecting the register and reading from it are two transfers, and another selection between
    // them would redirect the read. WriteHeadWordVerified already holds this lock when it calls
    // here, so the lock must allow re-entry by the same thread.
    const OrvelUtility::TAutoOrvelCriticalSection transaction(I2CTransactionLock());
    const std::array<uint8_t, 1> selection{reg};
    const uint32_t selected = I2CBlockWrite(device, selection);
    // If the selection fails, its code is returned and the buffer is left untouched.
    return selected == kSuccess ? I2CBurstRead(device, bytes) : selected;
}

uint32_t Micro::ExternalI2CWrite(uint8_t address, uint8_t first, uint8_t second) {
    // On PCI heads an external transfer is the same as one on the head's own bus. The branch comes
    // before the logging because I2CWrite logs for itself.
    if (!IsUSB()) {
        return I2CWrite(address, first, second);
    }
    if (mp_i2cLog) {
        mp_i2cLog->LogWrite(address, first, second);
    }
    return mp_device ? mp_device->ExternalI2CWrite(address, first, second) : kNotReachable;
}

uint32_t Micro::ExternalI2CRead(uint8_t address, uint8_t reg, uint8_t& value) {
    if (!IsUSB()) {
        return I2CRead(address, reg, value);
    }
    value = 0;
    // Without a device this returns before logging, unlike I2CRead, which logs that case as well.
    if (!mp_device) {
        return kNotReachable;
    }
    const bool read = mp_device->ExternalI2CRead(address, reg, value);
    if (mp_i2cLog) {
        mp_i2cLog->LogRead(address, reg, &value);
    }
    return read ? kSuccess : kReadFailed;
}

uint32_t Micro::ExternalI2CBurstWrite(uint8_t address, int32_t count, const uint8_t* bytes) {
    // The PCI call makes its own block check, so the one below serves USB only.
    if (!IsUSB()) {
        return I2CBlockWrite(address, count, bytes);
    }
    const uint32_t checked = CheckBlock(count, bytes);
    if (checked != kSuccess || count == 0) {
        return checked;
    }
    if (mp_i2cLog) {
        mp_i2cLog->LogBurstWrite(address, count, bytes);
    }
    return mp_device
               ? mp_device->ExternalI2CBurstWrite(address, static_cast<uint32_t>(count), bytes)
               : kNotReachable;
}

uint32_t Micro::ExternalI2CBurstRead(uint8_t address, int32_t count, uint8_t* bytes) {
    if (!IsUSB()) {
        return I2CBurstRead(address, count, bytes);
    }
    const uint32_t checked = CheckBlock(count, bytes);
    if (checked != kSuccess || count == 0) {
        return checked;
    }
    if (!mp_device) {
        return kNotReachable;
    }
    // The buffer is not cleared beforehand on this path, so its bytes count only when the result
    // is kSuccess.
    const bool read = mp_device->ExternalI2CBurstRead(address, static_cast<uint32_t>(count), bytes);
    if (mp_i2cLog) {
        mp_i2cLog->LogBurstRead(address, count, bytes);
    }
    return read ? kSuccess : kReadFailed;
}

// The unlock text is the one the camera firmware takes.
uint32_t Micro::SetProtectedAccess(int32_t flag) {
    // PCI heads end here with kNotReachable: the switch exists only over USB with its library
    // loaded.
    if (!IsUSB() || !mp_device || !mp_device->usbLibraryLoaded()) {
        return kNotReachable;
    }
    // Only 1 opens; any other value, such as 0, 2 or -1, closes.
    const bool open = flag == 1;
    const int32_t productId = ProductId();
    // For these heads the call succeeds without sending anything.
    if (HeadProducts::IsTirelOrPemrin(productId)) {
        return kSuccess;
    }
    if (HeadProducts::IsVexaUltra(productId)) {
        // The low byte goes first, and opening replaces the high byte with 0. A word of 0xABCD
        // would be sent as CD AB to close and CD 00 to open.
        const auto low = static_cast<uint8_t>(kProtectionWord & 0xFF);
        const auto high = static_cast<uint8_t>(kProtectionWord >> 8);
        const std::array<uint8_t, 2> word{low, open ? uint8_t{0} : high};
        // Straight to the device: the protection switch stays out of the traffic log.
        return mp_device->I2CBlockWrite(kProtectionDevice, static_cast<uint32_t>(word.size()),
                                        word.data());
    }
    std::array<uint8_t, OrvelUsb::kProtectedAccessUnlockText.size()> text{};
    std::copy(OrvelUsb::kProtectedAccessUnlockText.begin(),
              OrvelUsb::kProtectedAccessUnlockText.end(), text.begin());
    // Opening and closing send the same text; the request number alone tells them apart.
    return OrvelVendorRequest(open ? kUnlockRequest : kLockRequest, 0, 0, kHostToDevice, text);
}

int32_t TMicroI2C::Write(uint8_t address, uint8_t first, uint8_t second) {
    return static_cast<int32_t>(mOwner.I2CWrite(address, first, second));
}

int32_t TMicroI2C::Read(uint8_t address, uint8_t reg, uint8_t* value) {
    // I2CRead takes a reference, so null has to be refused before the pointer is dereferenced.
    if (value == nullptr) {
        return static_cast<int32_t>(kNoBytes);
    }
    return static_cast<int32_t>(mOwner.I2CRead(address, reg, *value));
}

int32_t TMicroI2C::BlockWrite(uint8_t address, int32_t count, const uint8_t* bytes) {
    // A null pointer needs no test here, because the block check behind this call refuses it for a
    // positive count and accepts it for 0.
    return static_cast<int32_t>(mOwner.I2CBlockWrite(address, count, bytes));
}

int32_t TMicroI2C::BlockRead(uint8_t address, int32_t count, uint8_t* bytes) {
    return static_cast<int32_t>(mOwner.I2CBurstRead(address, count, bytes));
}

int32_t TMicroI2C::SetProtectedAccess(int32_t flag) {
    return static_cast<int32_t>(mOwner.SetProtectedAccess(flag));
}

int32_t TMicroExternalI2C::Write(uint8_t address, uint8_t first, uint8_t second) {
    // On PCI heads this ends in the same transfer as TMicroI2C::Write; the two adapters differ
    // only on USB.
    return static_cast<int32_t>(mOwner.ExternalI2CWrite(address, first, second));
}

int32_t TMicroExternalI2C::Read(uint8_t address, uint8_t reg, uint8_t* value) {
    if (value == nullptr) {
        return static_cast<int32_t>(kNoBytes);
    }
    return static_cast<int32_t>(mOwner.ExternalI2CRead(address, reg, *value));
}

int32_t TMicroExternalI2C::BlockWrite(uint8_t address, int32_t count, const uint8_t* bytes) {
    return static_cast<int32_t>(mOwner.ExternalI2CBurstWrite(address, count, bytes));
}

int32_t TMicroExternalI2C::BlockRead(uint8_t address, int32_t count, uint8_t* bytes) {
    // Null and negative counts are refused further down on both paths, by the external read itself
    // on USB and by I2CBurstRead on PCI.
    return static_cast<int32_t>(mOwner.ExternalI2CBurstRead(address, count, bytes));
}
