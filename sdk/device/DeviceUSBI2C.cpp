// The USB camera device's I2C buses: single writes and reads on the head bus, block transfers by
// the address class of the device, the external bus, and the head interface set-up. Each
// transaction holds `mLock` from its first request to its last, so a status read belongs to its
// own write.
#include <algorithm>
#include <array>

#include "device/DeviceUSB.h"
#include "device/DeviceUSBRequests.h"
#include "util/Clock.h"

using OrvelUtility::TAutoOrvelCriticalSection;

namespace {

constexpr uint32_t kExternalBurstLimit = 0xFFFF;
constexpr uint16_t kOneByteAddressReadStart = 8;
constexpr uint8_t kFrontEndInterfaceHold = 4;
constexpr uint8_t kFrontEndInterfaceRun = 5;
constexpr uint8_t kInterfaceStartValue = 0x80;

// How many address bytes a device's block transfers take from the front of the caller's buffer.
uint32_t AddressBytesOf(bool oneByte, bool twoByte) {
    return oneByte ? 1 : (twoByte ? 2 : 0);
}

}  // namespace

DeviceUSB::TI2CAddressClass DeviceUSB::AddressClassOf(uint8_t deviceAddress) const {
    const bool tirelOrPemrin = mHeadController.IsTirelOrPemrin();
    if (deviceAddress == 0x51 || (deviceAddress >= 0x68 && deviceAddress <= 0x6F) ||
        (deviceAddress == 0x52 && tirelOrPemrin)) {
        return TI2CAddressClass::OneByteAddress;
    }
    const bool vexaUltraEeprom = deviceAddress == 0x52 || deviceAddress == 0x53 ||
                                 deviceAddress == 0x56 || deviceAddress == 0x57;
    if ((vexaUltraEeprom && mHeadController.IsVexaUltra()) ||
        (deviceAddress == 0x54 && mHeadController.IsKolmXL())) {
        return TI2CAddressClass::TwoByteAddress;
    }
    if (deviceAddress == 0x53) {
        return TI2CAddressClass::TwoByteAddressPaged;
    }
    return TI2CAddressClass::Plain;
}

// GET_REGS after a write. The reply buffer starts cleared, so a failed status read never passes
// an earlier transaction's acknowledgement off as this one's. In demo mode every request
// succeeds, the write's status included.
bool DeviceUSB::ReadI2CStatus() {
    if (mHeadController.IsDemoMode()) {
        return true;
    }
    PrepareRequest(OrvelUsb::kDirectionIn, OrvelUsb::Request::kGetRegs);
    std::array<uint8_t, OrvelUsb::kGetRegsLength> status{};
    uint32_t transferred = 0;
    if (!VendorRequest(status.size(), &transferred, status.data())) {
        return false;
    }
    return (status[0] & OrvelUsb::kGetRegsAcknowledged) != 0;
}

// A write whose request did not reach the camera is not acknowledged, whatever the firmware's
// status says about an earlier write.
uint32_t DeviceUSB::I2CWrite(uint8_t deviceAddress, uint8_t firstByte, uint8_t secondByte) {
    TAutoOrvelCriticalSection guard(&mLock);
    PrepareRequest(OrvelUsb::kDirectionOut, OrvelUsb::Request::kRwI2C, 0, deviceAddress);
    std::array<uint8_t, 2> bytes{firstByte, secondByte};
    uint32_t transferred = 0;
    if (!VendorRequest(bytes.size(), &transferred, bytes.data())) {
        return kI2CNotAcknowledged;
    }
    if (ReadI2CStatus() || ReadI2CStatus()) {
        return kSuccess;
    }
    return kI2CNotAcknowledged;
}

bool DeviceUSB::I2CRead(uint8_t deviceAddress, uint8_t registerAddress, uint8_t& value) {
    const bool eeprom =
        deviceAddress == 0x51 || (deviceAddress == 0x52 && mHeadController.IsTirelOrPemrin());
    TAutoOrvelCriticalSection guard(&mLock);
    PrepareRequest(OrvelUsb::kDirectionIn,
                   eeprom ? OrvelUsb::Request::kRwEeprom : OrvelUsb::Request::kRwFpga,
                   registerAddress, deviceAddress);
    uint32_t transferred = 0;
    return VendorRequest(1, &transferred, &value);
}

