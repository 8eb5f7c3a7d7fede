// The description of one control transfer as the USB device facade takes it. Its layout is fixed
// because the Cypress driver library receives it unchanged.
#pragma once

#include <cstddef>
#include <cstdint>

struct VendorRequestSetup {
    uint8_t direction = 0;    // 1: device to host (in); 0: host to device (out)
    uint8_t requestType = 0;  // 0 standard, 2 vendor
    uint8_t recipient = 0;    // 0 device
    uint8_t reserved1 = 0;
    uint8_t request = 0;
    uint8_t reserved2 = 0;
    uint16_t value = 0;
    uint16_t index = 0;

    // The USB request-type byte of the set-up stage: direction × 128 + type × 32 + recipient.
    constexpr uint8_t RequestTypeByte() const {
        return static_cast<uint8_t>(direction * 128 + requestType * 32 + recipient);
    }
};

static_assert(sizeof(VendorRequestSetup) == 10);
static_assert(offsetof(VendorRequestSetup, request) == 4);
static_assert(offsetof(VendorRequestSetup, value) == 6);
static_assert(offsetof(VendorRequestSetup, index) == 8);
