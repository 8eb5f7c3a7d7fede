// Description record of a USB intensified head: gater, tube and delay-generator identification,
// repetition-rate and gate-width limits, fan temperature thresholds and pre-amplifier reset
// bytes. The head configuration fills it from the head's INI file (texts NUL-padded).
#pragma once

#include <cstdint>

struct TUSBQuellDDGSettings {
    // Set or clear bit 0 of the first and the second gate flag; the other bits stay.
    void SetVudurezuvivEnabled(bool enabled) { SetBit0(mVudurezuvivEnabled, enabled); }
    void SetVudurezuvivEnabled2(bool enabled) { SetBit0(mSecondGateFlag, enabled); }

    char mGaterVersion[8] = {};
    uint32_t mMaxRepRate = 500000;  // Hz
    uint32_t mMinGateWidth = 1000;
    uint8_t mVudurezuvivEnabled = 1;
    uint8_t mSecondGateFlag = 1;
    uint8_t mTubeDiameter = 18;
    uint8_t mGateWidth = 70;
    uint8_t mTubeOption = 3;
    char mTubeOptionText[2] = {};
    char mPhotocathode[7] = {};
    char mPhosphor[4] = {};
    char mTubeSerial[8] = {};
    uint32_t mTubeType = 2;
    char mDDGSerial[8] = {};
    uint32_t mDDGType = 1;
    char mDDGVersion[8] = {};
    uint8_t mNoOfExternalOutputs = 2;
    uint8_t mGaterPLD = 6;
    uint8_t mMaxHeatSink = 75;
    uint8_t mHighHeatSink = 15;
    uint8_t mHystHeatSink = 1;
    uint8_t mMaxFrontEnd = 75;
    uint8_t mHighFrontEnd = 15;
    uint8_t mHystFrontEnd = 1;
    uint8_t mPAGAmpRst[12] = {};

private:
    static void SetBit0(uint8_t& flags, bool set) {
        flags = static_cast<uint8_t>(set ? flags | 1u : flags & ~1u);
    }
};
