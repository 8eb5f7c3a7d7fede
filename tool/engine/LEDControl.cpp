// TLEDControl: the LED record's reset; the writes over the head's I2C bus come with the LED set-up.
#include "engine/LEDControl.h"

int TLEDControl::Reset() {
    mRecord = TRecord{};
    return 0;
}
