// The libusb-0.1 back end: transfers and device requests on one open device. A request on a slot
// without a handle answers 20003 and never reaches the library; a bulk read runs outside the slot
// lock on its own reference to the handle, so a rescan or a close cannot free the handle under it.
#include <array>
#include <cerrno>
#include <climits>

#include "device/CypressLibUsbDirect.h"
#include "device/UsbDeviceDescriptor.h"
#include "device/UsbDriverVersion.h"
#include "device/UsbTrace.h"

using OrvelUsb::kFailure;
using OrvelUsb::kSuccess;

namespace {

// Carries control, bulk and interrupt transfers between a caller's Handle and libusb, and answers
// simple questions from the information kept with the open device. A request finds its slot from
// the Handle, takes the slot lock or its own reference to the device, makes the library call and
// turns the signed result into a status code. Bulk traffic keeps time-outs and I/O failures apart
// through TransferResult, while control requests fold them into one failure code. SetTimeOut sets
// the per-slot limit that the bulk calls read; control requests bring their own.
constexpr int kBulkInEndpoint = 0x82;
constexpr int kBulkOutEndpoint = 0x01;
constexpr uint8_t kSingleReadEndpoint = 0x86;
// The length picks the time-out of a vendor request: 2000 bytes still get 2000 ms, 2001 bytes get
// 20000 ms.
constexpr uint32_t kShortRequestLimit = 2000;
constexpr int kShortRequestTimeOutMs = 2000;
constexpr int kLongRequestTimeOutMs = 20000;
// The length field of a USB control transfer has 16 bits, so 65535 is the largest length one
// request can carry.
constexpr uint32_t kControlLengthLimit = 0xFFFF;
constexpr int kFx2ResetTimeOutMs = 1000;

}  // namespace

// Linux libusb-0.1 reports errno values: a time-out is -ETIMEDOUT, an I/O error -EIO and a device
// that left the bus -ENODEV, which counts as an I/O failure so that the link check runs.
uint32_t CypressLibUsbDirect::TransferResult(int result, const char* traceName) const {
    // A result that is not negative is a byte count, so a transfer of 0 bytes also counts as a
    // success.
    if (result >= 0) {
        return kSuccess;
    }
    if (result == -ETIMEDOUT) {
        return OrvelUsb::kTimeOut;
    }
    if (result == -EIO || result == -ENODEV) {
        return OrvelUsb::kIoFailure;
    }
    // Other negative results, such as -EPIPE for a stalled endpoint, share the general failure
    // code, so the number survives only in the trace.
    OrvelUsb::Trace(OrvelLog::Severity::verbose, traceName,
                    "Unexpected LibUSB error: " + std::to_string(result));
    return kFailure;
}

// Holds the slot lock for the whole request, which can last up to 20 s for a long one. A time-out
// and a lost device both come back as kFailure, because the result does not pass through
// TransferResult.
uint32_t CypressLibUsbDirect::VendorRequest(int32_t handle, uint32_t length, uint32_t* /*value*/,
                                            uint8_t* data, const VendorRequestSetup& setup) {
    if (length > kControlLengthLimit || (data == nullptr && length > 0)) {
        return kFailure;
    }
    const auto lock = LockOpenSlotOfHandle(handle);
    if (!lock) {
        return kFailure;
    }
    const int timeOut =
        length > kShortRequestLimit ? kLongRequestTimeOutMs : kShortRequestTimeOutMs;
    const int result = mBinding->usb_control_msg(
        mSlots[lock->Slot()]->Handle(), setup.RequestTypeByte(), setup.request, setup.value,
        setup.index, reinterpret_cast<char*>(data), static_cast<int>(length), timeOut);
    return result < 0 ? kFailure : kSuccess;
}

// Takes no slot lock, which the atomic array allows. A bulk read already under way keeps the value
// it copied at its start.
uint32_t CypressLibUsbDirect::SetTimeOut(int32_t handle, uint32_t milliseconds) {
    const auto slot = SlotOfHandle(handle);
    if (!slot) {
        return kFailure;
    }
    // The library takes a signed int, so larger values are clamped: 4294967295 becomes 2147483647
    // instead of a negative time-out.
    mTimeOuts[*slot] = milliseconds > INT_MAX ? INT_MAX : static_cast<int32_t>(milliseconds);
    return kSuccess;
}

