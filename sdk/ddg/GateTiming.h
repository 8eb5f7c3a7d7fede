// Per-acquisition gate timing of an intensified camera gated by its own delay generator: brings
// gate and output times within their limits over a whole gate-step series, lengthens an exposure
// that cannot hold the pulses, and works out the integrate-on-chip pulse period and count that
// fit. Works on (and leaves its adjustments in) one camera's settings record; the caller holds
// the global SDK lock.
#pragma once

#include <cstdint>

class ICameraItemSource;
class TAcqData;

// What the gate-timing computation leaves its callers (picoseconds).
struct TGateTimings {
    uint64_t slack = 0;         // A: exposure time left after the latest pulse end
    int64_t earliestStart = 0;  // B: earliest gate or output start; negative is unusable
    int64_t maximumSpan = 0;    // C: the shortest usable pulse period
};

// The pulse train that fits: its frequency (hertz), period (picoseconds) and pulse count.
struct TIOCTrain {
    double frequency = 0.0;
    uint64_t period = 0;
    uint32_t numberPulses = 0;
};

class TGateTiming {
public:
    static constexpr int64_t kMinimumPulseTrainDelay = 20000;  // ps; also the period grain
    static constexpr int64_t kSpanMargin = 80000;              // ps

    // `items` gives the calibration tables of optical gate widths; without it (null) widths are
    // taken as they are. Both must outlive the object.
    TGateTiming(TAcqData& settings, ICameraItemSource* items);

    // Limits the gate and output times for the step ranges, then measures the span, the earliest
    // start and the slack, lengthening the exposure when the pulses do not fit, and sets the
    // train's trigger source.
    TGateTimings CalculateGateTimings();
    // The train at the highest frequency up to `requestedFrequency` (hertz) that the pulses, the
    // exposure and `maximumFrequency` allow; the pulse period is a multiple of 20 ns and the
    // count is as many as fit the slack (at most 2^32 - 1).
    TIOCTrain CalculateIOCFrequency(double maximumFrequency, double requestedFrequency);
    // Applies CalculateIOCFrequency for the train's requested period: the effective count
    // becomes the requested one (and, for an enabled train, at most what fits) and an enabled
    // train takes the period chosen.
    void SetIOCFrequency(double maximumFrequency);

    // True when the train is enabled with more than one effective pulse.
    bool IsIOCPulseTrain() const;
    // Gate delay at least -dMin, and at least 20 ns in a pulse train.
    void ClampGateTimes(int64_t minimumDelayStep);
    // A gate width as the delay generator takes it: converted from optical to electrical with
    // the calibration tables when the optical-width flag is set.
    uint64_t ConvertOpticalWidth(uint64_t width);
    // The longest span from first start to last end of gate and enabled outputs over the frames
    // of the series, plus the 80 ns margin.
    int64_t GetMaximumPulseSpan();
    // The latest end of any pulse (largest delay step with the widest width); lowers
    // `earliestStart` and raises `widestWidth` over the enabled outputs.
    uint64_t GetPulseExtent(int64_t& earliestStart, uint64_t& widestWidth, int64_t minimumDelayStep,
                            int64_t maximumDelayStep, int64_t maximumWidthStep) const;
    // The exposure left after `latestEnd` plus the read-out allowance; when none is left, the
    // exposure is lengthened to that end and `widestWidth` is returned.
    uint64_t FitExposureToPulses(uint64_t widestWidth, uint64_t& latestEnd);
    void UpdateIOCTriggerSource();

private:
    int32_t Revision();
    uint64_t ExposurePicoseconds() const;
    void SetExposure(uint64_t picoseconds);

    TAcqData& mSettings;
    ICameraItemSource* mItems;
    bool mbRevisionRead = false;
    int32_t mRevision = 0;
};
