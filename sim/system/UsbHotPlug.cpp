// Bus events on a system's USB cameras, one at a time in the process.
#include "sim/system/UsbHotPlug.h"

#include <mutex>
#include <stdexcept>
#include <string>

#include "sim/system/SimulatedSystem.h"

namespace OrvelSim {
namespace {

// The events lock: the outermost lock of the bus events (see the header).
std::mutex& EventsMutex() {
    // Built on first use, which the language makes thread-safe, so an event made during static
    // initialisation elsewhere still finds a ready mutex.
    static std::mutex mutex;
    return mutex;
}

}  // namespace

UsbHotPlug::UsbHotPlug(SimulatedSystem& system) : mSystem(system) {}

SimulatedUsbCamera& UsbHotPlug::Camera(uint32_t serialNumber) const {
    for (const auto& camera : mSystem.UsbCameras()) {
        if (camera->Head().Description().serialNumber == serialNumber) {
            return *camera;
        }
    }
    throw std::out_of_range("no USB camera has the serial number " + std::to_string(serialNumber));
}

void UsbHotPlug::Unplug(uint32_t serialNumber) const {
    const std::lock_guard lock(EventsMutex());
    Camera(serialNumber).Unplug();
}

void UsbHotPlug::PlugIn(uint32_t serialNumber, std::optional<UsbPlace> place) const {
    const std::lock_guard lock(EventsMutex());
    SimulatedUsbCamera& camera = Camera(serialNumber);
    // Without a place given, the camera goes back to the one it reports as its own.
    camera.PlugInto(place.value_or(camera.Place()));
}

void UsbHotPlug::Swap(uint32_t first, uint32_t second) const {
    const std::lock_guard lock(EventsMutex());
    // Both cameras are looked up before a cable moves, so an unknown second serial number throws
    // with nothing changed.
    SimulatedUsbCamera& one = Camera(first);
    SimulatedUsbCamera& other = Camera(second);
    // The places are read first and both cables come out before either goes in. With one at port 1
    // and other at port 2, plugging one into port 2 any earlier would find other still there.
    const UsbPlace onePlace = one.Place();
    const UsbPlace otherPlace = other.Place();
    one.Unplug();
    other.Unplug();
    one.PlugInto(otherPlace);
    other.PlugInto(onePlace);
}

void UsbHotPlug::LosePower(uint32_t serialNumber) const {
    const std::lock_guard lock(EventsMutex());
    Camera(serialNumber).LosePower();
}

void UsbHotPlug::LinkBlip(uint32_t serialNumber) const {
    const std::lock_guard lock(EventsMutex());
    Camera(serialNumber).LinkBlip();
}

bool UsbHotPlug::IsPluggedIn(uint32_t serialNumber) const {
    // The queries take no events lock, so one made on another thread during a Swap can see a
    // camera between its two places.
    return Camera(serialNumber).IsPluggedIn();
}

UsbPlace UsbHotPlug::Place(uint32_t serialNumber) const {
    return Camera(serialNumber).Place();
}

UsbDeviceTraffic UsbHotPlug::Traffic(uint32_t serialNumber) const {
    return Camera(serialNumber).Traffic();
}

}  // namespace OrvelSim