uint32_t CypressLibUsbDirect::BulkTransferIn(int32_t handle, uint8_t* buffer, uint32_t length,
                                             uint32_t* transferred, uint8_t endpoint) {
    // Cleared before the first check, so a caller sees 0 after every kind of failure and never an
    // old count.
    if (transferred != nullptr) {
        *transferred = 0;
    }
    if (length > INT_MAX || (buffer == nullptr && length > 0)) {
        return kFailure;
    }
    // Both are copied under the lock and used after it is released. The copied pointer keeps the
    // device open for the read even when the slot is emptied meanwhile.
    OpenDevicePointer device;
    int timeOut = 0;
    {
        const auto lock = LockSlotOfHandle(handle);
        if (!lock) {
            return kFailure;
        }
        device = mSlots[lock->Slot()];
        timeOut = mTimeOuts[lock->Slot()];
    }
    if (!device) {
        return kFailure;
    }
    char* const bytes = reinterpret_cast<char*>(buffer);
    int result = 0;
    if (length == 1) {
        // A one-byte read keeps the second byte, except on the end-of-exposure pipe.
        if (endpoint != kSingleReadEndpoint) {
            // The result of this first read is dropped, and the second read overwrites its byte.
            // Each read has the full time-out, so with 5000 ms the call can last about 10 s.
            mBinding->usb_interrupt_read(device->Handle(), endpoint, bytes, 1, timeOut);
        }
        result = mBinding->usb_interrupt_read(device->Handle(), endpoint, bytes, 1, timeOut);
    } else {
        // Reads of other lengths use the fixed bulk pipe; `endpoint` matters only for one-byte
        // reads.
        result = mBinding->usb_bulk_read(device->Handle(), kBulkInEndpoint, bytes,
                                         static_cast<int>(length), timeOut);
    }
    const uint32_t code = TransferResult(result, "BulkTransferIn");
    if (code == kSuccess && transferred != nullptr) {
        *transferred = static_cast<uint32_t>(result);
    }
    return code;
}

// Unlike the bulk read, the write keeps the slot lock until the library returns, so other calls
// that need this slot's lock wait up to the slot's time-out.
uint32_t CypressLibUsbDirect::BulkTransferOut(int32_t handle, const uint8_t* buffer,
                                              uint32_t length) {
    if (length > INT_MAX || (buffer == nullptr && length > 0)) {
        return kFailure;
    }
    const auto lock = LockOpenSlotOfHandle(handle);
    if (!lock) {
        return kFailure;
    }
    const int result = mBinding->usb_bulk_write(mSlots[lock->Slot()]->Handle(), kBulkOutEndpoint,
                                                reinterpret_cast<const char*>(buffer),
                                                static_cast<int>(length), mTimeOuts[lock->Slot()]);
    return TransferResult(result, "BulkTransferOut");
}

// The lock ends with the inner block, so building and writing the trace line does not hold up the
// slot.
uint32_t CypressLibUsbDirect::ClearHalt(int32_t handle, uint8_t endpoint) {
    int result = 0;
    {
        const auto lock = LockOpenSlotOfHandle(handle);
        if (!lock) {
            return kFailure;
        }
        result = mBinding->usb_clear_halt(mSlots[lock->Slot()]->Handle(), endpoint);
    }
    OrvelUsb::Trace(OrvelLog::Severity::verbose, "ClearHalt",
                    "Return code: " + std::to_string(result));
    return result < 0 ? kFailure : kSuccess;
}

// Sends `hold` as the single data byte of a vendor request to the device (request type 0x40). The
// byte is copied to a local because the library wants a pointer to char.
uint32_t CypressLibUsbDirect::ResetFX2(int32_t handle, uint8_t hold) {
    const auto lock = LockOpenSlotOfHandle(handle);
    if (!lock) {
        return kFailure;
    }
    char cpuControl = static_cast<char>(hold);
    const int result = mBinding->usb_control_msg(mSlots[lock->Slot()]->Handle(), 0x40, 0xA0, 0xE600,
                                                 0, &cpuControl, 1, kFx2ResetTimeOutMs);
    return result < 0 ? kFailure : kSuccess;
}

