// The head controller of one camera, as far as the process frame and the USB acquisition-status
// poller use it: the cooler mode kept for closing, closing the device and the acquisition status
// of the heads that report one. The head controller's own work grows around these.
#pragma once

#include <cstdint>

class Micro {
public:
    Micro() = default;
    virtual ~Micro() = default;
    Micro(const Micro&) = delete;
    Micro& operator=(const Micro&) = delete;

    // 0: the camera's cooler is switched off when the camera is closed; non-zero keeps it running.
    int32_t GetCoolerMode() const { return mCoolerMode; }
    void SetCoolerMode(int32_t coolerMode) { mCoolerMode = coolerMode; }

    // Closes the head controller's device; does nothing without a device. Returns a result code.
    virtual uint32_t CloseDevice();

    // Writes the head's acquisition status and returns 20002: for heads that report one, 3 while
    // an acquisition is in progress and 4 when none is; 0 for every other head. On a failed read
    // it returns 20001 and writes nothing.
    virtual uint32_t CheckTirelPemrinStatus(int32_t& status);

private:
    int32_t mCoolerMode = 0;
};
