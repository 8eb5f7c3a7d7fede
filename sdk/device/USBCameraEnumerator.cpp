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

bool IsCamera(const TAttachedUSBDevice& device) {
    return device.mProductId && IsSupportedUSBCameraProductId(*device.mProductId);
}

}  // namespace

std::vector<TAttachedUSBDevice> TUSBCameraEnumerator::ListDevices() const {
    std::shared_ptr<const IUSBDeviceSource> source;
    {
        std::lock_guard lock(mSourceMutex);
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

int32_t TUSBCameraEnumerator::GetPortNumber(int32_t n) const {
    // One enumeration for both the bound and the look-up, so they agree on the same devices.
    const std::vector<TAttachedUSBDevice> devices = ListDevices();
    const auto cameras = static_cast<std::size_t>(std::ranges::count_if(devices, IsCamera));
    if (n < 0 || static_cast<std::size_t>(n) >= cameras) {
        return -1;
    }
    return devices[static_cast<std::size_t>(n)].mPortNumber;
}

int32_t TUSBCameraEnumerator::FindPortNumber(int32_t port) const {
    const std::vector<TAttachedUSBDevice> devices = ListDevices();
    const auto cameras = static_cast<std::size_t>(std::ranges::count_if(devices, IsCamera));
    for (std::size_t n = 0; n < cameras; ++n) {
        if (devices[n].mPortNumber == port) {
            return static_cast<int32_t>(n);
        }
    }
    return -1;
}
