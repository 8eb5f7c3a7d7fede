// The USB camera device's transport: vendor requests on the persistent set-up record and of the
// caller's own, bulk transfers, the link check with the head's restore, and the small head
// operations made of a request or two.
#include <algorithm>
#include <climits>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "device/CypressCombo.h"
#include "device/DeviceUSB.h"
#include "device/DeviceUSBRequests.h"
#include "device/DeviceUSBTrace.h"
#include "device/USBCameraEnumerator.h"
#include "device/UsbIds.h"
#include "device/UsbResultCodes.h"
#include "util/Clock.h"

using OrvelUsb::HexField;
using OrvelUsb::TraceVerbose;
using OrvelUtility::TAutoOrvelCriticalSection;

namespace {

constexpr uint32_t kBulkTimeOutAllowanceMs = 5000;
constexpr uint32_t kLostLinkWaitMs = 1000;
constexpr uint32_t kHeadMemoryBytes = 0x80000;
constexpr uint32_t kHeadMemoryBlockBytes = 512;
constexpr uint32_t kPatternFileLimit = 65536;
constexpr uint32_t kFrontEndBlockBytes = 48;
constexpr uint32_t kBadDataPointer = 20066;

std::string CountText(const uint32_t* count) {
    return count != nullptr ? std::to_string(*count) : std::string("(null)");
}

uint32_t SaturatingAdd(uint32_t first, uint32_t second) {
    return first > UINT32_MAX - second ? UINT32_MAX : first + second;
}

int32_t SignedByte(uint8_t byte) {
    return static_cast<int8_t>(byte);
}

}  // namespace

void DeviceUSB::PrepareRequest(uint8_t direction, uint8_t request) {
    mRequest.direction = direction;
    mRequest.requestType = OrvelUsb::kRequestTypeVendor;
    mRequest.recipient = OrvelUsb::kRecipientDevice;
    mRequest.request = request;
}

void DeviceUSB::PrepareRequest(uint8_t direction, uint8_t request, uint16_t value, uint16_t index) {
    PrepareRequest(direction, request);
    mRequest.value = value;
    mRequest.index = index;
}

void DeviceUSB::LogRequest(const VendorRequestSetup& setup, uint32_t length,
                           const uint32_t* transferred, const uint8_t* data, uint32_t result) {
    TVendorRequestRecord record;
    record.cameraIndex = CameraIndex();
    record.request = setup.request;
    record.value = setup.value;
    record.index = setup.index;
    record.length = length;
    record.direction = setup.direction;
    record.transferred = transferred;
    record.data = data;
    record.result = result;
    mHeadController.LogVendorRequest(record);
}

// A lost link makes the request fail without traffic: reporting it as sent would hand stale
// buffers to the caller as the camera's answer.
bool DeviceUSB::VendorRequest(uint16_t length, uint32_t* transferred, uint8_t* data) {
    if (mHeadController.IsDemoMode()) {
        return true;
    }
    if (mLinkLost) {
        return false;
    }
    TraceVerbose("VendorRequest", [&] {
        return "Vendor request: " + std::to_string(mUsbHandle) + ", " + std::to_string(length) +
               ", " + HexField(mRequest.request) + ", " + HexField(mRequest.value) + ", " +
               HexField(mRequest.index) + ", " + HexField(mRequest.direction);
    });
    const uint32_t status =
        CypressCombo::GetInstance().VendorRequest(mUsbHandle, length, transferred, data, mRequest);
    TraceVerbose("VendorRequest", [&] {
        return "Return: " + CountText(transferred) + ", " + std::to_string(status);
    });
    LogRequest(mRequest, length, transferred, data, status);
    return status == kSuccess;
}

uint32_t DeviceUSB::OrvelVendorRequest(uint8_t request, uint16_t value, uint16_t index,
                                       uint32_t length, uint8_t direction, uint8_t* data) {
    VendorRequestSetup setup;
    setup.direction = direction;
    setup.requestType = OrvelUsb::kRequestTypeVendor;
    setup.recipient = OrvelUsb::kRecipientDevice;
    setup.request = request;
    setup.value = value;
    setup.index = index;
    TraceVerbose("OrvelVendorRequest", [&] {
        return "Vendor request: " + std::to_string(mUsbHandle) + ", " + HexField(request) + ", " +
               HexField(value) + ", " + HexField(index) + ", " + HexField(direction);
    });
    uint32_t transferred = 0;
    const uint32_t result =
        CypressCombo::GetInstance().VendorRequest(mUsbHandle, length, &transferred, data, setup);
    TraceVerbose("OrvelVendorRequest", [&] { return "Return: " + std::to_string(result); });
    LogRequest(setup, length, &transferred, data, result);
    return result;
}

