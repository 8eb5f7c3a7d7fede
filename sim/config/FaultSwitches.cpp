// Fault switches of one simulated camera.
#include "sim/config/FaultSwitches.h"

namespace OrvelSim {

// Stores each switch separately, so a device running on another thread can briefly see a mix of
// old and new settings.
void FaultSwitches::Apply(const FaultSettings& settings) {
    mailboxSilent = settings.mailboxSilent;
    mailboxWrongEcho = settings.mailboxWrongEcho;
    mailboxBadChecksum = settings.mailboxBadChecksum;
    eepromWriteFails = settings.eepromWriteFails;
    eepromReadBackDiffers = settings.eepromReadBackDiffers;
    eepromCorruptedWrites = 0;
    usbTimeout = settings.usbTimeout;
    usbStall = settings.usbStall;
    usbUnplugAfterFrames = settings.usbUnplugAfterFrames;
    usbReplugAfterMs = settings.usbReplugAfterMs;
    usbReplugPowerLost = settings.usbReplugPowerLost;
    driverRequestFails = settings.driverRequestFails;
    framesLost = settings.framesLost;
    overTemperature = settings.overTemperature;
    sensorModeSwitchPending = settings.sensorModeSwitchPending;
    // These faults have no field in FaultSettings; resetting them here lets Clear end the ones a
    // test has set directly.
    mailboxSilentCommand = -1;
    mailboxSilentParameter = -1;
    mWriteFault = -1;
    mReadFault = -1;
    mBurstReadFault = -1;
    refusedCommand = 0;
    // An array of atomics cannot be assigned as a whole, so each element is stored by itself.
    for (uint32_t address = 0; address < mI2CNack.size(); ++address) {
        mI2CNack[address] = settings.i2cNack[address];
    }
}

void FaultSwitches::SetI2CNack(uint32_t address, bool nack) {
    if (address < mI2CNack.size()) {
        mI2CNack[address] = nack;
    }
}

// The range test comes first and guards the array access; an address of 128 or more reports false.
bool FaultSwitches::IsI2CNack(uint32_t address) const {
    return address < mI2CNack.size() && mI2CNack[address].load();
}

}  // namespace OrvelSim
