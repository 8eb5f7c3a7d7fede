// The temperature device of a head whose cooling controller sits behind I2C registers described
// by equations: sensor temperature, cooling target and current set point, in degrees Celsius.
#pragma once

#include <cstdint>

class ITemperatureDevice {
public:
    virtual ~ITemperatureDevice() = default;

    // Sets the cooling target. 0 success, 1 failure.
    virtual int32_t SetTemperature(double value) = 0;
    // The set point the head now works to, in `*out`. 0 success, 1 failure (`*out` unchanged).
    virtual int32_t GetSetPoint(double* out) = 0;
    // The sensor temperature, in `*out`. 0 success, 1 failure (`*out` unchanged).
    virtual int32_t GetTemperature(double* out) = 0;

protected:
    ITemperatureDevice() = default;
    ITemperatureDevice(const ITemperatureDevice&) = default;
    ITemperatureDevice& operator=(const ITemperatureDevice&) = default;
};
