// The capability record's questions answered for a simulated head until the head controller
// grows them: identity and front-end registers come from the simulated head (its description and
// its I2C bus), the feature flags from the test.
#pragma once

#include <cstdint>

#include "settings/HeadCapabilityQueries.h"
#include "sim/head/SimulatedHead.h"

// Keeps a reference to the head, which must outlive this object. The product id, the transport
// flag and the board id are taken once, at construction, while I2CRead goes to the bus on each
// call. A test may change the public fields at any time, and the next answer follows them.
class SimulatedHeadQueries : public IHeadCapabilityQueries {
public:
    static constexpr uint32_t kSuccess = 20002;
    static constexpr uint32_t kBadAddress = 20066;
    static constexpr uint32_t kI2CFailure = 20080;
    static constexpr uint8_t kFrontEnd = 112;

    explicit SimulatedHeadQueries(OrvelSim::SimulatedHead& head)
        : productId(head.Description().productId), mHead(head) {
        // Worked out once from the description, so a test that changes productId later must set
        // this flag as well.
        usbAndNotProduct1 =
            head.Description().transport == OrvelSim::Transport::Usb && productId != 1;
        // The result is not checked: I2CRead zeroes its output first, so a head that does not
        // acknowledge leaves the board id at 0. The call needs mHead, which the initializer list
        // has already bound.
        I2CRead(kFrontEnd, 0, frontEndBoardId);
    }

    int32_t productId;
    uint32_t driverVersion = 0x03020000;
    int32_t calibratedGainResult = 0;
    uint32_t deviceFeature = 0;
    uint8_t frontEndBoardId = 0;
    bool usbAndNotProduct1 = false;
    bool tirel285 = false;
    bool highSpeedOption = false;
    bool cropFlag = false;
    bool fastReadout = false;
    bool perSpeedPreAmpGains = false;
    bool vexaUltraOrKolmL = false;
    bool colourSensor = false;
    bool usbIntensifiedLaterRevision = false;
    bool firmwareFeature = false;
    bool ddgLitePresent = false;

    uint32_t GetProductID(int32_t& id) override {
        id = productId;
        return kSuccess;
    }
    uint32_t GetDriverVersion(uint32_t& version) override {
        version = driverVersion;
        return kSuccess;
    }
    uint32_t I2CRead(uint8_t device, uint8_t reg, uint8_t& value) override {
        value = 0;
        // I2C addresses have seven bits, so 0 and anything above 127 are refused before the bus is
        // touched, and value stays 0.
        if (device == 0 || device > 127) {
            return kBadAddress;
        }
        // Sends the register number and reads one byte back in a single WriteRead; value is set
        // only once the head has acknowledged.
        const uint8_t pointer[] = {reg};
        uint8_t byte[1] = {};
        if (mHead.Bus().WriteRead(device, pointer, byte) != OrvelSim::I2CResult::Ack) {
            return kI2CFailure;
        }
        value = byte[0];
        return kSuccess;
    }
    // One field drives both outputs: a calibratedGainResult of 5 returns 5 with a value of 100,
    // while 0 or a negative result is returned with a value of 0. The other two arguments are
    // ignored.
    int32_t ComputeCalibratedEMGain(TAcqData&, int32_t, int32_t& value) override {
        value = calibratedGainResult > 0 ? 100 : 0;
        return calibratedGainResult;
    }
    uint32_t QueryDeviceFeature(uint32_t& value) override {
        value = deviceFeature;
        return kSuccess;
    }
    bool IsTirel285() const override { return tirel285; }
    bool IsUSBAndNotProductID1() const override { return usbAndNotProduct1; }
    bool HasHighSpeedOption() const override { return highSpeedOption; }
    bool GetCropFlag() const override { return cropFlag; }
    bool HasFastReadout() const override { return fastReadout; }
    bool HasPerSpeedPreAmpGains() const override { return perSpeedPreAmpGains; }
    bool IsVexaUltraOrKolmL() const override { return vexaUltraOrKolmL; }
    bool IsColourSensor() const override { return colourSensor; }
    bool IsUSBIntensifiedLaterRevision() const override { return usbIntensifiedLaterRevision; }
    bool HasFirmwareFeature() const override { return firmwareFeature; }
    uint8_t GetFrontEndBoardId() const override { return frontEndBoardId; }
    bool IsDDGLitePresent() const override { return ddgLitePresent; }

private:
    OrvelSim::SimulatedHead& mHead;
};
