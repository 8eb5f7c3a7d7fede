// Names of the run-time bound libraries: the SDK asks for a library by its Windows file name and
// this table gives the shared object that stands in for it on Linux.
#pragma once

#include <string>
#include <string_view>

namespace OrvelPlatform {

// The shared-object name for a library file name, compared without regard to case
// ("LIBUSB0.DLL" -> "libusb-0.1.so.4"); a name not in the table is returned unchanged.
std::string SharedObjectName(std::string_view libraryName);

}  // namespace OrvelPlatform
