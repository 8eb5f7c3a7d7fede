// The questions API functions ask about the current camera slot before they change anything:
// is an acquisition running, may a setting change now, does the next acquisition use the SRN
// readout scheme, is the head the product-id-18 head, is the camera's USB link lost. None logs or
// takes a lock of its own.
#pragma once

#include "settings/ReadoutSchemeSelector.h"

class Micro;
class TAcqData;

// True while an acquisition runs on the current slot. In state 3 it asks GetStatus, which puts
// the slot back to state 1 when the acquisition has ended (and writes GetStatus's records).
bool IsAcquiring();

// True when a setting may change now: always outside an acquisition; during one on a camera of
// type 1 in debug mode (detector.ini System/Debug) with acquisition mode 5 or 7, on a USB camera
// whose product id is not 1, or when the acquisition uses the SRN scheme. Reads the slot state
// as it stands (no GetStatus call).
bool IsSettingChangeAllowed();

// The readout-scheme selector over `settings` as it stands (its modes and scheme permissions).
TReadoutSchemeSelector ReadoutSchemeOf(const TAcqData& settings);

// True when the current slot's next acquisition uses the SRN readout scheme; false in state 0 or
// without a settings record.
bool CurrentCameraUsesSRNScheme();

// True when the current slot's head reports product id 18; false without a head controller.
bool IsProductID18Camera();

// True while `micro`'s camera is a USB camera whose link is lost: unplugged, for good or until
// the device's link check finds it back. What is sent to it meanwhile goes nowhere.
bool IsLinkLost(const Micro& micro);
