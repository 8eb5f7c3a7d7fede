// The Ovida analog front end over its serial port.
#include "head/AFEOvida.h"

// Forwards register operations to a port of its own, which checks ranges and remembers what the
// setters wrote.
AFEOvida::AFEOvida(TI2CInterface* i2cInterface) : mPort(i2cInterface, kPortSelector) {}

int32_t AFEOvida::WriteRegister(uint32_t reg, uint32_t value) {
    return mPort.WriteRegister(reg, value);
}

int32_t AFEOvida::Initialise() {
    // Repeated right after a successful load, this sends only registers 0 and 3, the uncached
    // ones.
    return LoadAFEStartValues(*this, kStartValues);
}

int32_t AFEOvida::SetRegister1(uint16_t value) {
    return mPort.SetRegister1(value);
}

int32_t AFEOvida::SetRegisters4To7(uint16_t value) {
    return mPort.SetRegisters4To7(value);
}

int32_t AFEOvida::SetRegister2(uint16_t value) {
    return mPort.SetRegister2(value);
}
