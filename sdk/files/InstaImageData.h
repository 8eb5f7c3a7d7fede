// The acquisition header of an image: modes, times, temperatures, gains, gating, count
// conversion, geometry flags, camera and software identity, the image's texts and six nested
// records; written as record 65567 (tag 65536 x 1 + 31) and as the "TInstaImageData" element.
#pragma once

#include <array>
#include <cstdint>
#include <iosfwd>

#include "files/CalvorSpectrographRecord.h"
#include "files/DDGImageRecord.h"
#include "files/RecordVersion.h"
#include "files/SpectrographRecord.h"
#include "files/UserText.h"
#include "settings/CropMode.h"
#include "settings/ShutterSettings.h"
#include "util/SystemTime.h"

class TSifDataXML;

class TInstaImageData {
public:
    static constexpr TRecordVersion kRecordVersion{1, 31};
    static constexpr std::size_t kTextCapacity = 272;  // 271 characters and a terminator
    static constexpr std::size_t kFullSerialCapacity = 64;

    TInstaImageData();

    // Every field back to its reset value (the averaging values, user text, shutter,
    // delay-generator and crop records excepted); the time stamp is read from the SDK's wall
    // clock. Integer 1 takes the image width held before the width is cleared.
    void Reset();

    // Copy at most 271 characters and a terminator; null stores the empty text.
    void SetTitle(const char* text);
    void SetPreAmpGainText(const char* text);
    void SetHeadModel(const char* text);

    void SetTimeStamp(int32_t time) { miTimeStamp = time; }
    void SetUnstabilisedTemperature(float value) { mUnstabilisedTemperature = value; }
    void SetTemperature(float value) { mTemperature = value; }
    void SetExposureTime(float value) { mExposureTime = value; }
    void SetKineticCycleTime(float value) { mKineticCycleTime = value; }
    void SetReadMode(uint8_t mode) { mReadMode = mode; }
    void SetDelay(float value) { mDelay = value; }
    void SetAccumulateCycleTime(float value) { mAccumulateCycleTime = value; }
    void SetAcquisitionMode(uint8_t mode) { mAcquisitionMode = mode; }
    uint8_t GetAcquisitionMode() const { return mAcquisitionMode; }
    void SetTriggerMode(uint8_t mode) { mTriggerMode = mode; }
    void SetNumberAccumulations(int32_t count) { miNumberAccumulations = count; }
    int32_t GetNumberAccumulations() const { return miNumberAccumulations; }
    void SetGateDelay(float value) { mGateDelay = value; }
    void SetGateWidth(float value) { mGateWidth = value; }
    void SetGateStep(float value) { mGateStep = value; }
    void SetGateMode(int32_t mode) { miGateMode = mode; }
    void SetSystemOperation(int32_t type) { miTypeOfSystem = type; }
    void SetPixelReadoutTime(float value) { mPixelReadoutTime = value; }
    void SetCenterRow(int32_t row) { miCentreRow = row; }
    void SetTrackOffset(int32_t offset) { miTrackOffset = offset; }
    void SetFastKineticsHeight(int32_t height) { miFastKineticsHeight = height; }
    void SetVerticalShiftSpeed(float value) { mVerticalShiftSpeed = value; }
    void SetIOCEnabled(int32_t enabled) { miIOCEnabled = enabled; }
    void SetIOCFrequency(float value) { mIOCFrequency = value; }
    void SetGatingOption(int32_t option) { miGatingOption = option; }
    void SetInsertionDelay(int32_t delay) { miInsertionDelay = delay; }
    void SetVerticalClockAmplitude(int32_t amplitude) { miVerticalClockAmplitude = amplitude; }
    void SetEMGain(int32_t gain) { miGain = gain; }
    void SetEMTrueMultGain(int32_t flag) { miEMTrueMultGain = flag; }
    void SetOutputAmplifier(int32_t amplifier) { miOutputAmplifier = amplifier; }
    void SetPreAmpGain(float gain) { mPreAmpGain = gain; }
    void SetSensitivity(float value) { mSensitivity = value; }
    void SetDetectionWavelength(float value) { mDetectionWavelength = value; }
    void SetCountConvert(int32_t loaded) { miCountConvert = loaded != 0 ? 1 : 0; }
    void SetCountConvertMode(int32_t mode) { miCountConvertMode = mode; }
    void SetPhotonCounting(int32_t flag) { miPhotonCounting = flag; }
    void SetNoiseFilterMode(int32_t mode) { miNoiseFilterMode = static_cast<uint32_t>(mode); }
    void SetNoiseFilterThreshold(float value) { mNoiseFilterThreshold = value; }
    void SetReadMode6Parameter1(int32_t value) { miReadMode6Parameter1 = value; }
    void SetReadMode6Parameter2(int32_t value) { miReadMode6Parameter2 = value; }
    void SetPreCropValue(int32_t value) { miPreCropValue = value; }
    void SetAveragingFilterMode(int32_t mode) { miAveragingFilterMode = mode; }
    void SetAveragingFactor(int32_t factor) { miAveragingFactor = factor; }
    void SetFrameCount(int32_t count) { miAveragingFrameCount = count; }
    void SetSerialNumber(int32_t number) { miSerialNumber = number; }
    void SetIOCNumberPulses(int32_t pulses) { miIOCPulses = pulses; }
    void SetKineticSeriesFlag(int32_t flag) { miKineticSeriesFlag = flag; }
    void SetBaselineClamp(int32_t clamp) { miBaselineClamp = clamp; }
    void SetPrescans(int32_t prescans) { miPrescans = prescans; }
    void SetBaselineOffset(int32_t offset) { miBaselineOffset = offset; }
    void SetFlipX(int32_t flag) { miFlipX = flag; }
    void SetFlipY(int32_t flag) { miFlipY = flag; }
    void SetRotateClockwise(int32_t flag) { miRotateClockwise = flag; }
    void SetRotateAnticlockwise(int32_t flag) { miRotateAnticlockwise = flag; }
    void SetSoftwareVersion(uint32_t major, uint32_t minor, uint32_t revision, uint32_t build) {
        mSoftwareVersion = {major, minor, revision, build};
    }

