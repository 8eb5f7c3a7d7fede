// The head's EEPROM write protection (device 0x2F register 0, or the USB protected-access
// requests): set at power-up, released by {0, 0x00}, set again by {0, 0xFF}.
#pragma once

#include <atomic>

namespace OrvelSim {

class WriteProtectLatch {
public:
    static constexpr unsigned char kRelease = 0x00;
    static constexpr unsigned char kSet = 0xFF;

    bool IsSet() const { return mSet; }
    void Set(bool set) { mSet = set; }
    // Applies a value written to the protection register; values other than the two codes
    // leave the latch as it is (the register doubles as a voltage DAC channel).
    void ApplyRegisterValue(unsigned char value) {
        if (value == kRelease) {
            mSet = false;
        } else if (value == kSet) {
            mSet = true;
        }
    }

private:
    std::atomic<bool> mSet{true};
};

}  // namespace OrvelSim