bool DeviceUSB::BulkTransferIn(uint8_t* buffer, uint32_t length, uint32_t& transferred,
                               uint8_t endpoint) {
    transferred = 0;
    if (mLinkLost) {
        SleepMilliseconds(kLostLinkWaitMs);
        return false;
    }
    CypressCombo& facade = CypressCombo::GetInstance();
    const uint32_t timeOut = SaturatingAdd(mAcquisitionWordC.load(), kBulkTimeOutAllowanceMs);
    TraceVerbose("BulkTransferIn", [&] {
        return "Setting bulk-in timeout: " + std::to_string(mUsbHandle) + ", " +
               std::to_string(timeOut);
    });
    facade.SetTimeOut(mUsbHandle, timeOut);
    TraceVerbose("BulkTransferIn", [&] {
        return "BulkTransferIn: " + std::to_string(mUsbHandle) + ", " + std::to_string(length) +
               ", " + std::to_string(transferred) + ", " + HexField(endpoint) + ", " +
               std::to_string(timeOut);
    });
    const uint32_t result =
        facade.BulkTransferIn(mUsbHandle, buffer, length, &transferred, endpoint);
    TraceVerbose("BulkTransferIn", [&] {
        char address[24];
        std::snprintf(address, sizeof address, "%p", static_cast<void*>(buffer));
        return "Return: " + std::to_string(transferred) + ", " + address + ", " +
               std::to_string(result);
    });
    if (result == OrvelUsb::kIoFailure) {
        HasSsResetOccurred();
    }
    return result == kSuccess;
}

// While the link is lost nothing can reach the camera, so the write fails after the wait.
bool DeviceUSB::BulkTransferOut(const uint8_t* buffer, uint32_t length) {
    if (mLinkLost) {
        SleepMilliseconds(kLostLinkWaitMs);
        return false;
    }
    CypressCombo& facade = CypressCombo::GetInstance();
    const uint32_t timeOut = SaturatingAdd(mAcquisitionWordC.load(), kBulkTimeOutAllowanceMs);
    TraceVerbose("BulkTransferOut", [&] {
        return "Setting bulk-out timeout: " + std::to_string(mUsbHandle) + ":" +
               std::to_string(timeOut);
    });
    facade.SetTimeOut(mUsbHandle, timeOut);
    TraceVerbose("BulkTransferOut", [&] {
        return "BulkTransferOut: " + std::to_string(mUsbHandle) + ", " + std::to_string(length) +
               ", " + std::to_string(timeOut);
    });
    const uint32_t result = facade.BulkTransferOut(mUsbHandle, buffer, length);
    TraceVerbose("BulkTransferOut", [&] { return "Return: " + std::to_string(result); });
    if (result == OrvelUsb::kIoFailure) {
        HasSsResetOccurred();
    }
    return result == kSuccess;
}

bool DeviceUSB::BulkReadChunked(uint32_t timeoutMs, uint8_t* buffer, uint32_t length,
                                uint32_t& transferred, uint8_t endpoint) {
    return ReadFrameData(timeoutMs, buffer, length, transferred, endpoint) == kSuccess;
}

// Each piece lands right after the bytes that arrived before it; a short piece ends the transfer,
// as a short packet ends a USB bulk transfer, so the buffer never holds a gap.
uint32_t DeviceUSB::ReadFrameData(uint32_t timeoutMs, uint8_t* buffer, uint32_t length,
                                  uint32_t& transferred, uint8_t endpoint) {
    CypressCombo& facade = CypressCombo::GetInstance();
    facade.SetTimeOut(mUsbHandle, timeoutMs);
    transferred = 0;
    const uint32_t pieceLimit =
        mMaxBulkReadSize < 0 ? UINT32_MAX : static_cast<uint32_t>(mMaxBulkReadSize);
    uint32_t result = kSuccess;
    uint32_t remaining = length;
    while (remaining > 0) {
        const uint32_t piece = std::min(remaining, pieceLimit);
        uint32_t got = 0;
        result = facade.BulkTransferIn(mUsbHandle, buffer + transferred, piece, &got, endpoint);
        got = std::min(got, piece);
        transferred += got;
        remaining -= got;
        if (result != kSuccess || got < piece) {
            break;
        }
    }
    return result;
}

