/* A user's program on a machine with two USB cameras of one kind (systems 0 and 1) and a PCI camera
   (system 2), as two-usb-cameras.ini describes them, whose first USB camera is unplugged during a
   series (FaultUsbUnplugAfterFrames). The program takes the three handles first and keeps them, as
   the header tells it to; after the unplug it counts again. Each handle must reach its own camera
   or none: the gone camera's handle answers 20089 at Initialize, and the other two are the
   cameras of the new indices 0 and 1, each with the serial number its handle was given for, and
   each acquires. The runner may place the USB cameras where their port numbers or addresses
   coincide (two busses, two hubs): two cameras stay two handles.

       UsbCameraIdentity <folder of detector.ini> first|all

   first initialises the first USB camera alone before the unplug, all initialises all three.
   Exits 0 when every answer held. */
#include "ProgramBasics.h" /* first: it asks for the POSIX pause */
#include "ProgramCalls.h"

#include <stdio.h>
#include <string.h>

#include "orvelsdk.h"

enum { kFailureStatus = 1, kSide = 64, kImages = 3, kCameraGone = 20089 };

/* The serial numbers of two-usb-cameras.ini's cameras. */
static const int kFirstUsbSerial = 9711;
static const int kSecondUsbSerial = 9716;
static const int kPciSerial = 9712;

/* Selects `handle`, initialises its camera unless it is up (`up`), checks its serial number, and
   acquires a series from it, then shuts it down. */
static int ReachesItsCamera(const char* folder, int handle, int up, const char* camera,
                            int serial) {
    const int ready = up ? Succeeded("SetCurrentCamera", SetCurrentCamera(handle)) &&
                               HasSerialNumber(camera, serial)
                         : InitializeAs(folder, handle, camera, serial);
    return ready && AcquiresData(camera, kSide, kImages) && Succeeded("ShutDown", ShutDown());
}

int main(int argc, char** argv) {
    const char* folder = argc > 1 ? argv[1] : "";
    const int all = argc > 2 && strcmp(argv[2], "all") == 0;
    int cameras = 0;
    int handles[3] = {0, 0, 0};
    int handle = 0;
    int index;
    int ok;
    if (argc < 3 || (!all && strcmp(argv[2], "first") != 0)) {
        fprintf(stderr, "usage: %s folder first|all\n", argv[0]);
        return kFailureStatus;
    }
    if (!Succeeded("GetAvailableCameras", GetAvailableCameras(&cameras)) ||
        !Expect("the first count", (unsigned int)cameras, 3)) {
        return kFailureStatus;
    }
    for (index = 0; index < 3; ++index) {
        if (!Succeeded("GetCameraHandle", GetCameraHandle(index, &handles[index]))) {
            return kFailureStatus;
        }
    }
    /* Three cameras are three handles, wherever their port numbers or addresses coincide. */
    if (handles[0] == handles[1] || handles[0] == handles[2] || handles[1] == handles[2]) {
        fprintf(stderr, "the handles of systems 0, 1 and 2 are %d, %d and %d: not three\n",
                handles[0], handles[1], handles[2]);
        return kFailureStatus;
    }
    if (all && (!InitializeAs(folder, handles[2], "PCI camera", kPciSerial) ||
                !InitializeAs(folder, handles[1], "second USB camera", kSecondUsbSerial))) {
        return kFailureStatus;
    }
    if (!InitializeAs(folder, handles[0], "first USB camera", kFirstUsbSerial) ||
        !RunSeriesUntilTheCableComesOut(kSide)) {
        return kFailureStatus;
    }

    /* Counted again, the second USB camera is system 0 and the PCI camera system 1, each under
       the handle it had. */
    ok = Succeeded("GetAvailableCameras", GetAvailableCameras(&cameras)) &&
         Expect("the count after the unplug", (unsigned int)cameras, 2) &&
         Succeeded("GetCameraHandle", GetCameraHandle(0, &handle)) &&
         Expect("the handle of system 0", (unsigned int)handle, (unsigned int)handles[1]) &&
         Succeeded("GetCameraHandle", GetCameraHandle(1, &handle)) &&
         Expect("the handle of system 1", (unsigned int)handle, (unsigned int)handles[2]) &&
         Expect("GetCameraHandle of system 2", GetCameraHandle(2, &handle), ORVEL_P1INVALID);

    /* The gone camera's handle reaches no camera. */
    ok = ok && Succeeded("SetCurrentCamera", SetCurrentCamera(handles[0])) &&
         Succeeded("ShutDown", ShutDown()) &&
         Expect("Initialize of the unplugged camera", Initialize(folder), kCameraGone) &&
         Expect("Initialize of the unplugged camera again", Initialize(folder), kCameraGone);

    /* The other two reach their own cameras. */
    ok = ok && ReachesItsCamera(folder, handles[1], all, "second USB camera", kSecondUsbSerial) &&
         ReachesItsCamera(folder, handles[2], all, "PCI camera", kPciSerial);
    printf("handles %d, %d and %d after the first USB camera's unplug: %s\n", handles[0],
           handles[1], handles[2], ok ? "each its own camera or none" : "wrong");
    return ok ? 0 : kFailureStatus;
}