// Sets `pipesUsable` to 1 when the device has a bulk pipe in each direction and also answers a
// two-byte request. A device that fails these tests still gives kSuccess with 0; kFailure is kept
// for no open device or no configuration, and then `pipesUsable` is unchanged.
uint32_t CypressLibUsbDirect::GetPipeInfo(int32_t handle, int32_t& pipesUsable) {
    const OpenDevicePointer device = OpenDeviceOf(handle);
    if (!device || device->Info().configurationCount == 0) {
        return kFailure;
    }
    bool hasIn = false;
    bool hasOut = false;
    for (const OrvelUsb::TLibUsbEndpoint& endpoint : device->Info().endpoints) {
        // The low two bits of the attributes give the transfer type, 2 being bulk, and bit 7 of
        // the address gives the direction: 0x82 counts as in, 0x01 as out.
        if ((endpoint.attributes & 3) != 2) {
            continue;
        }
        ((endpoint.address & 0x80) != 0 ? hasIn : hasOut) = true;
    }
    VendorRequestSetup getStatus;
    getStatus.direction = 1;
    uint8_t status[2] = {};
    const uint32_t answered = VendorRequest(handle, sizeof status, nullptr, status, getStatus);
    pipesUsable = hasIn && hasOut && answered == kSuccess ? 1 : 0;
    return kSuccess;
}

// Reports the first endpoint in the list, whatever its type, and 0 when the list is empty.
uint32_t CypressLibUsbDirect::GetMaxPacketSize(int32_t handle, uint32_t& size) {
    const OpenDevicePointer device = OpenDeviceOf(handle);
    if (!device) {
        return kFailure;
    }
    const auto& endpoints = device->Info().endpoints;
    size = endpoints.empty() ? 0 : endpoints.front().maxPacketSize;
    return kSuccess;
}

// Answers from the information held with the open device, without a transfer on the bus.
uint32_t CypressLibUsbDirect::ProductID(int32_t handle, uint32_t& productId) {
    const OpenDevicePointer device = OpenDeviceOf(handle);
    if (!device) {
        return kFailure;
    }
    productId = device->Info().productId;
    return kSuccess;
}

uint32_t CypressLibUsbDirect::GetDeviceDetails(int32_t handle, uint16_t& vendorId,
                                               uint16_t& productId, uint16_t& release,
                                               uint16_t& usbVersion) {
    // This lock does not require an open device: an unknown handle fails, while a known slot
    // without a device succeeds and leaves the four outputs as they were.
    const auto lock = LockSlotOfHandle(handle);
    if (!lock) {
        return kFailure;
    }
    const OpenDevicePointer& device = mSlots[lock->Slot()];
    if (!device) {
        return kSuccess;
    }
    std::array<uint8_t, OrvelUsb::kDeviceDescriptorSize> descriptor{};
    const int read = mBinding->usb_get_descriptor(
        device->Handle(), USB_DT_DEVICE, 0, descriptor.data(), static_cast<int>(descriptor.size()));
    // The decoder gets the byte count or error in `read`; when it yields nothing, the outputs stay
    // unchanged and the call still succeeds.
    if (const auto details = OrvelUsb::DecodeDeviceDetails(descriptor, read)) {
        vendorId = details->vendorId;
        productId = details->productId;
        release = details->release;
        usbVersion = details->usbVersion;
    }
    return kSuccess;
}

// Resets the device under the slot lock, which keeps out the other locked requests but not a bulk
// read already running on its own reference.
uint32_t CypressLibUsbDirect::ReConnectUSB(int32_t handle) {
    const auto lock = LockOpenSlotOfHandle(handle);
    if (!lock) {
        return kFailure;
    }
    return mBinding->usb_reset(mSlots[lock->Slot()]->Handle()) < 0 ? kFailure : kSuccess;
}

// The Linux library has no version record of its own: it stands for libusb 0.1.12. Without a
// library the text is "0.0.0.0".
uint32_t CypressLibUsbDirect::GetDriverVersion(std::span<char> text) {
    const TLibUsbVersion* const version = mBinding->usb_get_version();
    const uint32_t packed =
        version == nullptr ? 0
                           : OrvelUsb::PackVersion(static_cast<uint32_t>(version->driver.major),
                                                   static_cast<uint32_t>(version->driver.minor),
                                                   static_cast<uint32_t>(version->driver.micro),
                                                   static_cast<uint32_t>(version->driver.nano));
    OrvelUsb::CopyVersionText(text, OrvelUsb::PackedVersionText(packed));
    return kSuccess;
}