// Every chunk counts: one chunk that was not sent or not acknowledged fails the whole write. Later
// chunks of the addressed classes go to the address after the bytes already written (start + 4096
// per chunk), so a long block lands in one piece. Blocks a device cannot take are refused unsent: a
// two-byte-address device needs both address bytes, and a plain device one block of at most
// 4096 bytes.
uint32_t DeviceUSB::I2CBlockWrite(uint8_t deviceAddress, uint32_t count, const uint8_t* data) {
    if (count < 1 || data == nullptr) {
        return kI2CNotAcknowledged;
    }
    const TI2CAddressClass addressClass = AddressClassOf(deviceAddress);
    const uint32_t addressBytes =
        AddressBytesOf(addressClass == TI2CAddressClass::OneByteAddress,
                       addressClass == TI2CAddressClass::TwoByteAddress ||
                           addressClass == TI2CAddressClass::TwoByteAddressPaged);
    if (count < addressBytes ||
        (addressClass == TI2CAddressClass::Plain && count > OrvelUsb::kI2CBlockLimit)) {
        return kI2CNotAcknowledged;
    }
    uint8_t request = OrvelUsb::Request::kRwI2C;
    uint16_t startValue = 0;
    if (addressClass == TI2CAddressClass::OneByteAddress) {
        request = OrvelUsb::Request::kRwEeprom;
        startValue = data[0];
    } else if (addressBytes == 2) {
        request = addressClass == TI2CAddressClass::TwoByteAddress ? OrvelUsb::Request::kRwFullE
                                                                   : OrvelUsb::Request::kRwEeprom;
        startValue = static_cast<uint16_t>(data[0] << 8 | data[1]);
    }

    TAutoOrvelCriticalSection guard(&mLock);
    bool everyChunkAcknowledged = true;
    uint32_t position = addressBytes;
    uint32_t remaining = count - addressBytes;
    uint32_t chunk = 0;
    do {
        const uint32_t length = std::min(remaining, OrvelUsb::kI2CBlockLimit);
        const auto value = static_cast<uint16_t>(startValue + chunk * OrvelUsb::kI2CBlockLimit);
        PrepareRequest(OrvelUsb::kDirectionOut, request, value, deviceAddress);
        std::copy_n(data + position, length, mBlockBuffer.begin());
        uint32_t transferred = 0;
        const bool sent =
            VendorRequest(static_cast<uint16_t>(length), &transferred, mBlockBuffer.data());
        position += length;
        remaining -= length;
        ++chunk;
        if (!ReadI2CStatus() || !sent) {
            everyChunkAcknowledged = false;
        }
    } while (remaining > 0);
    return everyChunkAcknowledged ? kSuccess : kI2CNotAcknowledged;
}

// Two-byte-address classes take their address from the first two bytes of `buffer`, which the
// data then overwrites; a shorter buffer holds no address and nothing is read.
bool DeviceUSB::I2CBlockRead(uint8_t deviceAddress, uint32_t count, uint8_t* buffer) {
    if (buffer == nullptr && count > 0) {
        return false;
    }
    const TI2CAddressClass addressClass = AddressClassOf(deviceAddress);
    uint8_t request = OrvelUsb::Request::kRwI2C;
    uint16_t startValue = 0;
    switch (addressClass) {
        case TI2CAddressClass::OneByteAddress:
            request = OrvelUsb::Request::kRwEeprom;
            startValue = kOneByteAddressReadStart;
            break;
        case TI2CAddressClass::TwoByteAddress:
        case TI2CAddressClass::TwoByteAddressPaged:
            if (count < 2) {
                return false;
            }
            request = addressClass == TI2CAddressClass::TwoByteAddress
                          ? OrvelUsb::Request::kRwFullE
                          : OrvelUsb::Request::kRwEeprom;
            startValue = static_cast<uint16_t>(buffer[0] << 8 | buffer[1]);
            break;
        case TI2CAddressClass::Plain:
            break;
    }
    const bool addressed = addressClass != TI2CAddressClass::Plain;

    TAutoOrvelCriticalSection guard(&mLock);
    uint32_t position = 0;
    uint32_t remaining = count;
    uint32_t chunk = 0;
    bool complete = true;
    do {
        const uint32_t length = std::min(remaining, OrvelUsb::kI2CBlockLimit);
        const auto value =
            addressed ? static_cast<uint16_t>(startValue + chunk * OrvelUsb::kI2CBlockLimit) : 0;
        PrepareRequest(OrvelUsb::kDirectionIn, request, value, deviceAddress);
        uint32_t transferred = 0;
        const bool sent = VendorRequest(static_cast<uint16_t>(length), &transferred,
                                        buffer == nullptr ? nullptr : buffer + position);
        complete = complete && sent;
        position += length;
        remaining -= length;
        ++chunk;
    } while (remaining > 0);
    return complete;
}

// `present` is false when the query failed.
bool DeviceUSB::ExternalBusPresent(bool& present) {
    uint32_t feature = 0;
    const uint32_t result = GetFeatureSupport(feature);
    present = result == kSuccess && feature != 0;
    return result == kSuccess;
}

