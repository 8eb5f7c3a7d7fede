// Reading the information items of a camera slot: the items of its head data and settings record
// (through its camera information object) and of its intensifier record, bounded by the caller's
// buffer, and the item source the head controllers read them through.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "ddg/CameraItemSource.h"

// Item `id` of slot `slot`'s camera information copied to the start of `buffer`: 20002; 20075
// when the slot is not set up, 20991 when it has no camera information, 20066 for an unknown id,
// 20067 when the buffer is shorter than the item (nothing copied then).
uint32_t ReadSlotItem(std::size_t slot, uint32_t id, std::span<uint8_t> buffer);
// The bytes item `id` of slot `slot` holds (0 without camera information or for an unknown id).
std::size_t SlotItemSize(std::size_t slot, uint32_t id);

// The same for item `id` of slot `slot`'s intensifier record: 20991 without an accessor, 20066
// for an item outside the record or a record that is not valid.
uint32_t ReadSlotIntensifierItem(std::size_t slot, int32_t id, std::span<uint8_t> buffer);
std::size_t SlotIntensifierItemSize(std::size_t slot, int32_t id);

// The item source of slot `slot` (0 to 7), over the functions above.
ICameraItemSource& SlotCameraItems(std::size_t slot);
