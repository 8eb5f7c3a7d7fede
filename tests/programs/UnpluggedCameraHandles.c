/* A user's program on a machine with a USB camera (system 0) and a PCI camera (system 1) whose USB
   camera is unplugged during a series, as its description's FaultUsbUnplugAfterFrames does after
   five frames. The program takes both handles and keeps them, as the header tells it to; then it
   counts the cameras again. Each handle must reach its own camera or none: the USB camera's handle
   answers 20089 at Initialize, and the PCI camera's handle reaches the PCI camera (its serial
   number) under the index the new count gives it, whose handle is still the PCI camera's.

       UnpluggedCameraHandles <folder of detector.ini> usb-only|both

   usb-only initialises the USB camera alone before the unplug, both initialises the PCI camera as
   well. Exits 0 when every answer held. */
#include "ProgramBasics.h" /* first: it asks for the POSIX pause */
#include "ProgramCalls.h"

#include <stdio.h>
#include <string.h>

#include "orvelsdk.h"

enum { kFailureStatus = 1, kSide = 64, kCameraGone = 20089 };

/* The serial numbers of two-cameras.ini's cameras. */
static const int kUsbSerial = 9711;
static const int kPciSerial = 9712;

/* Runs a series on the current camera until the cable comes out, then shuts the camera down. */
static int UnplugDuringASeries(void) {
    return RunSeriesUntilTheCableComesOut(kSide) && Succeeded("ShutDown", ShutDown());
}

int main(int argc, char** argv) {
    const char* folder = argc > 1 ? argv[1] : "";
    const int both = argc > 2 && strcmp(argv[2], "both") == 0;
    int cameras = 0;
    int usbHandle = 0;
    int pciHandle = 0;
    int handle = 0;
    int ok;
    if (argc < 3 || (!both && strcmp(argv[2], "usb-only") != 0)) {
        fprintf(stderr, "usage: %s folder usb-only|both\n", argv[0]);
        return kFailureStatus;
    }
    if (!Succeeded("GetAvailableCameras", GetAvailableCameras(&cameras)) ||
        !Expect("the first count", (unsigned int)cameras, 2) ||
        !Succeeded("GetCameraHandle", GetCameraHandle(0, &usbHandle)) ||
        !Succeeded("GetCameraHandle", GetCameraHandle(1, &pciHandle))) {
        return kFailureStatus;
    }
    if (both && !InitializeAs(folder, pciHandle, "PCI camera", kPciSerial)) {
        return kFailureStatus;
    }
    if (!InitializeAs(folder, usbHandle, "USB camera", kUsbSerial) || !UnplugDuringASeries()) {
        return kFailureStatus;
    }

    /* Counted again, the PCI camera is system 0, and its handle stays its own. */
    ok = Succeeded("GetAvailableCameras", GetAvailableCameras(&cameras)) &&
         Expect("the count after the unplug", (unsigned int)cameras, 1) &&
         Succeeded("GetCameraHandle", GetCameraHandle(0, &handle)) &&
         Expect("the handle of system 0", (unsigned int)handle, (unsigned int)pciHandle) &&
         Expect("GetCameraHandle of system 1", GetCameraHandle(1, &handle), ORVEL_P1INVALID);

    /* The USB camera's handle reaches no camera. */
    ok = ok && Succeeded("SetCurrentCamera", SetCurrentCamera(usbHandle)) &&
         Expect("Initialize of the unplugged camera", Initialize(folder), kCameraGone) &&
         Expect("Initialize of the unplugged camera again", Initialize(folder), kCameraGone);

    /* The PCI camera's handle reaches the PCI camera, before and after it starts up anew. */
    ok = ok &&
         (both ? Succeeded("SetCurrentCamera", SetCurrentCamera(pciHandle)) &&
                     HasSerialNumber("PCI camera", kPciSerial) && Succeeded("ShutDown", ShutDown())
               : 1);
    ok = ok && InitializeAs(folder, pciHandle, "PCI camera", kPciSerial) &&
         Succeeded("ShutDown", ShutDown());
    printf("handles %d (USB) and %d (PCI) after the unplug: %s\n", usbHandle, pciHandle,
           ok ? "each its own camera or none" : "wrong");
    return ok ? 0 : kFailureStatus;
}
