// The directories of the run-time bound USB libraries.
#include "device/UsbLibraryLocation.h"

#include <filesystem>
#include <optional>
#include <string>

#include "platform/SdkModuleFolder.h"
#include "platform/SimulatedLibraries.h"

namespace OrvelUsb {
namespace {

std::optional<TUsbLibraryLocation> SimulatedLocation() {
    const std::optional<std::string> directory = OrvelPlatform::SimulatedLibrariesDirectory();
    if (!directory) {
        return std::nullopt;
    }
    return TUsbLibraryLocation{TPathString(directory->c_str()), true};
}

// The current directory, without a length limit; empty when it cannot be read.
TPathString CurrentDirectory() {
    std::error_code error;
    const std::filesystem::path directory = std::filesystem::current_path(error);
    return error ? TPathString() : TPathString(directory.string().c_str());
}

}  // namespace

TUsbLibraryLocation LibUsbLocation() {
    return SimulatedLocation().value_or(TUsbLibraryLocation{CurrentDirectory(), false});
}

TUsbLibraryLocation CyUserLocation() {
    return SimulatedLocation().value_or(
        TUsbLibraryLocation{TPathString(OrvelPlatform::SdkModuleFolder().c_str()), false});
}

}  // namespace OrvelUsb
