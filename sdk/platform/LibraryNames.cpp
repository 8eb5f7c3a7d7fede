// The one table of Windows library names and the Linux shared objects bound in their place.
#include "platform/LibraryNames.h"

#include <algorithm>
#include <array>
#include <cctype>

namespace OrvelPlatform {
namespace {

// Both views point at string literals, which last as long as the program.
struct LibraryName {
    std::string_view windowsName;
    std::string_view sharedObjectName;
};

constexpr std::array kLibraryNames{
    LibraryName{"libusb0.dll", "libusb-0.1.so.4"},
    LibraryName{"libusb-1.0.dll", "libusb-1.0.so.0"},
    LibraryName{"cyuser.dll", "libcyuser.so"},
    LibraryName{"ovgpib.dll", "libovgpib.so"},
};

bool EqualIgnoringCase(std::string_view left, std::string_view right) {
    // Names of different lengths never match. The casts matter because tolower is undefined for a
    // negative char.
    return std::ranges::equal(left, right, [](char a, char b) {
        return std::tolower(static_cast<unsigned char>(a)) ==
               std::tolower(static_cast<unsigned char>(b));
    });
}

}  // namespace

std::string SharedObjectName(std::string_view libraryName) {
    const auto entry = std::ranges::find_if(kLibraryNames, [&](const LibraryName& name) {
        // The whole name is compared, so "LIBUSB0.DLL" matches but "drivers/libusb0.dll" does not
        // and is returned as it came.
        return EqualIgnoringCase(name.windowsName, libraryName);
    });
    if (entry == kLibraryNames.end()) {
        return std::string(libraryName);
    }
    return std::string(entry->sharedObjectName);
}

}  // namespace OrvelPlatform
