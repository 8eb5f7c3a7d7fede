// The bus events a test makes on the USB cameras of a simulated system, found by serial number:
// cables out and in (at their place, another port, hub or bus), two cameras that swap places, a
// loss of power, a link that drops and comes back at once; and what reached each camera. The fake
// libraries show each event as a host's library does (a device leaves the list, appears under a
// new address, opened handles fail as the device is gone).
//
// Any event may come at any moment, from any thread, during a series or not. Locks, outermost
// first; a thread takes them only in this order and holds none of them when it calls here:
//   1. the hot plug's events lock (one for the process: events happen one at a time, so a swap is
//      never split by another event of this interface or of a description's timeline);
//   2. one camera's lock (SimulatedUsbCamera; never two at once);
//   3. the bus's lock (SimulatedUsbBus);
//   4. one device's lock (SimulatedUsbDevice).
// A camera's acquisition engine takes its lock inside the camera's (a loss of power stops it) and
// calls out (frames to the device, its unplug) with none held.
// A fake library takes its own lock before the bus's and never holds it while a device answers;
// a device answers control requests outside its lock, and a camera's request observer runs with
// none of these held, so an observer may make events too. A camera's own replug (after the unplug
// of FaultUsbUnplugAfterFrames) and its firmware download's re-enumeration take locks 2 to 4 only,
// at its own place: they may come between two steps of a swap, whose step then throws when it
// finds its port taken.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "sim/usb/SimulatedUsbBus.h"
#include "sim/usb/SimulatedUsbCamera.h"

namespace OrvelSim {

class SimulatedSystem;

class UsbHotPlug {
public:
    // Over the USB cameras the system has plugged in (SimulatedSystem::AttachUsbCameras, which is
    // not to run while events are made).
    explicit UsbHotPlug(SimulatedSystem& system);

    // The camera with `serialNumber`; throws std::out_of_range for none.
    SimulatedUsbCamera& Camera(uint32_t serialNumber) const;

    // The cable comes out (the camera keeps its power and its firmware); nothing when it is out.
    void Unplug(uint32_t serialNumber) const;
    // The cable goes in: at the camera's place, or at `place` (another port, hub or bus; port 0
    // the next free port there), which is its place from then on. A camera whose cable was out at
    // start is plugged in for the first time. Throws std::logic_error when the cable is in or
    // another device has the port.
    void PlugIn(uint32_t serialNumber, std::optional<UsbPlace> place = std::nullopt) const;
    // The two cameras swap places: both cables come out, then each goes into the other's place
    // (for a camera whose cable was out, where it was last), so both end plugged in.
    void Swap(uint32_t first, uint32_t second) const;
    // The camera loses power with its cable in: it re-enumerates under a new address as an
    // unprogrammed controller (firmware gone); out, it comes back so when the cable goes in.
    void LosePower(uint32_t serialNumber) const;
    // The link drops and comes back at once: a new address at the same place, firmware kept.
    void LinkBlip(uint32_t serialNumber) const;

    bool IsPluggedIn(uint32_t serialNumber) const;
    // Where the camera is plugged in (or where its cable was last).
    UsbPlace Place(uint32_t serialNumber) const;
    // What reached the camera from the host so far: requests and transfers made through a handle
    // of a device that has left the bus reach no camera and count nowhere. A test takes two
    // readings around a call to see which cameras it reached.
    UsbDeviceTraffic Traffic(uint32_t serialNumber) const;

private:
    SimulatedSystem& mSystem;
};

}  // namespace OrvelSim
