// Reading and writing a physical value through a head register. Minimal form: the I2C reader and
// writer code brings the operations.
#pragma once

class IReader {
public:
    virtual ~IReader() = default;
};

class IWriter {
public:
    virtual ~IWriter() = default;
};
