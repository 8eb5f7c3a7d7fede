// Per-acquisition gate timing; see GateTiming.h.
#include "ddg/GateTiming.h"

#include <algorithm>
#include <limits>

#include "ddg/GateTimeCalibration.h"
#include "settings/AcqData.h"
#include "settings/DDGTimeArithmetic.h"

namespace {

// Turns one settings record's gate, output and step times into a pulse span, an earliest start and
// an exposure slack, and from those into an integrate-on-chip period and pulse count.
// SetIOCFrequency calls CalculateIOCFrequency, which calls CalculateGateTimings. That step first
// limits the stored delays and then measures them, so the order matters: the measuring methods
// read the times back from the record. Fitting may lengthen the exposure in the record, and the
// frequency limits are worked out from that new value. Times are in picoseconds, while the
// exposures in the record are in float seconds.
constexpr double kPicosecondsPerSecond = 1e12;
constexpr uint8_t kFastKineticsMode = 4;
constexpr uint8_t kExternalTrigger = 1;
constexpr uint8_t kFullVerticalBinning = 0;
constexpr uint64_t kPeriodGrain = TGateTiming::kMinimumPulseTrainDelay;

// A width sum below 0 has no pulse: it counts as 0.
uint64_t WidthOf(int64_t width) {
    return width < 0 ? 0 : static_cast<uint64_t>(width);
}

// Caps an unsigned time at DDGTime::kLatest before the cast; a plain cast of a larger value would
// turn it negative and pull a pulse end before its start.
int64_t Signed(uint64_t time) {
    return time > static_cast<uint64_t>(DDGTime::kLatest) ? DDGTime::kLatest
                                                          : static_cast<int64_t>(time);
}

// A stored width: it carries no sign, so one past 2^63 is the longest, never negative.
int64_t WidthTime(const TDDGTime& width) {
    return Signed(static_cast<uint64_t>(width.Get()));
}

// Up to the next multiple of the grain; the largest multiple when that lies beyond 64 bits, and
// the grain itself for 0, so the period never wraps to 0.
uint64_t RoundUpToGrain(uint64_t period) {
    // A multiple of the grain passes through unchanged, so 0 needs its own case:
    // CalculateIOCFrequency divides by the result.
    if (period == 0) {
        return kPeriodGrain;
    }
    const uint64_t remainder = period % kPeriodGrain;
    if (remainder == 0) {
        return period;
    }
    // With the 20000 ps grain, a period of 110000 leaves remainder 10000 and rises by 10000 to
    // 120000. The limit is tested by subtraction because period + rise could itself wrap.
    const uint64_t rise = kPeriodGrain - remainder;
    if (period > DDGTime::kLongest - rise) {
        return period - remainder;
    }
    return period + rise;
}

}  // namespace

TGateTiming::TGateTiming(TAcqData& settings, ICameraItemSource* items)
    : mSettings(settings), mItems(items) {}

int32_t TGateTiming::Revision() {
    // Read once per object: the revision cannot change while the global lock is held.
    if (!mbRevisionRead && mItems != nullptr) {
        // A failed read leaves the revision at 0 and is not repeated, since the flag below is set
        // either way. Revision 0 selects the midpoint table, as does any other below 31.
        GetCalibrationTableRevision(*mItems, mRevision);
    }
    mbRevisionRead = true;
    return mRevision;
}

bool TGateTiming::IsIOCPulseTrain() const {
    const TDDGIOC& ioc = mSettings.mDDGSettings.GetIOC();
    return ioc.IsEnabled() && ioc.GetNumberPulses() > 1;
}

// Returns the width unchanged when the optical flag is off or there is no item source. Bit 0 of
// b_insertionDelay selects the first table and takes precedence over the GetVudurezuviv flag,
// which matters only when that bit is clear. Callers pass gate widths only; output widths are used
// as stored.
uint64_t TGateTiming::ConvertOpticalWidth(uint64_t width) {
    const int32_t revision = Revision();
    const TDDGSettings& ddg = mSettings.mDDGSettings;
    if (!ddg.GetOpticalWidthEnabled() || mItems == nullptr) {
        return width;
    }
    return ConvertGateTimeByCalibrationTables(
        *mItems, revision, width, (mSettings.b_insertionDelay & 1) != 0, ddg.GetVudurezuviv());
}

