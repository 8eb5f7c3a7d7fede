// The descriptions of the devices present on the machine, as the system's device manager lists
// them (all device classes, present devices only). No such list exists here: a source can be
// installed (the simulated hardware installs its own); without one the list is empty.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace OrvelPlatform {

using TDeviceDescriptionSource = std::function<std::vector<std::string>()>;

// Installs the source of the list (an empty function: none).
void SetDeviceDescriptionSource(TDeviceDescriptionSource source);

// The description of every present device, in the source's order.
std::vector<std::string> PresentDeviceDescriptions();

}  // namespace OrvelPlatform
