// The simulated machine's device descriptions, installed as the SDK's device-description source.
#include "sim/system/SimulatedDeviceManager.h"

#include <utility>

#include "platform/DeviceDescriptions.h"

namespace OrvelSim {

SimulatedDeviceManager::SimulatedDeviceManager(std::vector<std::string> descriptions) {
    OrvelPlatform::SetDeviceDescriptionSource([list = std::move(descriptions)] { return list; });
}

SimulatedDeviceManager::~SimulatedDeviceManager() {
    OrvelPlatform::SetDeviceDescriptionSource({});
}

}  // namespace OrvelSim