void TGateTiming::ClampGateTimes(int64_t minimumDelayStep) {
    TDDGChannelTiming& gate = mSettings.mDDGSettings.GetGate().GetTimes();
    const int64_t delay = gate.delay.Get();
    // The most negative step must not carry the gate before time 0. With delay 5000 and smallest
    // step -12000 the sum is -7000, so the delay is set to 12000 here and that frame starts at 0.
    if (DDGTime::Sum(delay, minimumDelayStep) < 0) {
        gate.delay = TDDGTime(static_cast<uint64_t>(DDGTime::Difference(0, minimumDelayStep)));
    }
    if (IsIOCPulseTrain() && delay < kMinimumPulseTrainDelay) {
        gate.delay = TDDGTime(kMinimumPulseTrainDelay);
    }
}

int64_t TGateTiming::GetMaximumPulseSpan() {
    const TDDGSettings& ddg = mSettings.mDDGSettings;
    const TDDGChannelTiming& gate = ddg.GetGate().GetTimes();
    const TDDGOutputList& outputs = ddg.GetOutputs();
    // Starting from the stored gate width keeps the result meaningful when the series has no
    // frames: the loop is skipped and the span is this width plus the margin.
    int64_t best = WidthTime(gate.width);
    // Running sums: one pass over the frames, however long the series.
    TDDGCumulativeSteps delaySteps(ddg.GetDelaySteps());
    TDDGCumulativeSteps widthSteps(ddg.GetWidthSteps());
    const int32_t frames = mSettings.GetNumberOfFrames();
    for (int32_t frame = 1; frame <= frames; ++frame) {
        // Both sequences hold running sums, so each must advance exactly once per frame; skipping
        // or repeating a call would shift the steps of the frames that follow.
        const int64_t delayStep = delaySteps.Next();
        const int64_t widthStep = widthSteps.Next();
        int64_t start = DDGTime::Sum(gate.delay.Get(), delayStep);
        const uint64_t width =
            ConvertOpticalWidth(WidthOf(DDGTime::Sum(WidthTime(gate.width), widthStep)));
        int64_t end = DDGTime::Sum(start, Signed(width));
        for (uint32_t j = 0; j < outputs.GetCount(); ++j) {
            if (!outputs.IsEnabled(j)) {
                continue;
            }
            const TDDGChannelTiming& output = outputs.GetItem(j);
            // An output without the step flag stays at its stored delay and width in every frame
            // while the gate moves, so the span can peak in the middle of a series as well as at
            // its ends.
            const bool stepped = ddg.GetOutputStepEnabled(j);
            const int64_t delay = DDGTime::Sum(output.delay.Get(), stepped ? delayStep : 0);
            const int64_t outputWidth =
                DDGTime::Sum(WidthTime(output.width), stepped ? widthStep : 0);
            start = std::min(start, delay);
            const int64_t outputEnd = DDGTime::Sum(delay, Signed(WidthOf(outputWidth)));
            if (static_cast<uint64_t>(outputEnd) > static_cast<uint64_t>(end)) {
                end = outputEnd;
            }
        }
        // Example without steps: a gate at 20000 lasting 5000 and an output at 10000 lasting 30000
        // give start 10000 and end 40000. The span is 30000, and the margin makes it 110000.
        best = std::max(best, DDGTime::Difference(end, start));
    }
    return DDGTime::Sum(best, kSpanMargin);
}

// Works from the step extremes instead of frame by frame. The largest delay step is paired with
// the largest width step even if they fall in different frames, so the end is an upper bound. On
// entry `widestWidth` must already hold the gate's converted width, because the gate's end is
// computed from it before the outputs are visited.
uint64_t TGateTiming::GetPulseExtent(int64_t& earliestStart, uint64_t& widestWidth,
                                     int64_t minimumDelayStep, int64_t maximumDelayStep,
                                     int64_t maximumWidthStep) const {
    const TDDGSettings& ddg = mSettings.mDDGSettings;
    const int64_t gateDelay = ddg.GetGate().GetTimes().delay.Get();
    earliestStart = DDGTime::Sum(gateDelay, minimumDelayStep);
    uint64_t latestEnd = static_cast<uint64_t>(
        DDGTime::Sum(DDGTime::Sum(gateDelay, maximumDelayStep), Signed(widestWidth)));
    const TDDGOutputList& outputs = ddg.GetOutputs();
    for (uint32_t j = 0; j < outputs.GetCount(); ++j) {
        if (!outputs.IsEnabled(j)) {
            continue;
        }
        const TDDGChannelTiming& output = outputs.GetItem(j);
        const bool stepped = ddg.GetOutputStepEnabled(j);
        earliestStart = std::min(earliestStart,
                                 DDGTime::Sum(output.delay.Get(), stepped ? minimumDelayStep : 0));
        const uint64_t width =
            WidthOf(DDGTime::Sum(WidthTime(output.width), stepped ? maximumWidthStep : 0));
        const int64_t delay = DDGTime::Sum(output.delay.Get(), stepped ? maximumDelayStep : 0);
        widestWidth = std::max(widestWidth, width);
        latestEnd = std::max(latestEnd, static_cast<uint64_t>(DDGTime::Sum(delay, Signed(width))));
    }
    return latestEnd;
}

