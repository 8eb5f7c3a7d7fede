// A physical value read from or written to the head (the temperature device's sensor reading and
// cooling target), behind interfaces that hide how the head stores it.
#pragma once

#include <cstdint>

class IReader {
public:
    virtual ~IReader() = default;

    // 0 with the value stored in `*out`, or 1 with `*out` unchanged.
    virtual int32_t Read(double* out) = 0;

protected:
    IReader() = default;
    IReader(const IReader&) = default;
    IReader& operator=(const IReader&) = default;
};

class IWriter {
public:
    virtual ~IWriter() = default;

    // 0 when the value was written, 1 otherwise.
    virtual int32_t Write(double _d_value) = 0;

protected:
    IWriter() = default;
    IWriter(const IWriter&) = default;
    IWriter& operator=(const IWriter&) = default;
};