// The firmware load after a returned link talks to the camera and so takes `mLock`; it runs after
// `mLinkLock` is left, so that a thread holding `mLock` whose transfer starts a check cannot wait
// on it. Checks that come while the restore runs leave the link state alone.
bool DeviceUSB::HasSsResetOccurred() {
    bool justLost = false;
    {
        TAutoOrvelCriticalSection guard(&mLinkLock);
        if (mRestoringLink) {
            return false;
        }
        uint16_t vendorId = 0;
        uint16_t productId = 0;
        uint16_t release = 0;
        uint16_t usbVersion = 0;
        GetDeviceDetails(vendorId, productId, release, usbVersion);
        if (vendorId == OrvelUsb::kCameraVendorId) {
            if (!mLinkLost) {
                return false;
            }
            TraceVerbose("HasSsResetOccurred",
                         [] { return std::string("Communications Regained"); });
            mLinkLost = false;
            mRestoringLink = true;
        } else if (mLinkLost) {
            CypressCombo::GetInstance().RefreshUSB(mUsbHandle);
            return false;
        } else {
            TraceVerbose("HasSsResetOccurred", [] { return std::string("Communications Lost"); });
            TakeBackPollWake();
            mLinkLost = true;
            justLost = true;
        }
    }
    if (justLost) {
        SignalCommsLost();
        return true;
    }
    RestoreAfterLinkReturn();
    return false;
}

void DeviceUSB::SignalCommsLost() {
    if (const OrvelUtility::TWaitHandle event = Notify().commsLostEvent) {
        event->Set();
    }
}

// The camera comes back with its firmware reloaded, which nothing but this device uses. Its head
// data and head settings are only flagged as stale: the head controller sets them up again in a
// call that owns the camera's slot, as other calls read them without a lock, and this may be the
// link check's thread or a transfer of any call, of any camera.
void DeviceUSB::RestoreAfterLinkReturn() {
    mHeadController.LoadFirmware();
    mHeadController.MarkLinkReturned();
    mPollWakeEvent->Set();
    SignalCommsLost();
    TAutoOrvelCriticalSection guard(&mLinkLock);
    mRestoringLink = false;
}

uint32_t DeviceUSB::ResetFX2(uint8_t hold) {
    TraceVerbose("ResetFX2", [&] {
        return "Resetting FX2: " + std::to_string(mUsbHandle) + ", " + std::to_string(hold);
    });
    return CypressCombo::GetInstance().ResetFX2(mUsbHandle, hold);
}

uint32_t DeviceUSB::GetProductID(int32_t& productId) {
    productId = static_cast<int32_t>(Notify().productId);
    return kSuccess;
}

uint32_t DeviceUSB::GetDriverVersion(std::span<char> text) {
    const uint32_t result = CypressCombo::GetInstance().GetDriverVersion(text);
    TraceVerbose("GetDriverVersion", [&] {
        const auto end = std::find(text.begin(), text.end(), '\0');
        return "Driver version: " + std::string(text.begin(), end);
    });
    return result;
}

bool DeviceUSB::IsDeprecatedUSBDriver() {
    int32_t tooOld = 0;
    CypressCombo::GetInstance().IsDriverTooOld(tooOld);
    TraceVerbose("IsDeprecatedUSBDriver", [&] {
        return std::string("Driver deprecated: ") + (tooOld == 1 ? "true" : "false");
    });
    return tooOld == 1;
}

uint32_t DeviceUSB::GetNumberUSBdevices(uint32_t& count) {
    count = TUSBCameraEnumerator::GetInstance().GetNumberOfCameras();
    TraceVerbose("GetNumberUSBdevices",
                 [&] { return "Number of USB devices: " + std::to_string(count); });
    return kSuccess;
}