uint64_t TGateTiming::ExposurePicoseconds() const {
    const float seconds =
        mSettings.mode == kFastKineticsMode ? mSettings.FKExposureTime : mSettings.exposure_time;
    return DDGTime::FromDouble(double{seconds} * kPicosecondsPerSecond);
}

// Writes the value to mUserTimes as well, so the two copies agree. Going to float rounds, so
// reading the exposure back may not give exactly the same picoseconds.
void TGateTiming::SetExposure(uint64_t picoseconds) {
    const auto seconds = static_cast<float>(static_cast<double>(picoseconds) * 1e-12);
    if (mSettings.mode == kFastKineticsMode) {
        mSettings.FKExposureTime = seconds;
        mSettings.mUserTimes.FKExposure = seconds;
    } else {
        mSettings.exposure_time = seconds;
        mSettings.mUserTimes.Exposure = seconds;
    }
}

uint64_t TGateTiming::FitExposureToPulses(uint64_t widestWidth, uint64_t& latestEnd) {
    const uint64_t exposure = ExposurePicoseconds();
    // Fast kinetics gets no read-out allowance. In the other modes at most one of the two below
    // applies, as they require opposite read-out modes.
    if (mSettings.mode != kFastKineticsMode) {
        if (mSettings.readout_mode == kFullVerticalBinning &&
            mSettings.trigger_source != kExternalTrigger) {
            // The rows shifted out after the exposure; the float product as the head computes it.
            const float shift =
                mSettings.data_v_shift_speed * static_cast<float>(mSettings.no_vertical_pixels);
            latestEnd =
                DDGTime::Sum(latestEnd, DDGTime::FromDouble(double{shift} * kPicosecondsPerSecond));
        }
        if (mSettings.readout_mode != kFullVerticalBinning && mSettings.mShutterAllowance != 0) {
            latestEnd = DDGTime::Sum(
                latestEnd, DDGTime::FromDouble(double{mSettings.shutter.GetClosingTime()} *
                                               kPicosecondsPerSecond));
        }
    }
    // An exposure of 1000000 with a latest end of 400000 leaves a slack of 600000; equality leaves
    // 0 and does not touch the exposure.
    if (exposure >= latestEnd) {
        return exposure - latestEnd;
    }
    SetExposure(latestEnd);
    return widestWidth;
}

void TGateTiming::UpdateIOCTriggerSource() {
    TDDGSettings& ddg = mSettings.mDDGSettings;
    TDDGIOC& ioc = ddg.GetIOC();
    // With the step lock set, the train is held back only when delay and width are both stepped;
    // one sequence being off is enough to allow it.
    const bool stepsAllowTrain = mSettings.mIOCStepLock == 0 ||
                                 ddg.GetDelaySteps().GetMode() == TDDGStepSequence::kModeOff ||
                                 ddg.GetWidthSteps().GetMode() == TDDGStepSequence::kModeOff;
    // All of these conditions must hold for the requested source to take effect; otherwise the
    // source is reset to 0, so one set by an earlier call does not linger.
    const bool follow = ioc.IsEnabled() && ioc.GetRequestedPulses() != 0 &&
                        mSettings.trigger_source == kExternalTrigger &&
                        mSettings.mode != kFastKineticsMode && stepsAllowTrain;
    ioc.SetTriggerSource(follow ? ioc.GetRequestedTriggerSource() : 0);
}

