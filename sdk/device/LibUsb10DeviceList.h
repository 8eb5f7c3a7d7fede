// libusb-1.0's list of the attached devices, taken at construction and freed (with the references
// it holds) at destruction.
#pragma once

#include <libusb-1.0/libusb.h>

#include <span>

#include "device/LibUsb10IF.h"

namespace OrvelUsb {

class TLibUsb10DeviceList {
public:
    explicit TLibUsb10DeviceList(TLibUsb10IF& binding) : mBinding(binding) {
        const ssize_t count = mBinding.libusb_get_device_list(nullptr, &mList);
        if (count > 0 && mList != nullptr) {
            mDevices = std::span<libusb_device*>(mList, static_cast<size_t>(count));
        }
    }
    ~TLibUsb10DeviceList() {
        if (mList != nullptr) {
            mBinding.libusb_free_device_list(mList, 1);
        }
    }
    TLibUsb10DeviceList(const TLibUsb10DeviceList&) = delete;
    TLibUsb10DeviceList& operator=(const TLibUsb10DeviceList&) = delete;

    // Empty when the library gave no list.
    std::span<libusb_device* const> Devices() const { return mDevices; }

private:
    TLibUsb10IF& mBinding;
    libusb_device** mList = nullptr;
    std::span<libusb_device*> mDevices;
};

}  // namespace OrvelUsb
