// The directories of the run-time bound USB libraries.
#include "device/UsbLibraryLocation.h"

#include <dlfcn.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "platform/SimulatedLibraries.h"

namespace OrvelUsb {
namespace {

std::optional<TUsbLibraryLocation> SimulatedLocation() {
    const char* const directory = std::getenv(OrvelPlatform::kSimulatedLibrariesVariable);
    if (directory == nullptr || *directory == '\0') {
        return std::nullopt;
    }
    return TUsbLibraryLocation{TPathString(directory), true};
}

// The current directory, without a length limit; empty when it cannot be read.
TPathString CurrentDirectory() {
    std::error_code error;
    const std::filesystem::path directory = std::filesystem::current_path(error);
    return error ? TPathString() : TPathString(directory.string().c_str());
}

// The directory of the binary that holds the SDK's code (the SDK library, or the program when
// the SDK is linked into it).
TPathString SdkModuleDirectory() {
    Dl_info info{};
    if (::dladdr(reinterpret_cast<const void*>(&SdkModuleDirectory), &info) == 0 ||
        info.dli_fname == nullptr) {
        return TPathString();
    }
    std::error_code error;
    const std::filesystem::path module = std::filesystem::canonical(info.dli_fname, error);
    return error ? TPathString() : TPathString(module.parent_path().string().c_str());
}

}  // namespace

TUsbLibraryLocation LibUsbLocation() {
    return SimulatedLocation().value_or(TUsbLibraryLocation{CurrentDirectory(), false});
}

TUsbLibraryLocation CyUserLocation() {
    return SimulatedLocation().value_or(TUsbLibraryLocation{SdkModuleDirectory(), false});
}

}  // namespace OrvelUsb
