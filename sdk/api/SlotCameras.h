// Which camera each camera slot stands for. A slot is bound to a camera when the first handle for
// it is issued or when it first starts a camera, and stays bound for the life of the process, so
// a handle reaches the camera it was given for, or none once that camera is gone, whatever system
// indices a later count gives the cameras. A USB camera is told by the port number its back end
// reports (renewed by its start-up, after which a firmware download may show it under another
// number), a controller card by its card index, which holds while the process runs.
#pragma once

#include <cstdint>
#include <optional>

#include "device/CameraDevice.h"

struct TSystemCamera {
    // The registry's kind letters: 'U' a USB camera, 'P' a PCI controller card.
    char kind = 'P';
    // The USB port number, or the card index.
    int32_t key = -1;

    friend bool operator==(const TSystemCamera&, const TSystemCamera&) = default;
};

// The camera at system index `system` of the last count (USB cameras first); none for an index
// beyond the count or a USB camera no longer attached. The systems must have been counted.
std::optional<TSystemCamera> CameraAtSystemIndex(int32_t system);

// The slot bound to the camera at system index `system`; when none is, the slot of that index if
// it is unbound, else the lowest unbound slot, now bound to it. None when the index leads to no
// camera (CameraAtSystemIndex) or every slot stands for another camera.
std::optional<int32_t> SlotForSystemIndex(int32_t system);

// The camera `slot` is bound to, if any; binds nothing.
std::optional<TSystemCamera> BoundCamera(int32_t slot);

// The device a start-up of `slot` opens: that of the camera the slot is bound to. An unbound slot
// is first bound to the camera at its own system index; when that index lies beyond the count,
// the slot stays unbound and gets the device the index gives (which opens nothing: demo mode goes
// on without a device). None when the slot's camera is gone (a USB camera no longer attached,
// also one counted at the slot's index) or the camera of its index is bound to another slot.
// Counts the systems when they were not counted.
std::optional<TCameraDevice> StartUpDeviceOfSlot(int32_t slot);

// After a start-up of `slot`'s USB camera on back-end device `backEndNumber` (whose firmware
// download may have brought it back under another port number), binds the slot to the camera's
// port number of now.
void RenewUSBCameraOfSlot(int32_t slot, uint32_t backEndNumber);

// Unbinds every slot, for a process that sets its cameras up afresh (the tests).
void ForgetSlotCameras();
