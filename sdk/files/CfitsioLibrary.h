// CFITSIO bound when the first FITS file is written, not when the SDK loads: the library brings a
// network and TLS stack of some forty libraries with it, which a program that never writes FITS
// should not load, and whose exit handlers take the C library's locale lock in every child the
// program forks.
#pragma once

#include <fitsio.h>

// The CFITSIO calls the FITS writer makes, each named after the library's long name.
struct TCfitsioCalls {
    int (*InitCfitsio)();
    int (*CreateDiskFile)(fitsfile** file, const char* name, int* status);
    int (*CreateImage)(fitsfile* file, int bitsPerPixel, int axes, long* lengths, int* status);
    int (*WriteImage)(fitsfile* file, int dataType, LONGLONG firstElement, LONGLONG elements,
                      void* values, int* status);
    int (*WriteComment)(fitsfile* file, const char* comment, int* status);
    int (*UpdateKey)(fitsfile* file, int dataType, const char* key, void* value,
                     const char* comment, int* status);
    int (*UpdateCard)(fitsfile* file, const char* key, const char* card, int* status);
    int (*CreateTable)(fitsfile* file, int tableType, LONGLONG rows, int columns, char** names,
                       char** formats, char** units, const char* extensionName, int* status);
    int (*WriteColumn)(fitsfile* file, int dataType, int column, LONGLONG firstRow,
                       LONGLONG firstElement, LONGLONG elements, void* values, int* status);
    int (*MoveToHdu)(fitsfile* file, int hdu, int* hduType, int* status);
    int (*CloseFile)(fitsfile* file, int* status);
    void (*GetErrorStatus)(int status, char* text);
};

// The library's calls, loaded and looked up at the first call of the process (its I/O drivers
// registered too); null when the library or one of its calls cannot be found. Safe from any
// thread; the library stays loaded for the rest of the process. Every open `fitsfile` came from
// CreateDiskFile, so code that holds one calls through the result without a check.
const TCfitsioCalls* Cfitsio();
