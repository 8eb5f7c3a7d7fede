// The cameras of a simulation description, and the process's shared instance.
#include "sim/system/SimulatedSystem.h"

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <limits>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <tuple>

#include "sim/config/SimulationDescriptionReader.h"
#include "sim/system/UsbHotPlug.h"
#include "util/Clock.h"
#include "util/ProcessBound.h"

namespace OrvelSim {
namespace {

// The address a camera at `port` first takes on its bus: two of its own per port (the one it
// powers up with and the one its firmware download re-enumerates it to), so a camera sits at the
// same address in every process that simulates it and other ports' cameras never at its own.
// Cameras of different descriptions thus stand apart in the registry of cameras in use, as
// different cameras of one machine do. Ports above 63 and port 0 take the bus's next address.
uint8_t AddressOfPort(int32_t port) {
    constexpr int32_t kHighestPlacedPort = 63;
    return port >= 1 && port <= kHighestPlacedPort ? static_cast<uint8_t>(2 * port - 1) : 0;
}

// One camera's timed events, and where a timed event stands among those of its time: cables come
// out before others go in, so two cameras that swap places at one time find their ports free.
struct TimedEvent {
    UsbEventTimeline::Event event;
    int rank = 0;
};

void AddCameraEvents(const UsbHotPlug& plug, const CameraDescription& camera, uint64_t start,
                     std::vector<TimedEvent>& events) {
    const UsbEventSettings& timed = camera.usbEvents;
    const uint32_t serial = camera.serialNumber;
    const auto at = [start](int64_t ms) { return start + static_cast<uint64_t>(ms) * 1000; };
    const auto add = [&](int32_t ms, int rank, const char* key, std::function<void()> make) {
        if (ms >= 0) {
            events.push_back({{at(ms), "[" + camera.section + "] " + key, std::move(make)}, rank});
        }
    };
    // A cable already in stays as it is: a replug of the camera's own may have come first.
    const auto plugIn = [plug, serial](std::optional<UsbPlace> place, bool powerLost) {
        if (plug.IsPluggedIn(serial)) {
            return;
        }
        if (powerLost) {
            plug.LosePower(serial);
        }
        plug.PlugIn(serial, place);
    };
    add(timed.unplugAfterMs, 0, "FaultUsbUnplugAfterMs", [plug, serial] { plug.Unplug(serial); });
    add(timed.linkBlipAfterMs, 1, "FaultUsbLinkBlipAfterMs",
        [plug, serial] { plug.LinkBlip(serial); });
    add(timed.powerLostAfterMs, 2, "FaultUsbPowerLostAfterMs",
        [plug, serial] { plug.LosePower(serial); });
    add(timed.plugInAfterMs, 3, "FaultUsbPlugInAfterMs", [plugIn] { plugIn(std::nullopt, false); });
    const int32_t replugAfterMs = camera.faults.usbReplugAfterMs;
    if (timed.unplugAfterMs >= 0 && replugAfterMs >= 0) {
        std::optional<UsbPlace> place;
        if (timed.replugElsewhere) {
            place = UsbPlace{static_cast<uint8_t>(timed.replugBus), timed.replugHubPorts,
                             static_cast<uint8_t>(timed.replugPort)};
        }
        const bool powerLost = camera.faults.usbReplugPowerLost;
        const auto ms = std::min<int64_t>(int64_t{timed.unplugAfterMs} + replugAfterMs,
                                          std::numeric_limits<int32_t>::max());
        add(static_cast<int32_t>(ms), 3, "FaultUsbReplugAfterMs",
            [plugIn, place, powerLost] { plugIn(place, powerLost); });
    }
}

// The description's timed USB events, counted from `start`, in the order they are made.
std::vector<UsbEventTimeline::Event> TimedUsbEvents(SimulatedSystem& system, uint64_t start) {
    const UsbHotPlug plug(system);
    std::vector<TimedEvent> timed;
    for (const SimulatedHead* head : system.CamerasOn(Transport::Usb)) {
        AddCameraEvents(plug, head->Description(), start, timed);
    }
    std::ranges::stable_sort(timed, [](const TimedEvent& a, const TimedEvent& b) {
        return std::tie(a.event.dueMicroseconds, a.rank) <
               std::tie(b.event.dueMicroseconds, b.rank);
    });
    std::vector<UsbEventTimeline::Event> events;
    for (TimedEvent& event : timed) {
        events.push_back(std::move(event.event));
    }
    return events;
}

struct SharedState {
    std::mutex mutex;
    bool loaded = false;
    std::unique_ptr<SimulatedSystem> system;
    std::string error;
};

// A child forked from the process leaves the machine as it is at its exit: the machine's threads
// (the cameras' frame engines) exist only in the parent, which the machine stands for.
SharedState& Shared() {
    static OrvelUtility::TProcessBound<SharedState> state;
    return *state;
}

// Taken once a description is named: until then every use looks again, since the SDK's start-up
// may look for cameras before the program names its description (setenv before Initialize).
void LoadFromEnvironmentLocked(SharedState& state) {
    try {
        state.system = SimulatedSystem::FromEnvironment();
    } catch (const std::exception& error) {
        state.error = error.what();
    }
    state.loaded = state.system != nullptr || !state.error.empty();
}

}  // namespace

SimulatedSystem::SimulatedSystem(const SimulationDescription& description)
    : mDescription(description) {
    for (const CameraDescription& camera : mDescription.cameras) {
        try {
            mHeads.push_back(std::make_unique<SimulatedHead>(camera));
        } catch (const std::logic_error& error) {  // devices on one address, image too large
            throw SimulationDescriptionError(error.what());
        }
    }
}

std::unique_ptr<SimulatedSystem> SimulatedSystem::FromFile(const std::filesystem::path& file) {
    const SimulationDescription description = SimulationDescriptionReader::ReadFile(file);
    try {
        return std::make_unique<SimulatedSystem>(description);
    } catch (const SimulationDescriptionError& error) {
        throw SimulationDescriptionError(file.string() + ": " + error.what());
    }
}

std::unique_ptr<SimulatedSystem> SimulatedSystem::FromEnvironment() {
    const char* file = std::getenv(kDescriptionVariable);
    if (file == nullptr || *file == '\0') {
        return nullptr;
    }
    auto system = FromFile(file);
    if (system->Description().timeScale > 0.0) {
        OrvelUtility::SdkClock::SetTimeScale(system->Description().timeScale);
    }
    return system;
}

std::vector<SimulatedHead*> SimulatedSystem::CamerasOn(Transport transport) const {
    std::vector<SimulatedHead*> heads;
    for (const auto& head : mHeads) {
        if (head->Description().transport == transport) {
            heads.push_back(head.get());
        }
    }
    return heads;
}

void SimulatedSystem::AttachUsbCameras(const std::shared_ptr<SimulatedUsbBus>& bus,
                                       UsbCameraOptions options) {
    mUsbTimeline.reset();
    mUsbCameras.clear();
    for (SimulatedHead* head : CamerasOn(Transport::Usb)) {
        const CameraDescription& camera = head->Description();
        UsbCameraOptions cameraOptions = options;
        cameraOptions.place.busNumber = static_cast<uint8_t>(std::clamp(camera.usbBus, 1, 255));
        cameraOptions.place.hubPorts = camera.usbHubPorts;
        cameraOptions.place.port = static_cast<uint8_t>(std::clamp(camera.usbPort, 0, 255));
        // Placed by its port, the camera shows the same device numbers in every process: the
        // address is its bus's own, so cameras at one port of two busses share it.
        cameraOptions.address = AddressOfPort(camera.usbPort);
        cameraOptions.programmed = options.programmed || camera.usbFirmwareLoaded;
        cameraOptions.idsBeforeFirmware = options.idsBeforeFirmware || camera.usbIdsBeforeFirmware;
        cameraOptions.maxPacketSize = camera.usbMaxPacketSize;
        cameraOptions.pluggedIn = options.pluggedIn && camera.usbEvents.pluggedInAtStart;
        mUsbCameras.push_back(SimulatedUsbCamera::Attach(bus, *head, cameraOptions));
    }
    mUsbTimeline = std::make_unique<UsbEventTimeline>(
        TimedUsbEvents(*this, OrvelUtility::SdkClock::Microseconds()));
}

SimulatedSystem* SimulatedSystem::Shared() {
    SharedState& state = OrvelSim::Shared();
    std::lock_guard lock(state.mutex);
    if (!state.loaded) {
        LoadFromEnvironmentLocked(state);
    }
    return state.system.get();
}

std::string SimulatedSystem::SharedLoadError() {
    SharedState& state = OrvelSim::Shared();
    std::lock_guard lock(state.mutex);
    return state.error;
}

void SimulatedSystem::ReplaceShared(std::unique_ptr<SimulatedSystem> system) {
    SharedState& state = OrvelSim::Shared();
    std::lock_guard lock(state.mutex);
    state.loaded = true;
    state.error.clear();
    state.system = std::move(system);
}

}  // namespace OrvelSim
