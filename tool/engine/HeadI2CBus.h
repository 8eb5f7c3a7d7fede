// THeadI2CBus: the SDK's raw I2C calls switched to the camera head's own bus for one scope, and
// back to the external bus at its end on every path, also when a write in between fails.
#pragma once

#include <cstdint>
#include <span>

class THeadI2CBus {
public:
    // Switches to the head's own bus; SwitchResult tells how that went.
    THeadI2CBus();
    // Switches back to the external bus unless Release already did.
    ~THeadI2CBus();
    THeadI2CBus(const THeadI2CBus&) = delete;
    THeadI2CBus& operator=(const THeadI2CBus&) = delete;

    unsigned int SwitchResult() const { return mSwitchResult; }
    // One burst write of `bytes` to 7-bit device `address`; the SDK's result.
    unsigned int Write(uint8_t address, std::span<uint8_t> bytes) const;
    // Switches back to the external bus now; the SDK's result.
    unsigned int Release();

private:
    unsigned int mSwitchResult;
    bool mReleased = false;
};
