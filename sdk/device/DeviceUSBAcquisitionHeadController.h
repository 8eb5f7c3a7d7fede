// What the USB camera device's acquisition path asks of the head controller that owns it: the
// frame the acquisition preparation stored, the head kinds that decide byte order and transfer
// lengths, the head calls of acquisition start, abort and frame counting, and the delay-generator
// stepping of the API. Micro implements it.
#pragma once

#include <cstdint>

class IUSBAcquisitionHeadController {
public:
    // Pixels of one readout frame as the acquisition preparation stored them.
    virtual uint32_t GetFramePixelCount() const = 0;
    // True when the per-acquisition frame parameter of the head record is not negative.
    virtual bool IsHeadFrameParameterSet() const = 0;
    // Frames the camera sends in the acquisition (0 or 1 before the first set-up).
    virtual uint32_t GetExpectedFrameCount() const = 0;

    // Head kinds (from the product id and the front-end board id read at initialisation).
    virtual bool IsUSBPlatformProduct() const = 0;
    virtual uint8_t GetFrontEndBoardId() const = 0;
    // True when the head shortens the last transfer of an acquisition to the frames left.
    virtual bool HasRecentFrontEndBoard() const = 0;
    virtual bool IsVexaUltraModel() const = 0;
    // True when the camera's capabilities carry feature bit 28 (the head error register).
    virtual bool HasFeatureBit28() const = 0;

    // True when the head's frame counter must be restarted before it wraps.
    virtual bool UsesFrameCounterWrap() const = 0;
    // Restarts the head's front-end frame counter (over I2C when the control path is there).
    virtual void ResetFrontEndCounter() = 0;
    // Writes a block to an I2C device of the head; a result code.
    virtual uint32_t I2CBlockWrite(uint8_t deviceAddress, int32_t length, const uint8_t* bytes) = 0;
    // Passes an acquisition state request to the head (5 after an abort); a result code.
    virtual uint32_t ControlAcquisitionState(uint32_t request) = 0;
    // Tirel and Pemrin heads: 3 acquiring or 4 idle from the head's status register; other heads
    // 0. 20002, or 20001 when the read failed.
    virtual uint32_t CheckTirelPemrinStatus(int32_t& status) = 0;
    // The head controller the acquisition-status routine polls; null polls nothing.
    virtual IUSBAcquisitionHeadController* AcquisitionStatusSource() = 0;

    // The API's delay-generator stepping of this camera: true for a kinetic series with the gate
    // delay or width stepping on; the gate settings of image `imageNumber` written.
    virtual bool IsKineticGateStepping() = 0;
    virtual void ApplyKineticGateStep(int32_t imageNumber) = 0;

protected:
    ~IUSBAcquisitionHeadController() = default;
};
