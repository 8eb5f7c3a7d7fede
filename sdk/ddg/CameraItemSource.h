// What the gate-time conversions read of a camera: the information items of its head and
// settings records (as ovsys_EEPRD serves them), the items of its intensifier record (as
// ovsys_GetIntensifierItem serves them) and its camera type. The API implements it over each
// camera slot and hands a head controller its own slot's through the slot tables.
#pragma once

#include <cstdint>
#include <span>

class ICameraItemSource {
public:
    static constexpr uint32_t kSuccess = 20002;

    virtual ~ICameraItemSource() = default;

    // Copies information item `item` of the camera to the start of `buffer`: kSuccess,
    // or an SDK result code with nothing copied (no camera, unknown item, or an item larger than
    // the buffer).
    virtual uint32_t GetHeadItem(int32_t item, std::span<uint8_t> buffer) = 0;
    // The same for an item of the camera's intensifier record.
    virtual uint32_t GetIntensifierItem(int32_t item, std::span<uint8_t> buffer) = 0;
    // The camera's type (TCameraCapabilities::GetCameraType).
    virtual int32_t GetCameraType() = 0;
};
