// Where a USB device sits: its bus and either its address (libusb-0.1) or its hub port path
// (libusb-1.0), or, from a back end that tells no place on the bus (the Cypress driver library),
// the token the back end's mirror of its list gave it (DriverListMirror.h). Two devices with one address or one port number on
// different busses, or on different hubs, have different keys, which the device records and the
// camera slots use to recognise a device again.
#pragma once

#include <array>
#include <cstdint>
#include <span>

namespace OrvelUsb {

struct TUsbDeviceKey {
    uint32_t bus = 0;
    uint8_t depth = 0;
    std::array<uint8_t, 7> path{};  // address, or ports from the root hub

    static TUsbDeviceKey FromAddress(uint32_t bus, uint8_t address) {
        TUsbDeviceKey key;
        key.bus = bus;
        key.depth = 1;
        key.path[0] = address;
        return key;
    }

    // A path longer than seven ports (deeper than USB allows) keeps its first seven.
    static TUsbDeviceKey FromPortPath(uint32_t bus, std::span<const uint8_t> ports) {
        TUsbDeviceKey key;
        key.bus = bus;
        key.depth =
            static_cast<uint8_t>(ports.size() < key.path.size() ? ports.size() : key.path.size());
        for (uint8_t i = 0; i < key.depth; ++i) {
            key.path[i] = ports[i];
        }
        return key;
    }

    // A token of a back end's list mirror: no bus, no path.
    static TUsbDeviceKey FromListToken(uint32_t token) {
        TUsbDeviceKey key;
        key.bus = token;
        return key;
    }

    friend auto operator<=>(const TUsbDeviceKey&, const TUsbDeviceKey&) = default;
};

// A supported device of a back end's list, read without opening it: its product id, its key and
// the number GetPortNumber reports for it.
struct TUsbListedDevice {
    uint16_t productId = 0;
    TUsbDeviceKey key;
    int32_t portNumber = -1;
};

// What a device record learns of the device in a slot: its key and the number that
// GetPortNumber reports for it (libusb-0.1 device number, or libusb-1.0 port number).
struct TUsbSlotIdentity {
    TUsbDeviceKey key;
    int32_t number = 0;
};

}  // namespace OrvelUsb
