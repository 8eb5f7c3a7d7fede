// The I2C traffic log of one camera head: a line per single or burst transfer on the head's or
// the external I2C bus, filtered by device address, in "I2CLog<camera>.txt".
#pragma once

#include <cstdint>
#include <vector>

#include "util/TextLogFile.h"

class TI2CLog : public TTextLogFile {
public:
    // Reads the keys LogI2C, HexI2C, EditableI2CLog and LogI2CDevices (a list of decimal
    // addresses, e.g. "72,80") from section "System" of `iniPath` and, when LogI2C is on,
    // opens "I2CLog<cameraIndex>.txt" in the working directory.
    TI2CLog(const char* iniPath, int cameraIndex);

    // Each writes one line when the log is on and the device passes the filter; always kDone.
    // A single write, before the transfer.
    int LogWrite(uint8_t device, uint8_t registerAddress, uint8_t value);
    // A single read, after the transfer: `value` is what the read left in the caller's byte
    // (null: no line).
    int LogRead(uint8_t device, uint8_t registerAddress, const uint8_t* value);
    // Burst transfers of `count` bytes (a negative count shows no bytes).
    int LogBurstWrite(uint8_t device, int32_t count, const uint8_t* bytes);
    int LogBurstRead(uint8_t device, int32_t count, const uint8_t* bytes);

    // True when the device list is empty or holds `device`.
    bool IsDeviceLogged(uint8_t device) const;

private:
    int LogSingle(const char* label, uint8_t device, uint8_t registerAddress, uint8_t value);
    int LogBurst(const char* label, uint8_t device, int32_t count, const uint8_t* bytes);

    std::vector<int32_t> mDevices;
};
