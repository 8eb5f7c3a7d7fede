/* A series of single frames (acquisition mode 9) of three images, as a user sets it through the C
   API, on every camera of the simulation description the environment names. The series either
   acquires, ending idle with its three images, or is refused before it starts: its preparation
   and its start both answer that the camera cannot run it (20010), the camera stays idle, and a
   series of one image then acquires in the same mode. Which of the two the cameras must do is the
   program's second argument; a series that starts and never ends, or ends without its images,
   fails either way.

       SingleFrameSeries <folder of detector.ini> <acquired|refused>

   Prints a row per camera. Exits 0 when every camera did what was asked. */
#include "ProgramChecks.h"

enum { kSingleFrames = 9, kImages = 3, kSide = 32, kImageReadMode = 4 };
enum { kSeriesTooLong = 20010 };

typedef struct Expectation {
    const char* folder;
    int refused; /* 1: the series must be refused before it starts; 0: it must acquire */
} Expectation;

/* Mode 9, `images` images of a kSide x kSide corner of the sensor exposed 10 ms. */
static int SetSeries(int images) {
    return SetAcquisitionMode(kSingleFrames) == ORVEL_SUCCESS &&
           SetNumberAccumulations(1) == ORVEL_SUCCESS &&
           SetNumberKinetics(images) == ORVEL_SUCCESS &&
           SetReadMode(kImageReadMode) == ORVEL_SUCCESS &&
           SetImage(1, 1, 1, kSide, 1, kSide) == ORVEL_SUCCESS &&
           SetExposureTime(0.01f) == ORVEL_SUCCESS;
}

/* The series of three acquires: it ends idle and gives its three images. */
static int Acquires(int32_t* data, char* verdict, size_t room) {
    const ProgramScan scan = ProgramAcquire(data, (unsigned long)kSide * kSide * kImages, 1);
    snprintf(verdict, room, "acquired: %s", scan.verdict);
    return scan.ok;
}

/* The series of three is refused before it starts, the camera stays idle, and a series of one
   image acquires in the same mode. */
static int IsRefusedBeforeItStarts(int32_t* data, char* verdict, size_t room) {
    const unsigned int prepared = PrepareAcquisition();
    const unsigned int started = prepared == kSeriesTooLong ? StartAcquisition() : 0;
    int status = 0;
    ProgramScan one;
    if (prepared == ORVEL_SUCCESS) {
        /* Shows how such a series goes: started, it must still end. */
        const unsigned int start = StartAcquisition();
        snprintf(verdict, room, "prepared; start %u, status %d", start,
                 start == ORVEL_SUCCESS ? ProgramWaitUntilEnded() : 0);
        return 0;
    }
    if (prepared != kSeriesTooLong || started != kSeriesTooLong) {
        snprintf(verdict, room, "not refused: prepare %u, start %u", prepared, started);
        return 0;
    }
    if (GetStatus(&status) != ORVEL_SUCCESS || status != ORVEL_IDLE) {
        snprintf(verdict, room, "refused, but status %d", status);
        return 0;
    }
    if (!SetSeries(1)) {
        snprintf(verdict, room, "refused; a series of one not set");
        return 0;
    }
    one = ProgramAcquire(data, (unsigned long)kSide * kSide, 1);
    snprintf(verdict, room, "refused (%u); one image: %s", prepared, one.verdict);
    return one.ok;
}

static int UseCamera(int index, void* context) {
    const Expectation* expectation = context;
    CapabilitiesRecord caps;
    int width = 0, height = 0, ok = 0;
    char verdict[96] = "";
    int32_t* data;
    if (!ProgramInitialiseCamera(index, expectation->folder, &caps, &width, &height)) {
        return 0;
    }
    data = malloc(sizeof(int32_t) * ((size_t)kSide * kSide * kImages + 1));
    if (data == NULL || width < kSide || height < kSide) {
        snprintf(verdict, sizeof verdict, "no room for the images");
    } else if (!SetSeries(kImages)) {
        snprintf(verdict, sizeof verdict, "a mode-9 series of %d not set", kImages);
    } else if (expectation->refused) {
        ok = IsRefusedBeforeItStarts(data, verdict, sizeof verdict);
    } else {
        ok = Acquires(data, verdict, sizeof verdict);
    }
    free(data);
    printf("camera %d | mode 9, %d images | %-4s | %s\n", index, kImages, ok ? "pass" : "FAIL",
           verdict);
    return ShutDown() == ORVEL_SUCCESS && ok;
}

int main(int argc, char** argv) {
    Expectation expectation = {argc > 1 ? argv[1] : "", 0};
    const char* asked = argc > 2 ? argv[argc - 1] : "";
    if (strcmp(asked, "refused") == 0) {
        expectation.refused = 1;
    } else if (strcmp(asked, "acquired") != 0) {
        printf("usage: SingleFrameSeries <folder of detector.ini> <acquired|refused>\n");
        return 2;
    }
    return ProgramUseEveryCamera(UseCamera, &expectation);
}
