// Where the USB libraries are looked for. In a simulated run (platform/SimulatedLibraries.h) only
// in the simulated libraries' folder, where the fakes over the simulated bus live; otherwise as the
// system does it: libusb in the current directory and then by name through the library search, the
// Cypress driver library beside the SDK's own library and then by name.
#pragma once

#include "util/PathString.h"

namespace OrvelUsb {

struct TUsbLibraryLocation {
    TPathString directory;
    bool directoryOnly = false;  // never fall back to the system's library search
};

// The location of libusb-0.1 and libusb-1.0.
TUsbLibraryLocation LibUsbLocation();

// The location of the Cypress user-mode driver library.
TUsbLibraryLocation CyUserLocation();

}  // namespace OrvelUsb
