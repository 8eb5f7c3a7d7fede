// What the head strategies that program the head's own processing (count conversion, noise
// filter) use of the current camera: the SDK's I2C burst write and the selection of the camera's
// external I2C bus. The API layer implements it over the current slot.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <span>

class ICameraI2CEntryPoints {
public:
    static constexpr uint32_t kSuccess = 20002;

    virtual ~ICameraI2CEntryPoints() = default;

    // As ovsys_IsExternalI2CBusEnabled: kSuccess with the selection (0 or 1) in `selected`, or
    // the refusal code (20075: slot not initialised) with `selected` untouched.
    virtual uint32_t IsExternalI2CBusEnabled(int32_t& selected) = 0;
    // As ovsys_EnableExternalI2CBus: kSuccess, or the refusal code (20075, 20066 above 1).
    virtual uint32_t EnableExternalI2CBus(uint32_t selection) = 0;
    // As the API's I2CBurstWrite: the bytes in one transfer to `device` on the selected bus,
    // under the global SDK lock. kSuccess, or the refusal or transfer code (20072 while
    // acquiring, 20013 device-only slot, 20075 not initialised, ...).
    virtual uint32_t I2CBurstWrite(uint8_t device, std::span<const uint8_t> bytes) = 0;

    // One register write in the head's convention: the register number, then `data`, as one
    // burst write. Returns the burst write's code.
    uint32_t WriteRegister(uint8_t device, uint8_t reg, std::span<const uint8_t> data);
    uint32_t WriteRegister(uint8_t device, uint8_t reg, std::initializer_list<uint8_t> data) {
        return WriteRegister(device, reg, std::span<const uint8_t>(data.begin(), data.size()));
    }
};

// Keeps the camera's writes on the head's own bus for its lifetime: when the external bus is
// selected it is deselected on construction and selected again on destruction, whatever happens
// in between. Selection that cannot be read counts as not selected.
class TScopedHeadBusSelection {
public:
    explicit TScopedHeadBusSelection(ICameraI2CEntryPoints& camera);
    ~TScopedHeadBusSelection();
    TScopedHeadBusSelection(const TScopedHeadBusSelection&) = delete;
    TScopedHeadBusSelection& operator=(const TScopedHeadBusSelection&) = delete;

private:
    ICameraI2CEntryPoints& mCamera;
    bool mbRestoreExternal = false;
};
