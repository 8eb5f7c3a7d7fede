// What a PCI camera device asks of the head controller that owns it: the flags the driver
// connection sets, the camera's INI file, and the head calls of the event handler and of
// acquisition start and abort. The head controller implements it.
#pragma once

#include <cstdint>

#include "device/DeviceHeadController.h"

class IDevicePCIHeadController : public IDeviceHeadController {
public:
    // The camera's INI file (never null; empty when there is none).
    virtual const char* GetIniPath() const = 0;

    // The flags the driver connection sets: the I2C control path, and the kind of controller.
    virtual void SetI2CControlPath(bool present) = 0;
    virtual void SetHighSpeedOption() = 0;
    virtual void SetKCB33Controller() = 0;
    virtual void SetClassicPCIController() = 0;

    // True when metadata (per-image time stamps) is switched on.
    virtual bool IsMetaDataEnabled() const = 0;
    // True when the head's frame counter must be restarted before it wraps.
    virtual bool UsesFrameCounterWrap() const = 0;
    // Stops the head, restarts its frame counter and re-arms it on the current buffer half.
    virtual void RestartFrameCounter() = 0;
    // The per-frame test on the head status (its low 24 bits); true when it fires.
    virtual bool CheckFrameThreshold(uint32_t value) = 0;
    // Opens (true) or closes the shutter; a result code.
    virtual uint32_t WriteShutterControl(bool open) = 0;
    // Passes an acquisition state request to the head; a result code.
    virtual uint32_t ControlAcquisitionState(uint32_t request) = 0;

protected:
    ~IDevicePCIHeadController() = default;
};
