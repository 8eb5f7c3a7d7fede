// The USB firmware download of a camera's controller: whether it is needed, which file, the
// download by the device, and the wait until the camera is back on the bus with its endpoints.
// Also the head controller's thin forwarders to the USB operations of its device.
#include <algorithm>
#include <array>
#include <cstdio>
#include <string_view>

#include "device/Device.h"
#include "head/Micro.h"
#include "util/Clock.h"
#include "util/Log.h"
#include "util/SystemSettings.h"
#include "util/VRLog.h"

namespace {

// An id that is not listed, including the unread value below, counts as needing no firmware, so
// LoadFirmware then downloads only when the debug setting is on.
constexpr std::array kProductsWithFirmware{1,  3,  4,  5,  6,  7,  8,  9, 12,
                                           13, 14, 15, 17, 18, 21, 22, 26};
constexpr int32_t kProductIdUnread = -999;
constexpr int32_t kFirmwareDownloaded = 0;
// Characters without the terminator; LoadFirmware adds one to the buffer size for it.
constexpr std::size_t kFirmwareNameCapacity = 63;
constexpr const char* kImageFirmware = "OrvelCam.img";
constexpr const char* kHexFirmware = "OrvelCam.hex";
// Index of the last check, counted from 0: at most 501 checks with 500 pauses of 50 ms between
// them, so about 25 seconds plus the time the device calls take.
constexpr int32_t kLastPipeCheck = 500;
constexpr uint32_t kPipeCheckPeriodMs = 50;

// Passing a null pointer to a %s conversion is undefined, so log parameters go through here.
const char* TextOrNull(const char* text) {
    return text != nullptr ? text : "NULL";
}

}  // namespace

// Returns true only if usable firmware is already running or the pipes came up after a download. A
// product that needs no firmware gives false too, unless debug is on, so false does not by itself
// mean that a download failed.
bool Micro::LoadFirmware() {
    const bool debug = TSystemSettings(maIniPath.data()).IsDebug();
    bool loaded = false;
    if (DoesUSBCameraRequireFirmware() || debug) {
        uint16_t vendorId = 0;
        uint16_t productId = 0;
        uint16_t release = 0;
        uint16_t fourth = 0;
        GetDeviceDetails(vendorId, productId, release, fourth);
        // The stored id is signed and the release unsigned. Without the cast a release of 0x9000,
        // stored as -28672, would never compare equal.
        const bool sameAsLoaded = release == static_cast<uint16_t>(miLoadedFirmwareId);
        // A release that only matches the remembered one counts as running when the pipes exist as
        // well; otherwise the file is downloaded again.
        if (IsFirmwareReleaseRunning(release) || (sameAsLoaded && HasUSBPipes())) {
            loaded = true;
        } else {
            if (OrvelLog::Record record{OrvelLog::Severity::debug, "LoadFirmware", __LINE__}) {
                record << "Loading USB Firmware...";
            }
            std::array<char, kFirmwareNameCapacity + 1> name{};
            GetFirmwareFileName(productId, name.data(), name.size());
            std::array<char, kIniPathSize> directory{};
            GetFirmwareDirectory(directory.data(), directory.size());
            if (USBLoadFile(name.data(), directory.data()) == kFirmwareDownloaded) {
                // The download alone is not enough: if no pipes appear before the wait ends, the
                // result stays false.
                loaded = WaitForUSBPipes();
                // The release is read again only after the wait, when the device has been
                // refreshed. It is remembered even if the pipes never appeared, and a later call
                // compares against it.
                if (!sameAsLoaded) {
                    uint16_t newRelease = 0;
                    GetDeviceDetails(vendorId, productId, newRelease, fourth);
                    miLoadedFirmwareId = static_cast<int16_t>(newRelease);
                }
            }
        }
    }
    // The flag is only set here, never cleared, so a later call that returns false leaves it
    // standing. InitialiseFrontEnd does nothing until it is set.
    if (loaded) {
        mbFirmwareLoaded = true;
    }
    if (OrvelLog::Record record{OrvelLog::Severity::debug, "LoadFirmware", __LINE__}) {
        record.Printf("Result: bRet[ %s ]", loaded ? "true" : "false");
    }
    return loaded;
}

