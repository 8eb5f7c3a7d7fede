// What the gate-time conversions read of the current camera: the information items of its head
// and settings records (as ovsys_EEPRD serves them), the items of its intensifier record (as
// ovsys_GetIntensifierItem serves them) and its camera type. The internal entry points implement
// it over the current camera slot.
#pragma once

#include <cstdint>
#include <span>

class ICameraItemSource {
public:
    static constexpr uint32_t kSuccess = 20002;

    virtual ~ICameraItemSource() = default;

    // Copies information item `item` of the current camera to the start of `buffer`: kSuccess,
    // or an SDK result code with nothing copied (no camera, unknown item, or an item larger than
    // the buffer).
    virtual uint32_t GetHeadItem(int32_t item, std::span<uint8_t> buffer) = 0;
    // The same for an item of the current camera's intensifier record.
    virtual uint32_t GetIntensifierItem(int32_t item, std::span<uint8_t> buffer) = 0;
    // The current camera's type (TCameraCapabilities::GetCameraType).
    virtual int32_t GetCameraType() = 0;
};
