// The Tirel 285 analog front end over its serial port.
#include "head/AFETirel285.h"

// Drives the front end through its own register port and supplies the values for EM gain on and
// off. The presets are only returned; a caller has to pass them to the setters to reach the head.
AFETirel285::AFETirel285(TI2CInterface* i2cInterface) : mPort(i2cInterface, kPortSelector) {}

int32_t AFETirel285::WriteRegister(uint32_t reg, uint32_t value) {
    return mPort.WriteRegister(reg, value);
}

int32_t AFETirel285::Initialise() {
    return LoadAFEStartValues(*this, kStartValues);
}

int32_t AFETirel285::SetRegister1(uint16_t value) {
    return mPort.SetRegister1(value);
}

int32_t AFETirel285::SetRegisters4To7(uint16_t value) {
    return mPort.SetRegisters4To7(value);
}

int32_t AFETirel285::SetRegister2(uint16_t value) {
    return mPort.SetRegister2(value);
}

uint16_t AFETirel285::GetRegister1Preset(int32_t emGain) const {
    // The value without EM gain equals the start-up value of register 1, as it does for registers
    // 4 to 7.
    return emGain != 0 ? 77 : 124;
}

uint16_t AFETirel285::GetRegisters4To7Preset(int32_t emGain) const {
    return emGain != 0 ? 58 : 31;
}

uint16_t AFETirel285::GetRegister2Preset() const {
    return 125;
}
