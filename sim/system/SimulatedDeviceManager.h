// The device manager of the simulated machine: the descriptions of the devices present, which
// the SDK's device-description source answers while an object of this class lives.
#pragma once

#include <string>
#include <vector>

namespace OrvelSim {

class SimulatedDeviceManager {
public:
    // Installs `descriptions` as those of the present devices, in this order.
    explicit SimulatedDeviceManager(std::vector<std::string> descriptions);
    // The machine has no device descriptions again.
    ~SimulatedDeviceManager();
    SimulatedDeviceManager(const SimulatedDeviceManager&) = delete;
    SimulatedDeviceManager& operator=(const SimulatedDeviceManager&) = delete;
};

}  // namespace OrvelSim
