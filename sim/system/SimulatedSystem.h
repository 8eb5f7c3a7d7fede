// The simulated hardware of one process: the cameras a simulation description attaches, each a
// SimulatedHead, found by transport. The PCI driver door and the USB bus of the later stages
// serve the cameras of this object.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "sim/config/SimulationDescription.h"
#include "sim/head/SimulatedHead.h"
#include "sim/system/UsbEventTimeline.h"
#include "sim/usb/SimulatedUsbBus.h"
#include "sim/usb/SimulatedUsbCamera.h"

namespace OrvelSim {

class SimulatedSystem {
public:
    // The environment variable that names the description file.
    static constexpr const char* kDescriptionVariable = "ORVEL_SIMULATION";

    // Builds every camera of the description. Throws SimulationDescriptionError when the
    // description puts two devices of one head on one address or gives an EEPROM image larger
    // than the EEPROM.
    explicit SimulatedSystem(const SimulationDescription& description);
    SimulatedSystem(const SimulatedSystem&) = delete;
    SimulatedSystem& operator=(const SimulatedSystem&) = delete;

    // Reads and builds a description file (SimulationDescriptionError on failure).
    static std::unique_ptr<SimulatedSystem> FromFile(const std::filesystem::path& file);
    // The system of the file ORVEL_SIMULATION names, whose TimeScale (when given) then sets the
    // SDK clock; null when the variable is unset or empty. Throws like FromFile.
    static std::unique_ptr<SimulatedSystem> FromEnvironment();

    const SimulationDescription& Description() const { return mDescription; }
    size_t CameraCount() const { return mHeads.size(); }
    // The camera of description order `index`; throws std::out_of_range.
    SimulatedHead& Camera(size_t index) { return *mHeads.at(index); }
    // The cameras on one transport, in description order.
    std::vector<SimulatedHead*> CamerasOn(Transport transport) const;

    // Plugs the description's USB cameras into `bus`, each at its place (UsbBus, UsbHubPorts and
    // UsbPort, 0: the next free port there), as controllers without firmware the way they power up
    // (`options` or the camera's UsbFirmwareLoaded may change that; place and packet size are the
    // description's), and leaves out those whose cable is out at start. Their timed bus events
    // (UsbEventSettings) count from now on. Cameras of an earlier call are unplugged first, their
    // events not yet due dropped. Not to be called while a UsbHotPlug makes events.
    void AttachUsbCameras(const std::shared_ptr<SimulatedUsbBus>& bus,
                          UsbCameraOptions options = {});
    // The USB cameras AttachUsbCameras plugged in, in description order.
    const std::vector<std::shared_ptr<SimulatedUsbCamera>>& UsbCameras() const {
        return mUsbCameras;
    }

    // The process's simulated hardware, built by FromEnvironment at the first use after
    // ORVEL_SIMULATION names a description. Null while it is unset or empty (real hardware only)
    // or when the file cannot be used; SharedLoadError() then tells why. The object lives until the
    // process ends or ReplaceShared, so EEPROM writes survive a shut-down and re-initialisation of
    // the SDK.
    static SimulatedSystem* Shared();
    static std::string SharedLoadError();
    // Installs `system` (may be null) as the shared one, for tests and tools.
    static void ReplaceShared(std::unique_ptr<SimulatedSystem> system);

private:
    const SimulationDescription mDescription;
    std::vector<std::unique_ptr<SimulatedHead>> mHeads;
    // After the heads: the cameras go first, as they reach their heads.
    std::vector<std::shared_ptr<SimulatedUsbCamera>> mUsbCameras;
    // After the cameras: its events reach them.
    std::unique_ptr<UsbEventTimeline> mUsbTimeline;
};

}  // namespace OrvelSim