bool Micro::DoesUSBCameraRequireFirmware() {
    int32_t productId = kProductIdUnread;
    GetProductID(productId);
    if (OrvelLog::Record record{OrvelLog::Severity::debug, "DoesUSBCameraRequireFirmware",
                                __LINE__}) {
        record.Printf("ProductId[ %d ]", productId);
    }
    return std::find(kProductsWithFirmware.begin(), kProductsWithFirmware.end(), productId) !=
           kProductsWithFirmware.end();
}

int32_t Micro::USBLoadFile(const char* fileName, const char* alternatePath) {
    if (OrvelLog::Record record{OrvelLog::Severity::debug, "USBLoadFile", __LINE__}) {
        record.Printf("Params: filename[ %s ] AlternatePath[ %s ]", TextOrNull(fileName),
                      TextOrNull(alternatePath));
    }
    // Without a device the result is -1, which LoadFirmware takes as a failure because only 0
    // means downloaded.
    const int32_t result = mp_device ? mp_device->LoadFile(fileName, alternatePath) : -1;
    if (OrvelLog::Record record{OrvelLog::Severity::debug, "USBLoadFile", __LINE__}) {
        record.Printf("Result: i_ret[ %d ]", result);
    }
    return result;
}

void Micro::GetFirmwareFileName(int32_t productId, char* text, std::size_t capacity) {
    if (text == nullptr || capacity == 0) {
        return;
    }
    // The range is checked before the cast, since an id such as 65537 would otherwise wrap to 1
    // and be looked up as another product. Without a device the hex file is chosen.
    const bool image = mp_device && productId >= 0 && productId <= 0xFFFF &&
                       mp_device->IsFX3Product(static_cast<uint16_t>(productId));
    std::snprintf(text, capacity, "%s", image ? kImageFirmware : kHexFirmware);
}

void Micro::GetFirmwareDirectory(char* text, std::size_t capacity) const {
    if (text == nullptr || capacity == 0) {
        return;
    }
    const std::string_view path(maIniPath.data());
    // Either kind of slash ends the folder. The separator is kept, so "/a/b/x.ini" gives "/a/b/",
    // and a path without one gives an empty text.
    const std::size_t separator = path.find_last_of("/\\");
    const std::string_view folder =
        separator == std::string_view::npos ? std::string_view() : path.substr(0, separator + 1);
    std::snprintf(text, capacity, "%.*s", static_cast<int>(folder.size()), folder.data());
}

// Without a device the four references keep the caller's values, which is why LoadFirmware sets
// them to zero first.
uint32_t Micro::GetDeviceDetails(uint16_t& vendorId, uint16_t& productId, uint16_t& release,
                                 uint16_t& fourth) {
    return mp_device ? mp_device->GetDeviceDetails(vendorId, productId, release, fourth)
                     : kNotReachable;
}

bool Micro::HasUSBPipes() {
    return mp_device && mp_device->GetPipes();
}

void Micro::RefreshDevice() {
    if (mp_device) {
        mp_device->Refresh();
    }
}

// Each round refreshes the device before asking for pipes. The last check returns its answer at
// once, without another pause.
bool Micro::WaitForUSBPipes() {
    for (int32_t check = 0;; ++check) {
        RefreshDevice();
        const bool pipes = HasUSBPipes();
        if (pipes || check == kLastPipeCheck) {
            return pipes;
        }
        SleepMilliseconds(kPipeCheckPeriodMs);
    }
}

uint32_t Micro::GetMaxPacketSize() {
    return mp_device ? mp_device->GetMaxPacketSize() : 0;
}

// The span's size is the transfer length in both directions, so a caller reading data must pass a
// buffer of exactly the length it wants.
uint32_t Micro::OrvelVendorRequest(uint8_t request, uint16_t value, uint16_t index,
                                   int32_t direction, std::span<uint8_t> buffer) {
    if (!mp_device) {
        return kNotReachable;
    }
    return mp_device->OrvelVendorRequest(request, value, index,
                                         static_cast<uint32_t>(buffer.size()),
                                         static_cast<uint8_t>(direction), buffer.data());
}

void Micro::LogVendorRequest(const TVendorRequestRecord& record) {
    if (!mp_vrLog) {
        return;
    }
    mp_vrLog->LogVendorRequest(static_cast<int>(record.cameraIndex), record.request, record.value,
                               record.index, static_cast<int>(record.length), record.direction,
                               record.data, static_cast<int>(record.result));
}
