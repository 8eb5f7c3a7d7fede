// Speed and gain tables of one AD channel of a camera; the settings record holds four. The head
// configuration fills them; the settings record merges their speeds into one list.
#pragma once

#include <cstdint>
#include <string>

struct TChannelRecord {
    static constexpr int kMaxSpeeds = 16;
    static constexpr int kPreAmpGains = 3;
    static constexpr int kSpeedPositions = 8;

    using GainTable = int32_t[kPreAmpGains][kSpeedPositions];

    TChannelRecord();

    int32_t mNumSpeeds = kMaxSpeeds;
    int32_t mNumSpeeds2 = kMaxSpeeds;
    int32_t mNumSpeeds3 = kMaxSpeeds;
    int32_t mBitDepth = 0;           // AD converter bit depth
    float mSpeeds[kMaxSpeeds] = {};  // horizontal speeds, MHz
    float mSpeeds2[kMaxSpeeds] = {};
    float mSpeeds3[kMaxSpeeds] = {};
    float mSpareSpeeds[kMaxSpeeds] = {};
    // Read with the region binning by the head controller's readout set-up.
    int32_t mPipeLine = 3;
    int32_t mFilter[kMaxSpeeds] = {};
    // Per pre-amp gain and speed position; the pre-amp gain check picks among A to F by
    // amplifier kind.
    GainTable mGainTableA;
    GainTable mGainTableB;
    GainTable mGainTableC;
    GainTable mGainTableD;
    GainTable mGainTableE;
    GainTable mGainTableF;
    GainTable mGainTableG;
    GainTable mChMinADC2 = {};
    GainTable mChMaxADC2 = {};
    GainTable mChRangeADC2 = {};
    GainTable mGainTableH;
    char mChannelName[16] = {};
    // Name of the channel's pattern file: carries the channel's speed code, and names the file
    // whose vertical-shift blocks the capabilities read.
    std::string mPatternFileName = "ERROR";
    float mSensitivity = 11.0f;
    uint16_t mChVGA[2][4];
    uint16_t mChPxGA[2][4];
    uint16_t mChClamp[2][4];
    // Per speed position (amplifier 1 after the channel's speed count): bits 0-1 select the
    // amplifier and speed through registers 43 and 44.
    int32_t mSpeedSelect[2 * kMaxSpeeds] = {};
};