bool DeviceUSB::GetPipes() {
    int32_t pipesUsable = 0;
    const uint32_t result = CypressCombo::GetInstance().GetPipeInfo(mUsbHandle, pipesUsable);
    TraceVerbose("GetPipes", [&] {
        return "Pipes okay: " + std::to_string(mUsbHandle) + ", " +
               (pipesUsable > 0 ? "true" : "false") + ", " + std::to_string(result);
    });
    return result == kSuccess && pipesUsable > 0;
}

uint32_t DeviceUSB::ReadHeadStatus(int32_t& status) {
    TAutoOrvelCriticalSection guard(&mLock);
    PrepareRequest(OrvelUsb::kDirectionIn, OrvelUsb::Request::kStpbwCnt);
    uint8_t reply = 0;
    uint32_t transferred = 0;
    if (!VendorRequest(1, &transferred, &reply)) {
        status = 0;
        return kSmallOperationFailed;
    }
    status = SignedByte(reply);
    return kSuccess;
}

uint32_t DeviceUSB::ReadHeadVersions(int32_t& first, int32_t& second, int32_t& third) {
    TAutoOrvelCriticalSection guard(&mLock);
    PrepareRequest(OrvelUsb::kDirectionIn, OrvelUsb::Request::kGetRev, 0, 0);
    std::array<uint8_t, OrvelUsb::kGetRevLength> reply{};
    uint32_t transferred = 0;
    if (!VendorRequest(reply.size(), &transferred, reply.data())) {
        first = second = third = 0;
        return kSmallOperationFailed;
    }
    first = SignedByte(reply[0]);
    second = SignedByte(reply[1]);
    third = SignedByte(reply[2]);
    return kSuccess;
}

uint32_t DeviceUSB::EnableHeadInterrupt(uint32_t value) {
    TAutoOrvelCriticalSection guard(&mLock);
    PrepareRequest(OrvelUsb::kDirectionOut, OrvelUsb::Request::kEnIrq, 0, 0);
    uint8_t enable = static_cast<uint8_t>(value & 0xFF);
    uint32_t transferred = 0;
    return VendorRequest(1, &transferred, &enable) ? kSuccess : kSmallOperationFailed;
}

// Release 1 is a controller without the camera firmware: it has no external bus to ask about.
uint32_t DeviceUSB::GetFeatureSupport(uint32_t& value) {
    uint16_t vendorId = 0;
    uint16_t productId = 0;
    uint16_t release = 0;
    uint16_t usbVersion = 0;
    GetDeviceDetails(vendorId, productId, release, usbVersion);
    if (release == 1) {
        value = 0;
        return kSuccess;
    }
    TAutoOrvelCriticalSection guard(&mLock);
    PrepareRequest(OrvelUsb::kDirectionIn, OrvelUsb::Request::kGetRev, 0, 0);
    std::array<uint8_t, OrvelUsb::kGetRevLength> reply{};
    uint32_t transferred = 0;
    if (!VendorRequest(reply.size(), &transferred, reply.data())) {
        value = 0;
        return kSmallOperationFailed;
    }
    value = static_cast<uint32_t>(SignedByte(reply[OrvelUsb::kGetRevExternalBusByte]));
    return kSuccess;
}

// One 512-byte block of head memory: QUELL_STAT names it, a bulk read brings it.
bool DeviceUSB::ReadHeadMemoryBlock(uint16_t block, std::span<uint8_t> destination) {
    TAutoOrvelCriticalSection guard(&mLock);
    PrepareRequest(OrvelUsb::kDirectionOut, OrvelUsb::Request::kQuellStat, 0, block);
    uint32_t transferred = 0;
    if (!VendorRequest(0, &transferred, nullptr)) {
        return false;
    }
    std::array<uint8_t, kHeadMemoryBlockBytes> bytes{};
    uint32_t received = 0;
    if (!BulkTransferIn(bytes.data(), bytes.size(), received, OrvelUsb::kStatusEndpoint) ||
        received != bytes.size()) {
        return false;
    }
    std::copy(bytes.begin(), bytes.end(), destination.begin());
    return true;
}