    // Adds "TInstaImageData": pre-amplifier gain text and spectrograph serial (100 characters
    // at most each), milliseconds, the four iris values and the full serial number. Returns
    // true.
    bool WriteXML(TSifDataXML& builder) const;

    // Stamps the version, then writes record 65567 with its nested records. Numbers follow the
    // stream's precision but never a locale; the mode bytes are raw, so the stream must be
    // binary.
    friend std::ostream& operator<<(std::ostream& stream, TInstaImageData& header);

    TRecordVersion mVersion = kRecordVersion;
    uint8_t mByte1;
    uint8_t mByte2;
    uint8_t mByte3;  // set directly by the SIF spooler
    uint8_t mAcquisitionMode;
    uint8_t mTriggerMode;
    uint8_t mByte4;
    uint8_t mReadMode;
    uint8_t mByte5;
    uint32_t miWord1;
    uint32_t miWord2;
    uint32_t miWord3;
    int32_t miNumberAccumulations;
    int32_t miInteger1;
    int32_t miFastKineticsHeight;
    int32_t miInteger2;
    int32_t miInteger3;
    int32_t miTypeOfSystem;
    int32_t miTrackOffset;
    int32_t miCentreRow;
    int32_t miFlipX;
    int32_t miFlipY;
    int32_t miRotateClockwise;
    int32_t miRotateAnticlockwise;
    int32_t miGain;
    int32_t miGatingOption;
    int32_t miInsertionDelay;
    int32_t miIOCEnabled;
    float mIOCFrequency;
    int32_t miIOCPulses;
    int32_t miKineticSeriesFlag;
    int32_t miBaselineClamp;
    int32_t miPrescans;
    int32_t miEMTrueMultGain;
    int32_t miBaselineOffset;
    int32_t miInteger4;
    uint32_t miSpoolerWord;  // set directly by the SIF spooler
    std::array<uint32_t, 4> mSoftwareVersion;
    int32_t miVerticalClockAmplitude;
    float mVerticalShiftSpeed;
    float mPreAmpGain;
    char mPreAmpGainText[kTextCapacity];
    float mSensitivity;
    float mDetectionWavelength;
    int32_t miCountConvertMode;
    int32_t miPhotonCounting;
    uint32_t miCountConvert;
    uint32_t miNoiseFilterMode;
    float mNoiseFilterThreshold;
    std::array<float, 4> mPhotonCountingThresholds;
    int32_t miNumberPhotonCountingThresholds;
    int32_t miAveragingFilterMode = 0;
    int32_t miAveragingFactor = 0;
    int32_t miAveragingFrameCount = 0;
    int32_t miOutputAmplifier;
    int32_t miSerialNumber;
    char mFullSerialNumber[kFullSerialCapacity];
    char mHeadModel[kTextCapacity];
    int32_t miImageWidth = 0;  // set from the image area, or directly by the SIF spooler
    int32_t miImageHeight = 0;
    int32_t miTimeStamp;  // seconds since 1970-01-01 00:00 UTC
    int32_t miMilliseconds;
    char mTitle[kTextCapacity];
    float mTemperature;
    float mUnstabilisedTemperature;
    float mFloat1;
    float mExposureTime;
    float mDelay;
    float mAccumulateCycleTime;
    float mKineticCycleTime;
    float mGateDelay;
    float mGateWidth;
    float mGateStep;
    int32_t miGateMode;
    float mPixelReadoutTime;
    int32_t miReadMode6Parameter1;
    int32_t miReadMode6Parameter2;
    int32_t miPreCropValue;
    int32_t miInteger5;
    TUserText mUserText;
    TShutterSettings mShutter;
    TCalvorSpectrographRecord mCalvorSpectrograph;
    TSpectrographRecord mSpectrograph;
    TDDGImageRecord mDDGRecord;
    TCropMode mCrop;
};

// The local calendar time of `time` (its day of week and milliseconds ignored, no daylight
// saving asked for), as seconds since 1970-01-01 00:00 UTC cut to 32 bits.
int32_t SystemTimeToTimeT(const TSystemTime& time);

// Seconds since 1970 of the SDK's wall clock, cut to 32 bits.
int32_t CurrentCalendarTime();
