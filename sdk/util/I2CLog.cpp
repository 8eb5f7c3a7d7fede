// Line formats and device filter of the I2C traffic log.
#include "util/I2CLog.h"

#include <algorithm>

namespace {

// Writes one text line per I2C transfer, relying on the base class for switches, file and number
// formats. The constructor reads the settings once. Each public log call picks its label and ends
// in LogSingle or LogBurst, which check the log switch and the device filter before they begin a
// line.
constexpr TTextLogFile::SwitchKeys kSwitchKeys = {"LogI2C", "HexI2C", 0, "EditableI2CLog"};
constexpr const char* kDeviceListKey = "LogI2CDevices";
constexpr std::size_t kDeviceListLength = 254;

// All four labels are ten characters long, so the fields after them line up.
constexpr const char* kWriteLabel = ":  I2C_WR:";
constexpr const char* kReadLabel = ":  I2C_RD:";
constexpr const char* kBurstWriteLabel = ": I2C_BWR:";
constexpr const char* kBurstReadLabel = ": I2C_BRD:";

}  // namespace

TI2CLog::TI2CLog(const char* iniPath, int cameraIndex) {
    ReadSwitches(iniPath, kSwitchKeys);
    SetFileName("I2CLog%d.txt", cameraIndex);
    if (IsEnabled()) {
        Open();
    }
    // Read even when the log is off, since IsDeviceLogged answers from this list alone.
    mDevices = ReadNumberList(iniPath, kDeviceListKey, kDeviceListLength, 10);
}

int TI2CLog::LogWrite(uint8_t device, uint8_t registerAddress, uint8_t value) {
    return LogSingle(kWriteLabel, device, registerAddress, value);
}

int TI2CLog::LogRead(uint8_t device, uint8_t registerAddress, const uint8_t* value) {
    if (value == nullptr) {
        return kDone;
    }
    return LogSingle(kReadLabel, device, registerAddress, *value);
}

int TI2CLog::LogBurstWrite(uint8_t device, int32_t count, const uint8_t* bytes) {
    return LogBurst(kBurstWriteLabel, device, count, bytes);
}

int TI2CLog::LogBurstRead(uint8_t device, int32_t count, const uint8_t* bytes) {
    return LogBurst(kBurstReadLabel, device, count, bytes);
}

// The address is compared as a number: with the list "72,80", device 72 passes and 73 does not. A
// listed value outside 0 to 255 matches no device.
bool TI2CLog::IsDeviceLogged(uint8_t device) const {
    return mDevices.empty() ||
           std::find(mDevices.begin(), mDevices.end(), device) != mDevices.end();
}

int TI2CLog::LogSingle(const char* label, uint8_t device, uint8_t registerAddress, uint8_t value) {
    if (!IsEnabled() || !IsDeviceLogged(device)) {
        return kDone;
    }
    Line line(*this);
    std::ostream& stream = line.Stream();
    stream << label;
    WriteNumber(stream, device, 2);
    stream << '-';
    WriteNumber(stream, registerAddress, 2);
    stream << '-';
    WriteNumber(stream, value, 2);
    return kDone;
}

int TI2CLog::LogBurst(const char* label, uint8_t device, int32_t count, const uint8_t* bytes) {
    if (!IsEnabled() || !IsDeviceLogged(device)) {
        return kDone;
    }
    Line line(*this);
    std::ostream& stream = line.Stream();
    stream << label;
    WriteNumber(stream, device, 2);
    stream << '-';
    WriteDecimal(stream, count, 4);
    stream << '-';
    // A negative count still appears in the count field but must not reach the cast, where -1
    // would become 4294967295 bytes.
    WriteBytes(stream, count > 0 ? static_cast<uint32_t>(count) : 0, bytes, /*wrap=*/false);
    return kDone;
}
