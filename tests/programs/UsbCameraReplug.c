/* A user's program whose USB camera (system 0) is unplugged during a series, as its description's
   FaultUsbUnplugAfterFrames does, and plugged back in (FaultUsbReplugAfterMs): after the series
   has ended (replug), the camera perhaps without power meanwhile, or while the series still runs
   (link: a link that comes back). Once GetAvailableCameras counts the camera again, the program
   shuts it down and initialises it anew, which must reach the same camera (its serial number) and
   acquire: with the handle it took before (handle), or with none taken at all (none: slot 0 of a
   program that never calls GetCameraHandle). With its handle, a new count gives the camera the
   handle it had, and the machine's second USB camera (when its serial number is given) keeps its
   own handle and camera throughout.

       UsbCameraReplug <folder of detector.ini> handle|none replug|link <serial> [<second serial>]

   Exits 0 when every answer held. */
#include "ProgramBasics.h" /* first: it asks for the POSIX pause */
#include "ProgramCalls.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "orvelsdk.h"

enum { kFailureStatus = 1, kSide = 64, kImages = 3, kLinkSeriesImages = 40 };

/* The handles the program holds: the camera that is unplugged, and the second USB camera (0:
   none). */
typedef struct Handles {
    int camera;
    int second;
} Handles;

/* Whether the cameras counted now have the handles the program took for them, whatever index
   the count gives each (a camera plugged back in may be listed after the others). */
static int KeepTheirHandles(const Handles* handles, const char* when) {
    const int expected = handles->second != 0 ? 2 : 1;
    int found[2] = {0, 0};
    int index;
    for (index = 0; index < expected; ++index) {
        int handle = 0;
        if (!Succeeded("GetCameraHandle", GetCameraHandle(index, &handle))) {
            return 0;
        }
        found[index] = handle;
    }
    if (expected == 1 ? found[0] != handles->camera
                      : !((found[0] == handles->camera && found[1] == handles->second) ||
                          (found[0] == handles->second && found[1] == handles->camera))) {
        fprintf(stderr, "%s: the systems have the handles %d and %d, expected %d and %d\n", when,
                found[0], found[1], handles->camera, handles->second);
        return 0;
    }
    return 1;
}

/* A series through the link's return: a kinetic series longer than the frames before the unplug,
   which either goes on to its end or ends with the head error, but ends. */
static int SeriesThroughALinkReturn(void) {
    unsigned int answer = ORVEL_SUCCESS;
    int status;
    if (!Succeeded("SetReadMode", SetReadMode(kProgramImageReadMode)) ||
        !Succeeded("SetImage", SetImage(1, 1, 1, kSide, 1, kSide)) ||
        !Succeeded("SetExposureTime", SetExposureTime(0.001f)) ||
        !Succeeded("SetAcquisitionMode", SetAcquisitionMode(kProgramKineticSeries)) ||
        !Succeeded("SetNumberKinetics", SetNumberKinetics(kLinkSeriesImages)) ||
        !Succeeded("StartAcquisition", StartAcquisition())) {
        return 0;
    }
    status = WaitUntilSeriesEnded(&answer);
    if (!Succeeded("GetStatus", answer)) {
        return 0;
    }
    if (status != ORVEL_IDLE && status != kProgramHeadError) {
        fprintf(stderr, "the series through the link's return: status %d, expected %d or %d\n",
                status, ORVEL_IDLE, kProgramHeadError);
        return 0;
    }
    return 1;
}

int main(int argc, char** argv) {
    const char* folder = argc > 1 ? argv[1] : "";
    const int withHandle = argc > 2 && strcmp(argv[2], "handle") == 0;
    const int link = argc > 3 && strcmp(argv[3], "link") == 0;
    const int serial = argc > 4 ? atoi(argv[4]) : 0;
    const int secondSerial = argc > 5 ? atoi(argv[5]) : 0;
    Handles handles = {0, 0};
    int cameras = 0;
    int ok;
    if (argc < 5 || (!withHandle && strcmp(argv[2], "none") != 0) ||
        (!link && strcmp(argv[3], "replug") != 0)) {
        fprintf(stderr, "usage: %s folder handle|none replug|link serial [second serial]\n",
                argv[0]);
        return kFailureStatus;
    }
    if (!Succeeded("GetAvailableCameras", GetAvailableCameras(&cameras)) || cameras < 1) {
        return kFailureStatus;
    }
    if (withHandle && (!Succeeded("GetCameraHandle", GetCameraHandle(0, &handles.camera)) ||
                       (secondSerial != 0 &&
                        !Succeeded("GetCameraHandle", GetCameraHandle(1, &handles.second))) ||
                       !Succeeded("SetCurrentCamera", SetCurrentCamera(handles.camera)))) {
        return kFailureStatus;
    }
    if (!Succeeded("Initialize", Initialize(folder)) ||
        !HasSerialNumber("the USB camera", serial) ||
        !(link ? SeriesThroughALinkReturn() : RunSeriesUntilTheCableComesOut(kSide)) ||
        !WaitUntilCounted(cameras)) {
        return kFailureStatus;
    }

    /* Back on the bus, the camera starts anew under the handle the program uses. */
    ok = (!withHandle || Succeeded("SetCurrentCamera", SetCurrentCamera(handles.camera))) &&
         Succeeded("ShutDown after the replug", ShutDown()) &&
         Succeeded("Initialize after the replug", Initialize(folder)) &&
         HasSerialNumber("the replugged camera", serial) &&
         AcquiresData("the replugged camera", kSide, kImages);
    if (ok && withHandle) {
        ok = Succeeded("GetAvailableCameras", GetAvailableCameras(&cameras)) &&
             KeepTheirHandles(&handles, "after the replug");
        ok = ok &&
             (secondSerial == 0 ||
              (InitializeAs(folder, handles.second, "the second USB camera", secondSerial) &&
               Succeeded("ShutDown", ShutDown()))) &&
             Succeeded("SetCurrentCamera", SetCurrentCamera(handles.camera));
    }
    ok = ok && Succeeded("ShutDown", ShutDown());
    printf("the USB camera %s %s: %s\n", link ? "through a link's return" : "replugged",
           withHandle ? "with its handle" : "without a handle taken",
           ok ? "the same camera again" : "wrong");
    return ok ? 0 : kFailureStatus;
}
