// USB cameras among the devices the USB back ends report, one fresh enumeration per question.
#include "api/USBCameraEnumerator.h"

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

std::vector<TAttachedUSBDevice> TUSBCameraEnumerator::ListCameras() const {
    std::shared_ptr<const IUSBDeviceSource> source;
    {
        std::lock_guard lock(mSourceMutex);
        source = mSource;
    }
    if (!source) {
        return {};
    }
    std::vector<TAttachedUSBDevice> cameras = source->ListAttachedDevices();
    std::erase_if(cameras, [](const TAttachedUSBDevice& device) {
        return !device.mProductId || !IsSupportedUSBCameraProductId(*device.mProductId);
    });
    return cameras;
}

uint32_t TUSBCameraEnumerator::GetNumberOfCameras() const {
    return static_cast<uint32_t>(ListCameras().size());
}

int32_t TUSBCameraEnumerator::GetPortNumber(int32_t n) const {
    // One enumeration for both the bound and the look-up, so they agree on the same devices.
    const std::vector<TAttachedUSBDevice> cameras = ListCameras();
    if (n < 0 || static_cast<std::size_t>(n) >= cameras.size()) {
        return -1;
    }
    return cameras[static_cast<std::size_t>(n)].mPortNumber;
}
