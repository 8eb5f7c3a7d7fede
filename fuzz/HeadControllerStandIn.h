// A head controller with no hardware behind it, for the targets that hand the head record outside
// bytes: its structure EEPROM holds the input's image on the medium the input names, the camera's
// INI file is the path given, and every other transfer succeeds without effect. Reads past the
// image give erased bytes (0xFF), as a blank EEPROM does.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "head/HeadController.h"

namespace OrvelFuzz {

class HeadControllerStandIn final : public IHeadController {
public:
    // Where the head keeps its structure: one burst over USB, one I2C device a page (80 + page)
    // or one device with two-byte addresses (81).
    enum class Medium : uint8_t { Usb, Device80Pages, Device81Wide };

    static constexpr uint8_t kErased = 0xFF;
    static constexpr std::size_t kPageBytes = 256;

    HeadControllerStandIn(int32_t productId, Medium medium, std::span<const uint8_t> image,
                          std::string iniPath, bool demoMode)
        : mProductId(productId),
          mMedium(medium),
          mImage(image.begin(), image.end()),
          mIniPath(std::move(iniPath)),
          mbDemoMode(demoMode) {}

    uint32_t GetProductID(int32_t& productId) override {
        productId = mProductId;
        return kSuccess;
    }
    bool IsUSB() const override { return mMedium == Medium::Usb; }
    bool IsDemoMode() const override { return mbDemoMode; }
    const char* GetIniPath() const override { return mIniPath.c_str(); }

    uint32_t I2CRead(uint8_t device, uint8_t reg, uint8_t& value) override {
        value = 0;
        if (device == kFrontEndDevice) {
            return kSuccess;
        }
        if (!HoldsStructure(device)) {
            return kI2CFailure;
        }
        mAddress = PageBase(device) + reg;
        value = ByteAt(mAddress++);
        return kSuccess;
    }
    uint32_t I2CBlockWrite(uint8_t device, std::span<const uint8_t> bytes) override {
        if (mMedium == Medium::Device81Wide && device == kWideDevice && bytes.size() >= 2) {
            mAddress = std::size_t{bytes[0]} << 8 | bytes[1];
        }
        return kSuccess;
    }
    uint32_t I2CBurstRead(uint8_t device, std::span<uint8_t> bytes) override {
        if (mMedium == Medium::Usb) {
            mAddress = 0;
        } else if (!HoldsStructure(device)) {
            std::fill(bytes.begin(), bytes.end(), uint8_t{0});
            return kI2CFailure;
        }
        for (uint8_t& byte : bytes) {
            byte = ByteAt(mAddress++);
        }
        return kSuccess;
    }
    uint32_t OrvelVendorRequest(uint8_t, uint16_t, uint16_t, int32_t,
                                std::span<uint8_t> buffer) override {
        std::fill(buffer.begin(), buffer.end(), uint8_t{0});
        return kSuccess;
    }
    void BusyWait(float) override {}
    uint32_t SetProtectedAccess(int32_t) override { return kSuccess; }
    uint32_t ResetReadoutCapabilityProbe() override { return kSuccess; }
    uint32_t SetHeadSetting(int32_t, int32_t) override { return kSuccess; }

private:
    static constexpr uint8_t kPageDevice = 80;
    static constexpr uint8_t kPageDevices = 8;
    static constexpr uint8_t kWideDevice = 81;

    bool HoldsStructure(uint8_t device) const {
        switch (mMedium) {
            case Medium::Device80Pages:
                return device >= kPageDevice && device < kPageDevice + kPageDevices;
            case Medium::Device81Wide:
                return device == kWideDevice;
            case Medium::Usb:
                break;
        }
        return false;
    }
    std::size_t PageBase(uint8_t device) const {
        return mMedium == Medium::Device80Pages ? (device - kPageDevice) * kPageBytes : 0;
    }
    uint8_t ByteAt(std::size_t address) const {
        return address < mImage.size() ? mImage[address] : kErased;
    }

    const int32_t mProductId;
    const Medium mMedium;
    const std::vector<uint8_t> mImage;
    const std::string mIniPath;
    const bool mbDemoMode;
    std::size_t mAddress = 0;
};

}  // namespace OrvelFuzz
