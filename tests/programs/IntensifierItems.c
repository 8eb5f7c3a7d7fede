/* A user's program that reads the intensifier head record of its camera through the shared
   library: before Initialize the call answers that nothing is initialised; after it the tube's
   diameter text (item 24) and the number of rows of the optical table (item 40) are the ones the
   camera's record holds, a null buffer and the ids outside the record's 1 to 46 are refused.

       IntensifierItems <detector.ini folder> tube=<text> points=<rows>

   Exits 0 when every answer was the one expected. */
#define _POSIX_C_SOURCE 200809L /* nanosleep in strict C, for the shared checks */

#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include "ProgramBasics.h"

enum { kTubeItem = 24, kPointsItem = 40, kLastItem = 46, kItemRoom = 64 };

/* The text after `key` and "=" in `argument`, or null when it names another key. */
static const char* ValueOf(const char* argument, const char* key) {
    const size_t length = strlen(key);
    return strncmp(argument, key, length) == 0 && argument[length] == '=' ? argument + length + 1
                                                                          : NULL;
}

int main(int argc, char** argv) {
    const char* tube = NULL;
    long points = -1;
    int i;
    int ok = 1;
    char text[kItemRoom];
    int32_t rows = -1;
    for (i = 2; i < argc; ++i) {
        if (ValueOf(argv[i], "tube") != NULL) {
            tube = ValueOf(argv[i], "tube");
        } else if (ValueOf(argv[i], "points") != NULL) {
            points = strtol(ValueOf(argv[i], "points"), NULL, 10);
        }
    }
    if (argc < 2 || tube == NULL || points < 0) {
        fprintf(stderr,
                "usage: IntensifierItems <detector.ini folder> tube=<text> points=<rows>\n");
        return 2;
    }

    memset(text, 0, sizeof text);
    ok = Expect("ovsys_GetIntensifierItem before Initialize",
                ovsys_GetIntensifierItem(kTubeItem, text), ORVEL_NOT_INITIALIZED) &&
         ok;
    if (!Succeeded("Initialize", Initialize(argv[1]))) {
        return 1;
    }

    if (Succeeded("ovsys_GetIntensifierItem(24)", ovsys_GetIntensifierItem(kTubeItem, text))) {
        printf("tube %s\n", text);
        if (strcmp(text, tube) != 0) {
            fprintf(stderr, "tube \"%s\", expected \"%s\"\n", text, tube);
            ok = 0;
        }
    } else {
        ok = 0;
    }
    if (Succeeded("ovsys_GetIntensifierItem(40)", ovsys_GetIntensifierItem(kPointsItem, &rows))) {
        printf("optical table rows %ld\n", (long)rows);
        if (rows != points) {
            fprintf(stderr, "%ld optical table rows, expected %ld\n", (long)rows, points);
            ok = 0;
        }
    } else {
        ok = 0;
    }
    ok = Expect("ovsys_GetIntensifierItem with no buffer",
                ovsys_GetIntensifierItem(kTubeItem, NULL), ORVEL_P2INVALID) &&
         ok;
    ok =
        Expect("ovsys_GetIntensifierItem(0)", ovsys_GetIntensifierItem(0, text), ORVEL_P1INVALID) &&
        ok;
    ok = Expect("ovsys_GetIntensifierItem(47)", ovsys_GetIntensifierItem(kLastItem + 1, text),
                ORVEL_P1INVALID) &&
         ok;

    ok = Succeeded("ShutDown", ShutDown()) && ok;
    return ok ? 0 : 1;
}