// A block that cannot be read makes the memory unverified: its bytes are unknown, so they cannot
// count as equal. The part of the image a short file does not fill is compared as zeros.
uint32_t DeviceUSB::VerifyHeadMemory(const char* filePath) {
    if (filePath == nullptr) {
        return kSmallOperationFailed;
    }
    std::ifstream file(filePath, std::ios::binary);
    if (!file) {
        return kSmallOperationFailed;
    }
    std::vector<uint8_t> fileImage(kHeadMemoryBytes, 0);
    file.read(reinterpret_cast<char*>(fileImage.data()), kHeadMemoryBytes);
    file.close();

    std::vector<uint8_t> headImage(kHeadMemoryBytes, 0);
    bool everyBlockRead = true;
    for (uint32_t block = 0; block < kHeadMemoryBytes / kHeadMemoryBlockBytes; ++block) {
        const std::span<uint8_t> destination(headImage.data() + block * kHeadMemoryBlockBytes,
                                             kHeadMemoryBlockBytes);
        if (!ReadHeadMemoryBlock(static_cast<uint16_t>(2 * block), destination)) {
            everyBlockRead = false;
        }
    }
    return everyBlockRead && fileImage == headImage ? kSuccess : kSmallOperationFailed;
}

// The data must fit the device's block buffer; a longer block is refused before anything is sent.
uint32_t DeviceUSB::LoadPatternData(const uint8_t* dataOrFileName, uint32_t length) {
    if (length > kBlockBufferSize) {
        return kLengthInvalid;
    }
    if (dataOrFileName == nullptr) {
        return kBadDataPointer;
    }
    uint32_t count = length;
    if (length == 0) {
        std::ifstream file(reinterpret_cast<const char*>(dataOrFileName), std::ios::binary);
        if (!file) {
            return kSmallOperationFailed;
        }
        file.read(reinterpret_cast<char*>(mBlockBuffer.data()), kPatternFileLimit);
        count = static_cast<uint32_t>(file.gcount());
    } else {
        std::copy_n(dataOrFileName, length, mBlockBuffer.begin());
    }
    if (count < kBlockBufferSize) {
        mBlockBuffer[count] = 0;
    }
    uint32_t offset = 0;
    while (count > 0) {
        // The head takes the write after the address reset as sequencer data: no other thread's
        // head access may come between them.
        TAutoOrvelCriticalSection guard(&mLock);
        I2CWrite(OrvelUsb::kFrontEndDevice, OrvelUsb::kFrontEndSequencerAddress, 0);
        const uint32_t chunk = std::min(count, kFrontEndBlockBytes);
        PrepareRequest(OrvelUsb::kDirectionOut, OrvelUsb::Request::kRwI2C, 0,
                       OrvelUsb::kFrontEndDevice);
        uint32_t transferred = 0;
        if (!VendorRequest(static_cast<uint16_t>(chunk), &transferred,
                           mBlockBuffer.data() + offset)) {
            return kSmallOperationFailed;
        }
        offset += chunk;
        count -= chunk;
    }
    return kSuccess;
}

uint32_t DeviceUSB::ReadHeadBlock(uint32_t length, uint8_t* destination) {
    if (length == 0) {
        return kSuccess;
    }
    if (destination == nullptr) {
        return kBadDataPointer;
    }
    destination[0] = 0;
    FrameCounterResetHigh();
    FrameCounterResetLow();
    uint32_t offset = 0;
    while (length > 0) {
        // As for a load: the read after the address reset must be the one the head answers.
        TAutoOrvelCriticalSection guard(&mLock);
        I2CWrite(OrvelUsb::kFrontEndDevice, OrvelUsb::kFrontEndSequencerAddress, 0);
        const uint32_t chunk = std::min(length, kFrontEndBlockBytes);
        PrepareRequest(OrvelUsb::kDirectionIn, OrvelUsb::Request::kRwI2C);
        mRequest.value = 0;
        uint32_t transferred = 0;
        if (!VendorRequest(static_cast<uint16_t>(chunk), &transferred, mBlockBuffer.data())) {
            return kSmallOperationFailed;
        }
        std::copy_n(mBlockBuffer.begin(), chunk, destination + offset);
        offset += chunk;
        length -= chunk;
    }
    return kSuccess;
}
