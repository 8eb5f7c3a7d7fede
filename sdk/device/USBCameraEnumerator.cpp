// USB cameras among the devices the USB back ends report, one fresh enumeration per question.
#include "device/USBCameraEnumerator.h"

#include <algorithm>
#include <utility>

namespace {

// Made during static initialisation, before the first SDK call.
[[maybe_unused]] const TUSBCameraEnumerator& gStartUpEnumerator =
    TUSBCameraEnumerator::GetInstance();

}  // namespace

TUSBCameraEnumerator& TUSBCameraEnumerator::GetInstance() {
    static TUSBCameraEnumerator instance(CreateDefaultUSBDeviceSource());
    return instance;
}

TUSBCameraEnumerator::TUSBCameraEnumerator(std::shared_ptr<const IUSBDeviceSource> source)
    : mSource(std::move(source)) {}

void TUSBCameraEnumerator::SetDeviceSource(std::shared_ptr<const IUSBDeviceSource> source) {
    std::lock_guard lock(mSourceMutex);
    mSource = std::move(source);
}

namespace {

// The test for a missing id must come first, and a missing id is not the same as id 0: 0 is in the
// supported list, while a device whose id could not be read is no camera.
bool IsCamera(const TAttachedUSBDevice& device) {
    return device.mProductId && IsSupportedUSBCameraProductId(*device.mProductId);
}

}  // namespace

std::vector<TAttachedUSBDevice> TUSBCameraEnumerator::ListDevices() const {
    std::shared_ptr<const IUSBDeviceSource> source;
    {
        std::lock_guard lock(mSourceMutex);
        // Only the pointer is taken under the lock. The listing runs without it, so a slow back
        // end does not hold up SetDeviceSource, and this copy keeps the old source alive if it is
        // replaced meanwhile.
        source = mSource;
    }
    if (!source) {
        return {};
    }
    return source->ListAttachedDevices();
}

uint32_t TUSBCameraEnumerator::GetNumberOfCameras() const {
    const std::vector<TAttachedUSBDevice> devices = ListDevices();
    return static_cast<uint32_t>(std::ranges::count_if(devices, IsCamera));
}

std::vector<TUSBCamera> TUSBCameraEnumerator::ListCameras() const {
    const std::vector<TAttachedUSBDevice> devices = ListDevices();
    std::vector<TUSBCamera> cameras;
    for (std::size_t position = 0; position < devices.size(); ++position) {
        const TAttachedUSBDevice& device = devices[position];
        if (IsCamera(device)) {
            // The position counts the skipped devices too: product ids 0x8613, 2 and 4 give two
            // cameras, at positions 0 and 2, because 2 is not a supported id.
            cameras.push_back({static_cast<uint32_t>(position), device.mKey, device.mPortNumber});
        }
    }
    return cameras;
}

bool TUSBCameraEnumerator::KeysStayWithCameras() const {
    std::shared_ptr<const IUSBDeviceSource> source;
    {
        std::lock_guard lock(mSourceMutex);
        source = mSource;
    }
    // Without a source the answer is false.
    return source && source->KeysStayWithDevices();
}
