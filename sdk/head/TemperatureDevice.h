// The temperature device of a head: how its sensor temperature is read and its cooling target
// written. Minimal form: the temperature device code brings the operations.
#pragma once

class ITemperatureDevice {
public:
    virtual ~ITemperatureDevice() = default;
};
