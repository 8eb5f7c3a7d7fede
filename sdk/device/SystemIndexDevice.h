// The device of a system index as the attached cameras number the systems: the USB cameras first,
// in their back end's order, then the controller cards. The camera slots open it for a slot that
// stands for no camera yet.
#pragma once

#include <cstdint>
#include <span>

#include "device/CameraDevice.h"
#include "device/USBCameraEnumerator.h"

// The device of system index `system` while `usbCameras` are attached: USB camera `system`, or
// for an index past them the controller card `system` minus their number (which opens nothing
// when there is no such card).
TCameraDevice DeviceOfSystemIndex(uint32_t system, std::span<const TUSBCamera> usbCameras);

// The same over the cameras the process's enumerator lists now.
TCameraDevice DeviceOfSystemIndex(uint32_t system);
