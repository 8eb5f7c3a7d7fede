// USB vendor and product ids that the USB back ends and the trigger-board manager accept.
#pragma once

#include <cstdint>

namespace OrvelUsb {

// The camera maker's own vendor id, carried by every programmed camera head.
inline constexpr uint16_t kCameraVendorId = 0x3A7E;
// Cypress: the vendor id of an FX2 or FX3 controller that has no firmware yet.
inline constexpr uint16_t kCypressVendorId = 0x04B4;
// An FX2 without firmware.
inline constexpr uint16_t kUnprogrammedFx2ProductId = 0x8613;

// USB trigger boards carry either vendor id and this product id.
inline constexpr uint16_t kTriggerBoardVendorId = 0x11FF;
inline constexpr uint16_t kTriggerBoardSecondVendorId = 0xFF11;
inline constexpr uint16_t kTriggerBoardProductId = 0x11FF;

}  // namespace OrvelUsb
