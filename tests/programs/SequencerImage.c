/* A program of the user's own in the sequencer's memory: after one ordinary image the program
   writes a sequencer memory image into the head with the raw I2C calls (the external bus off,
   then burst writes to the head's sequencer device 0x70: selection 0x23 := 0, address 0x1B := 0,
   then the image), and starts a second acquisition. Whatever the image holds, the camera answers
   the start and the acquisition ends; ShutDown then returns.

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
    long at;
    unsigned char select[2] = {0x23, 0x00};
    unsigned char address[2] = {0x1B, 0x00};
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

    ok = Check("ovsys_EnableExternalI2CBus(0)", ovsys_EnableExternalI2CBus(0), ORVEL_SUCCESS) && ok;
    ok = Check("I2CBurstWrite selection", I2CBurstWrite(kSequencerDevice, 2, select),
               ORVEL_SUCCESS) &&
         ok;
    /* In pieces of 48 bytes, each after an address reset, as the SDK loads a USB head; a PCI head
       takes them the same way. */
    for (at = 0; at < (long)got; at += 48) {
        const long n = (long)got - at < 48 ? (long)got - at : 48;
        ok = Check("I2CBurstWrite address", I2CBurstWrite(kSequencerDevice, 2, address),
                   ORVEL_SUCCESS) &&
             ok;
        ok = Check("I2CBurstWrite image", I2CBurstWrite(kSequencerDevice, (int)n, gImage + at),
                   ORVEL_SUCCESS) &&
             ok;
    }

    /* The camera runs a program the SDK did not build: it need not make an image of it, but it
       answers the start and ends the acquisition. */
    printf("StartAcquisition (the written program) -> %u\n", StartAcquisition());
    ok = EndAcquisition() && ok;
    ok = Check("ShutDown", ShutDown(), ORVEL_SUCCESS) && ok;
    printf(ok ? "all calls returned\n" : "FAILED\n");
    return ok ? 0 : 1;
}
