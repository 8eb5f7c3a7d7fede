// The older block-only I2C adapter of a camera, kept per camera by the camera initialisation:
// TI2c with TCameraI2c over the head controller's block write and burst read.
#pragma once

#include <cstdint>

class Micro;

class TI2c {
public:
    virtual ~TI2c() = default;
    // Note the order: the bytes come before the count. 0 on success, non-zero on failure.
    virtual int BlockWrite(uint8_t address, const uint8_t* bytes, int32_t count) = 0;
    virtual int BlockRead(uint8_t address, uint8_t* bytes, int32_t count) = 0;

protected:
    TI2c() = default;
    TI2c(const TI2c&) = default;
    TI2c& operator=(const TI2c&) = default;
};

class TCameraI2c final : public TI2c {
public:
    static constexpr int kDone = 0;
    static constexpr int kFailed = 2;

    // `owner` outlives the adapter.
    explicit TCameraI2c(Micro& owner) : mOwner(owner) {}

    // kDone when the head controller's transfer succeeded, else kFailed.
    int BlockWrite(uint8_t address, const uint8_t* bytes, int32_t count) override;
    int BlockRead(uint8_t address, uint8_t* bytes, int32_t count) override;

private:
    Micro& mOwner;
};
