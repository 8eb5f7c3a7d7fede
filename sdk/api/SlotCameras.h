// Which camera each camera slot stands for. A slot is bound to a camera when the first handle for
// it is issued or when it first starts a camera, and stays bound for the life of the process, so
// a handle reaches the camera it was given for, or none while that camera is gone, whatever system
// indices a later count gives the cameras. A controller card is told by its card index, which
// holds while the process runs. A USB camera is told by what stays with it: while its slot holds
// its device open, the key its back end follows the device under (through a firmware download or
// a link that comes back); else the key it was last found under (a bus and port path stays with
// the camera on its port, a bus address or a list token only until the camera leaves the bus); and
// its serial number once a start-up has read it, by which a camera that came back under a new key
// is recognised: a start-up that reads another camera's serial number keeps nothing. No two slots
// stand for one camera: a handle's issue for a USB camera waits while a USB start-up is under way,
// as the starting camera may be off the bus or under a new key meanwhile.
#pragma once

#include <cstdint>
#include <optional>

#include "device/CameraDevice.h"
#include "device/UsbDeviceKey.h"

struct TSystemCamera {
    // The registry's kind letters: 'U' a USB camera, 'P' a PCI controller card.
    char kind = 'P';
    // The registry's line index: the card index, or the USB port number as last found.
    int32_t key = -1;
    // A USB camera: the back end's key as last found, and whether it still finds the camera
    // (false once the camera was seen to leave under a key that does not stay with it).
    OrvelUsb::TUsbDeviceKey place;
    bool placeKnown = false;
    // A USB camera's serial number, once its start-up read it (0 before).
    int32_t serial = 0;

    // The same camera: one card index, or one USB camera by its serial numbers when both are
    // known, else by its place.
    bool IsSameCameraAs(const TSystemCamera& other) const;
};

// The camera at system index `system` as the systems were last counted (USB cameras first, listed
// afresh in their back end's order); none for an index beyond the count or a USB camera no longer
// attached. The systems must have been counted.
std::optional<TSystemCamera> CameraAtSystemIndex(int32_t system);

// The slot standing for the camera at system index `system`; when none does, the slot of that
// index if it is unbound, else the lowest unbound slot, now bound to it. A USB camera no slot
// stands for, found under a new key while exactly one slot's USB camera is gone, is taken for that
// camera (its start-up checks the serial number). None when the index leads to no camera
// (CameraAtSystemIndex) or every slot stands for another camera.
std::optional<int32_t> SlotForSystemIndex(int32_t system);

// The camera `slot` is bound to, if any; binds nothing.
std::optional<TSystemCamera> BoundCamera(int32_t slot);

// The device a start-up of `slot` opens: that of the camera the slot is bound to. An unbound slot
// is first bound to the camera at its own system index; when that index lies beyond the count,
// the slot stays unbound and gets the device the index gives (which opens nothing: demo mode goes
// on without a device). A USB camera that left the bus is looked for among the attached cameras
// no other slot stands for and no other process holds (its start-up checks the serial number). None when the slot's camera
// is not attached or the camera of its index is bound to another slot. Counts the systems when
// they were not counted.
std::optional<TCameraDevice> StartUpDeviceOfSlot(int32_t slot);

// A USB camera's start-up in `slot`, from the choice of its device to the reading of its serial
// number: while one is under way no handle is issued for a USB camera. Its end lets them go on.
class TUSBCameraStartUp {
public:
    explicit TUSBCameraStartUp(int32_t slot);
    ~TUSBCameraStartUp();
    TUSBCameraStartUp(const TUSBCameraStartUp&) = delete;
    TUSBCameraStartUp& operator=(const TUSBCameraStartUp&) = delete;

    // The camera started on back-end handle `usbHandle` and read `serial`: the slot stands for it
    // from now on, found through that handle. False, and the slot keeps nothing of this camera,
    // when the slot stands for another camera (another serial number) or another slot that has
    // started stands for this one; a slot that has not started gives the camera up to this one.
    bool Started(int32_t usbHandle, int32_t serial);

private:
    const int32_t mSlot;
};

// The slot's device is about to close (ShutDown, or a start-up that kept nothing): its camera's key
// is taken from it one last time, and a camera whose device is no longer attached is marked gone.
void CloseUSBCameraOfSlot(int32_t slot);

// Unbinds every slot, for a process that sets its cameras up afresh (the tests).
void ForgetSlotCameras();
