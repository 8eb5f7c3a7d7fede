/* A program of the user's own in the sequencer's memory: after one ordinary image the program
   writes a sequencer memory image into the head with the raw I2C calls (the external bus off,
   then burst writes to the head's sequencer device 0x70: selection 0x23 := 0, address 0x1B := 0,
   then the image), and starts a second acquisition. Whatever the image holds, the camera answers
   the start and the acquisition ends. Then, with the image written again after the SDK has
   prepared a run till abort, the camera answers that start too, is acquiring, and ShutDown ends
   the acquisition and returns.

       SequencerImage <detector.ini folder> <image file> <bytes to skip before the image>

   Exits 0 when every call returned and the calls that must succeed did; the sequence of calls
   and their results goes to stdout. */
#define _POSIX_C_SOURCE 200809L

#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <time.h>

#include "orvelsdk.h"

#define kImageBytes 5632
#define kSequencerDevice 0x70

static unsigned char gImage[kImageBytes];

static int Check(const char* name, unsigned int result, unsigned int wanted) {
    printf("%s -> %u\n", name, result);
    fflush(stdout);
    if (result != wanted) {
        printf("FAIL: %s answered %u, not %u\n", name, result, wanted);
        return 0;
    }
    return 1;
}

/* Writes the first `bytes` of the image into the sequencer's memory through the raw I2C calls,
   in pieces of 48 bytes, each after an address reset, as the SDK loads a USB head (a PCI head
   takes them the same way). */
static int WriteImage(size_t bytes) {
    unsigned char select[2] = {0x23, 0x00};
    unsigned char address[2] = {0x1B, 0x00};
    size_t at;
    int ok = Check("ovsys_EnableExternalI2CBus(0)", ovsys_EnableExternalI2CBus(0), ORVEL_SUCCESS);
    ok = Check("I2CBurstWrite selection", I2CBurstWrite(kSequencerDevice, 2, select),
               ORVEL_SUCCESS) &&
         ok;
    for (at = 0; at < bytes; at += 48) {
        const size_t n = bytes - at < 48 ? bytes - at : 48;
        ok = Check("I2CBurstWrite address", I2CBurstWrite(kSequencerDevice, 2, address),
                   ORVEL_SUCCESS) &&
             ok;
        ok = Check("I2CBurstWrite image", I2CBurstWrite(kSequencerDevice, (long)n, gImage + at),
                   ORVEL_SUCCESS) &&
             ok;
    }
    return ok;
}

/* Waits for the acquisition to end, as a program does: polls its status, for at most a minute. */
static int EndAcquisition(void) {
    int status = ORVEL_ACQUIRING;
    int waits;
    for (waits = 0; waits < 3000; ++waits) {
        struct timespec pause = {0, 20 * 1000 * 1000};
        if (GetStatus(&status) != ORVEL_SUCCESS || status != ORVEL_ACQUIRING) {
            break;
        }
        nanosleep(&pause, NULL);
    }
    printf("status after the acquisition: %d\n", status);
    return status != ORVEL_ACQUIRING;
}

int main(int argc, char** argv) {
    FILE* file;
    size_t got;
    long skip;
    int width = 0;
    int height = 0;
    int status = 0;
    int32_t* data;
    int ok = 1;

    if (argc < 4) {
        fprintf(stderr, "usage: SequencerImage <detector.ini folder> <image file> <skip>\n");
        return 2;
    }
    skip = atol(argv[3]);
    file = fopen(argv[2], "rb");
    if (file == NULL || fseek(file, skip, SEEK_SET) != 0) {
        fprintf(stderr, "cannot read %s\n", argv[2]);
        return 2;
    }
    got = fread(gImage, 1, sizeof gImage, file);
    fclose(file);
    printf("image: %lu bytes\n", (unsigned long)got);
    if (got == 0) {
        fprintf(stderr, "no image in %s\n", argv[2]);
        return 2;
    }

    if (!Check("Initialize", Initialize(argv[1]), ORVEL_SUCCESS)) {
        return 1;
    }
    ok = Check("GetDetector", GetDetector(&width, &height), ORVEL_SUCCESS) && ok;
    ok = Check("SetReadMode", SetReadMode(4), ORVEL_SUCCESS) && ok;
    ok = Check("SetImage", SetImage(1, 1, 1, width, 1, height), ORVEL_SUCCESS) && ok;
    ok = Check("SetExposureTime", SetExposureTime(0.01f), ORVEL_SUCCESS) && ok;
    ok = Check("SetAcquisitionMode", SetAcquisitionMode(1), ORVEL_SUCCESS) && ok;
    ok = Check("StartAcquisition (the SDK's program)", StartAcquisition(), ORVEL_SUCCESS) && ok;
    ok = EndAcquisition() && ok;
    data = (int32_t*)malloc((size_t)width * (size_t)height * sizeof *data);
    if (data != NULL) {
        printf("GetAcquiredData -> %u\n",
               GetAcquiredData(data, (unsigned long)width * (unsigned long)height));
        free(data);
    }

    ok = WriteImage(got) && ok;

    /* The camera runs a program the SDK did not build: it need not make an image of it, but it
       answers the start and ends the acquisition. */
    printf("StartAcquisition (the written program) -> %u\n", StartAcquisition());
    ok = EndAcquisition() && ok;

    /* A run till abort of the written program: the start is answered, the camera acquires (it
       reads the program on its own time, as a camera runs one), and ShutDown ends it. */
    ok = Check("SetAcquisitionMode(5)", SetAcquisitionMode(5), ORVEL_SUCCESS) && ok;
    ok = Check("PrepareAcquisition", PrepareAcquisition(), ORVEL_SUCCESS) && ok;
    ok = WriteImage(got) && ok;
    ok = Check("StartAcquisition (the written program, run till abort)", StartAcquisition(),
               ORVEL_SUCCESS) &&
         ok;
    status = 0;
    ok = Check("GetStatus", GetStatus(&status), ORVEL_SUCCESS) && ok;
    ok = Check("status after the start", (unsigned int)status, ORVEL_ACQUIRING) && ok;
    ok = Check("ShutDown", ShutDown(), ORVEL_SUCCESS) && ok;
    printf(ok ? "all calls returned\n" : "FAILED\n");
    return ok ? 0 : 1;
}