TGateTimings TGateTiming::CalculateGateTimings() {
    Revision();
    TDDGSettings& ddg = mSettings.mDDGSettings;
    int64_t maximumDelayStep = 0;
    int64_t minimumDelayStep = 0;
    int64_t maximumWidthStep = 0;
    int64_t minimumWidthStep = 0;
    mSettings.GetGateStepRange(ddg.GetDelaySteps(), maximumDelayStep, minimumDelayStep);
    mSettings.GetGateStepRange(ddg.GetWidthSteps(), maximumWidthStep, minimumWidthStep);
    // Outputs and gate are limited before anything is measured, because the span and extent below
    // are computed from the stored delays and widths.
    mSettings.ClampDDGOutputs(minimumDelayStep, minimumWidthStep);
    ClampGateTimes(minimumDelayStep);

    TGateTimings timings;
    timings.maximumSpan = GetMaximumPulseSpan();
    // The step is added before the conversion, since the calibration table is not linear and must
    // see the whole optical width.
    uint64_t widestWidth = ConvertOpticalWidth(
        WidthOf(DDGTime::Sum(WidthTime(ddg.GetGate().GetTimes().width), maximumWidthStep)));
    uint64_t latestEnd = GetPulseExtent(timings.earliestStart, widestWidth, minimumDelayStep,
                                        maximumDelayStep, maximumWidthStep);
    timings.slack = FitExposureToPulses(widestWidth, latestEnd);
    UpdateIOCTriggerSource();
    return timings;
}

TIOCTrain TGateTiming::CalculateIOCFrequency(double maximumFrequency, double requestedFrequency) {
    const TGateTimings timings = CalculateGateTimings();
    // Read only after CalculateGateTimings, which may have lengthened the exposure; an earlier
    // copy would give too high a lowest frequency.
    const float exposure =
        mSettings.mode == kFastKineticsMode ? mSettings.FKExposureTime : mSettings.exposure_time;
    const double lowest = 1.0 / double{exposure};
    double spanFrequency = kPicosecondsPerSecond / static_cast<double>(timings.maximumSpan);
    double frequency = requestedFrequency;
    if (spanFrequency < lowest) {
        spanFrequency = lowest;
    }
    if (frequency < lowest) {
        frequency = lowest;
    }
    // Applied after the raise to `lowest`, so the caller's maximum wins when the two conflict.
    if (spanFrequency > maximumFrequency) {
        spanFrequency = maximumFrequency;
    }
    if (frequency > spanFrequency) {
        frequency = spanFrequency;
    }
    uint64_t period = DDGTime::FromDouble(kPicosecondsPerSecond / frequency);
    // Raising the limit to `lowest` can leave a period shorter than the span, and this restores
    // it. Rounding up then keeps it: 3 MHz gives 333333 ps, which becomes 340000, and the
    // frequency reported below is about 2.94 MHz.
    period = std::max(period, static_cast<uint64_t>(timings.maximumSpan));
    period = RoundUpToGrain(period);

    TIOCTrain train;
    train.period = period;
    train.frequency = kPicosecondsPerSecond / static_cast<double>(period);
    // The first pulse needs no slack, hence the 1. A slack of 600000 with a period of 120000 gives
    // 6 pulses, the last starting 600000 after the first.
    const uint64_t pulses = timings.slack / period + 1;
    train.numberPulses =
        static_cast<uint32_t>(std::min<uint64_t>(pulses, std::numeric_limits<uint32_t>::max()));
    return train;
}

void TGateTiming::SetIOCFrequency(double maximumFrequency) {
    TDDGIOC& ioc = mSettings.mDDGSettings.GetIOC();
    const double requested = ioc.GetFrequency();
    // Set before the calculation because ClampGateTimes asks IsIOCPulseTrain, which looks at the
    // effective count.
    ioc.SetNumberPulses(ioc.GetRequestedPulses());
    const TIOCTrain train = CalculateIOCFrequency(maximumFrequency, requested);
    // A disabled train keeps its period, but the limits, exposure and trigger source set during
    // the calculation stay in the record.
    if (!ioc.IsEnabled()) {
        return;
    }
    uint32_t pulses = ioc.GetRequestedPulses();
    // A request of 0 means as many pulses as fit; a larger request than fits is cut to that
    // number.
    if (pulses == 0 || pulses > train.numberPulses) {
        pulses = train.numberPulses;
    }
    // The period chosen itself: going back through the frequency would round it up once more.
    ioc.SetPulsePeriod(train.period);
    ioc.SetNumberPulses(pulses);
}
