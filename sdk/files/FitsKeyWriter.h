// One pass of FITS keyword writes sharing one CFITSIO status: each key is updated in place when
// the header holds it and appended otherwise; after the first failure (logged once) CFITSIO
// writes nothing more in the pass. Each value goes from a variable of its datatype's C type.
#pragma once

#include <fitsio.h>

#include <cstdint>

class TFitsKeyWriter {
public:
    explicit TFitsKeyWriter(fitsfile* file) : mFile(file) {}

    void Text(const char* key, const char* value, const char* comment);
    // Whole 32-bit value (TINT); keywords never wrap to 16 bits.
    void Integer(const char* key, int32_t value, const char* comment);
    void Unsigned(const char* key, uint32_t value, const char* comment);
    void Long(const char* key, long value, const char* comment);
    void Float(const char* key, float value, const char* comment);
    void Double(const char* key, double value, const char* comment);
    // True when `value` is non-zero.
    void Logical(const char* key, int32_t value, const char* comment);
    // A whole 80-column card of `key`, replaced or appended.
    void Card(const char* key, const char* card);

    int32_t Status() const { return mStatus; }

private:
    void Update(int dataType, const char* key, void* value, const char* comment);

    fitsfile* mFile;
    int mStatus = 0;
};
