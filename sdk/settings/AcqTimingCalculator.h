// The acquisition timing calculator: the times an acquisition really takes, rounded to the
// camera's timing clock, and the head controller's questions in clock ticks and keep-clean
// cycles. Short-lived: built from a slot's settings record for one question and dropped.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

class IPatternGeneratorTimings;
class TAcqData;

// What Calculate reports, in seconds. Every field starts at 0.
struct TAcqTimings {
    float Exposure = 0.0f;
    float WaitTime = 0.0f;  // sequencer heads: the program's wait (class 0x40) time
    float Delay = 0.0f;
    float RoundedExposure = 0.0f;  // 0 in full vertical binning with internal trigger
    float AccumulateCycle = 0.0f;
    float KineticCycle = 0.0f;
    float FastKineticsExposure = 0.0f;
    float Reserved = 0.0f;  // never written
};

// Two timing models: heads of the sequencer family (bVexa) take every time from the slot's
// readout program; all others are timed from the readout geometry, the pixel and row times and
// the shutter. Each calculator chooses its own timing clock and readout description, so
// calculators built on different threads never disturb each other; only the IOC reset
// compensation time is process-wide.
class TAcqTimingCalculator {
public:
    // Reads the settings record (it is not kept). `patternGenerator` is the slot's readout
    // program; sequencer heads need it, and without it their program times count as 0.
    TAcqTimingCalculator(const TAcqData& acqData, IPatternGeneratorTimings* patternGenerator);

    // Fills `timings` (cleared first).
    void Calculate(TAcqTimings& timings);

    // Replaces the accumulation count (below 1 taken as 1) and drops the cached minimum
    // exposure. Always true.
    bool SetNumberAccumulations(uint32_t count);

    // Keep-clean cycles that fit into the idle part of the delay, accumulate and kinetic cycle
    // (1 for sequencer heads; 0 when a keep-clean cycle takes no time).
    int32_t GetDelayCycles();
    int32_t GetAccumulateCycles();
    int32_t GetKineticCycles();
    // The exposure in clock ticks beyond the readout, and the exposure less the first row.
    int32_t GetExposureTicks();
    int32_t GetExposureTicksAdjusted();

    // Drops the cached minimum exposure and returns it freshly computed.
    float RecomputeCachedTime();

    // The IOC reset compensation time of every calculator (milliseconds; 5 at start).
    static void SetIOCResetCompensationTime(float milliseconds);

private:
    void CopySettings(const TAcqData& acqData);
    std::vector<uint32_t> BuildReadoutDescription(const TAcqData& acqData) const;
    void SelectReadoutScheme();

    // A time rounded up to whole periods of this calculator's clock, and in its ticks.
    float RoundUpToClock(float seconds) const;
    int64_t TimeToTicks(float seconds) const;

    float DummyPixelsTime(int64_t pixels) const;
    float DataPixelsTime(int64_t pixels) const;
    float ComputeImageClearTime() const;
    float ComputeRowDumpTime() const;
    float ComputeRowClearTime() const;
    float ComputeSequenceReadoutTime(std::span<const uint32_t> description);
    float GetKeepCleanCycleTime();
    float ComputeMinimumExposureTime();
    float GetMinimumExposureTime();
    float GetCycleTime();
    void InvalidateCachedTime() { mCacheStale = true; }

    float ExtendForIOCReset(float cycle);
    float StretchToUserTime(float cycle, float userTime);
    int32_t CountKeepCleanCycles(float period);

    void CalculateSequencer(TAcqTimings& timings);
    void CalculateFastKinetics(TAcqTimings& timings) const;
    void CalculateInternalTrigger(TAcqTimings& timings);
    void CalculateExternalTrigger(TAcqTimings& timings);

    // Pattern-generator answers; 0 without a generator.
    float ProgramExposureTime();
    float ProgramMinimumExposureTime();
    float ProgramKeepCleanTime();
    float ProgramCycleTime();
    float CurlFixTime();

    double mTimingClock = 0.0;  // Hz
    int32_t mColumns = 0;
    int32_t mRows = 0;
    int32_t mTopDummyRows = 0;
    int32_t mBottomDummyRows = 0;
    int32_t mLeadingPixels = 0;
    int32_t mTrailingPixels = 0;
    int32_t mAcquisitionMode = 0;
    int32_t mReadMode = 0;
    int32_t mTriggerMode = 0;
    uint32_t mNumberAccumulations = 1;
    uint32_t mFKRows = 0;
    float mUserExposure = 0.0f;
    float mUserDelay = 0.0f;
    float mUserAccumulateCycle = 0.0f;
    float mUserKineticCycle = 0.0f;
    float mShutterClosingTime = 0.0f;
    float mShutterOpeningTime = 0.0f;
    float mRequestedExposure = 0.0f;
    float mImageClearTime = 0.0f;
    float mRowDumpTime = 0.0f;
    float mSequenceReadoutTime = 0.0f;
    float mDummyPixelTime = 0.0f;
    float mDummyRowTime = 0.0f;
    float mDataPixelTime = 0.0f;
    float mDataRowTime = 0.0f;
    float mRowSettleTime = 0.0f;
    int32_t mSystemOperation = 0;
    float mFKExposure = 0.0f;
    float mFKRowTime = 0.0f;
    int32_t mNoRegisterClear = 0;
    int32_t mNoRowDump = 0;
    float mFirstSkipTime = 0.0f;  // skip time of the first block of the readout description
    float mFirstRowTime = 0.0f;   // that skip time plus the first block's row time without pixels
    int32_t mRowFactor = 1;       // each row is shifted this many times
    float mBinnedPixelTime = 0.0f;
    bool mSequencerHead = false;
    bool mIntensified = false;
    bool mCropFrameTransfer = false;
    bool mSRDumpCapabilityFlag = false;
    bool mSRDumpFlag = false;
    bool mCropFrameTransferMode = false;
    int32_t mSRNSupport = 0;
    int32_t mSRNPermitted = 0;
    float mCachedMinimumExposure = 0.0f;
    bool mCacheStale = true;
    bool mExternalImageScheme = false;
    bool mSRNScheme = false;
    IPatternGeneratorTimings* mPatternGenerator = nullptr;
};