uint32_t DeviceUSB::ExternalI2CWrite(uint8_t deviceAddress, uint8_t firstByte, uint8_t secondByte) {
    bool present = false;
    if (!ExternalBusPresent(present)) {
        return kI2CNotAcknowledged;
    }
    if (!present) {
        return I2CWrite(deviceAddress, firstByte, secondByte);
    }
    TAutoOrvelCriticalSection guard(&mLock);
    PrepareRequest(OrvelUsb::kDirectionOut, OrvelUsb::Request::kExtBrstI2C, 0, deviceAddress);
    std::array<uint8_t, 2> bytes{firstByte, secondByte};
    uint32_t transferred = 0;
    const bool sent = VendorRequest(bytes.size(), &transferred, bytes.data());
    return ReadI2CStatus() && sent ? kSuccess : kI2CNotAcknowledged;
}

// A bus whose presence cannot be asked is taken for absent: the head's own bus is read then, and
// a camera that answers nothing fails that read too.
bool DeviceUSB::ExternalI2CRead(uint8_t deviceAddress, uint8_t registerAddress, uint8_t& value) {
    bool present = false;
    ExternalBusPresent(present);
    if (!present) {
        return I2CRead(deviceAddress, registerAddress, value);
    }
    TAutoOrvelCriticalSection guard(&mLock);
    PrepareRequest(OrvelUsb::kDirectionIn, OrvelUsb::Request::kExtRdmI2C, registerAddress,
                   deviceAddress);
    uint32_t transferred = 0;
    return VendorRequest(1, &transferred, &value);
}

// One external burst is one request, whose length field holds at most 65535 bytes.
uint32_t DeviceUSB::ExternalI2CBurstWrite(uint8_t deviceAddress, uint32_t count,
                                          const uint8_t* data) {
    if (count < 1 || data == nullptr) {
        return kI2CNotAcknowledged;
    }
    bool present = false;
    if (!ExternalBusPresent(present)) {
        return kI2CNotAcknowledged;
    }
    if (!present) {
        return I2CBlockWrite(deviceAddress, count, data);
    }
    if (count > kExternalBurstLimit) {
        return kI2CNotAcknowledged;
    }
    TAutoOrvelCriticalSection guard(&mLock);
    PrepareRequest(OrvelUsb::kDirectionOut, OrvelUsb::Request::kExtBrstI2C, 0, deviceAddress);
    std::copy_n(data, count, mBlockBuffer.begin());
    uint32_t transferred = 0;
    const bool sent =
        VendorRequest(static_cast<uint16_t>(count), &transferred, mBlockBuffer.data());
    return ReadI2CStatus() && sent ? kSuccess : kI2CNotAcknowledged;
}

bool DeviceUSB::ExternalI2CBurstRead(uint8_t deviceAddress, uint32_t count, uint8_t* buffer) {
    bool present = false;
    ExternalBusPresent(present);
    if (!present) {
        return I2CBlockRead(deviceAddress, count, buffer);
    }
    if (count > kExternalBurstLimit || (buffer == nullptr && count > 0)) {
        return false;
    }
    TAutoOrvelCriticalSection guard(&mLock);
    PrepareRequest(OrvelUsb::kDirectionIn, OrvelUsb::Request::kExtBrstI2C, 0, deviceAddress);
    uint32_t transferred = 0;
    return VendorRequest(static_cast<uint16_t>(count), &transferred, buffer);
}

void DeviceUSB::FrameCounterResetLow() {
    I2CWrite(OrvelUsb::kFrontEndDevice, OrvelUsb::kFrontEndFrameCounter, 0);
}

void DeviceUSB::FrameCounterResetHigh() {
    I2CWrite(OrvelUsb::kFrontEndDevice, OrvelUsb::kFrontEndFrameCounter, 1);
    SleepMilliseconds(1);
}

// FX3 firmware takes the abort as a front-end register write; FX2 firmware as DECODE_CMD.
uint32_t DeviceUSB::SendAbortCommand() {
    if (IsFX3Product(static_cast<uint16_t>(Notify().productId))) {
        return I2CWrite(OrvelUsb::kFrontEndDevice, OrvelUsb::kFrontEndAbort, 1);
    }
    return OrvelVendorRequest(OrvelUsb::Request::kDecodeCmd, OrvelUsb::DecodeCommand::kAbort, 0, 0,
                              OrvelUsb::kDirectionOut, nullptr);
}

void DeviceUSB::ResetHeadFrameCounter(bool withAbort) {
    FrameCounterResetLow();
    if (withAbort) {
        SendAbortCommand();
    }
    I2CWrite(OrvelUsb::kFrontEndDevice, OrvelUsb::kFrontEndInterface, kFrontEndInterfaceHold);
    {
        TAutoOrvelCriticalSection guard(&mLock);
        PrepareRequest(OrvelUsb::kDirectionOut, OrvelUsb::Request::kStartAcq, kInterfaceStartValue,
                       OrvelUsb::kFrontEndDevice);
        uint32_t transferred = 0;
        VendorRequest(0, &transferred, nullptr);
    }
    I2CWrite(OrvelUsb::kFrontEndDevice, OrvelUsb::kFrontEndInterface, kFrontEndInterfaceRun);
    FrameCounterResetHigh();
}
