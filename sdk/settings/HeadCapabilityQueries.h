// What the capability record asks of a camera's head controller: the head's identity, a few
// feature flags and single front-end register reads. The head controller (Micro) implements it.
#pragma once

#include <cstdint>

class TAcqData;

class IHeadCapabilityQueries {
public:
    virtual ~IHeadCapabilityQueries() = default;

    // Writes the head's product ID and returns a result code (20002 on success).
    virtual uint32_t GetProductID(int32_t& productId) = 0;
    // Writes the driver version (0x0302xxxx, the build in the low 16 bits); a result code.
    virtual uint32_t GetDriverVersion(uint32_t& version) = 0;
    // Sets `value` to 0, then reads register `reg` of I2C device `device` into it; 20002, 20066
    // for an address outside 1..127, 20080 on failure. A byte that could not be read stays 0.
    virtual uint32_t I2CRead(uint8_t device, uint8_t reg, uint8_t& value) = 0;
    // The EM gain register value for `gain` from the head's calibration: 1 when it is positive,
    // 0 when not, -1 for a speed outside the stored range, -3 when the calibration is unusable.
    virtual int32_t ComputeCalibratedEMGain(TAcqData& acqData, int32_t gain, int32_t& value) = 0;
    // Forwards to the camera device's feature query; a result code.
    virtual uint32_t QueryDeviceFeature(uint32_t& value) = 0;

    // Tirel and Pemrin heads with the 285 analog front end.
    virtual bool IsTirel285() const = 0;
    // A camera on USB whose product ID is not 1.
    virtual bool IsUSBAndNotProductID1() const = 0;
    virtual bool HasHighSpeedOption() const = 0;
    // The head controller's crop flag.
    virtual bool GetCropFlag() const = 0;
    // The fast-readout field (allows the 27 MHz maximum rate).
    virtual bool HasFastReadout() const = 0;
    // Product IDs 17, 18, 22 and 26.
    virtual bool HasPerSpeedPreAmpGains() const = 0;
    // Product IDs 17, 18 and 26.
    virtual bool IsVexaUltraOrKolmL() const = 0;
    // The head's sensor text contains "791".
    virtual bool IsColourSensor() const = 0;
    // A USB intensified head whose board revision's second character is a letter B to Z.
    virtual bool IsUSBIntensifiedLaterRevision() const = 0;
    // The head and driver firmware builds carry the newer feature set.
    virtual bool HasFirmwareFeature() const = 0;
    // The front-end board id byte (or the gater mode byte on gated heads).
    virtual uint8_t GetFrontEndBoardId() const = 0;
    // A USB intensified head whose board revision begins with a letter D to Z.
    virtual bool IsDDGLitePresent() const = 0;
};
