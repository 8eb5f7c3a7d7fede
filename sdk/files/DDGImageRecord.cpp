// Snapshot of the delay-generator settings into an image, and its five-line record.
#include "files/DDGImageRecord.h"

#include <algorithm>
#include <ostream>

#include "files/StreamNumbers.h"
#include "settings/DDGSettings.h"

// Holds a copy of the delay-generator settings for an image and writes it as text. Reset zeroes
// the fields, SetFromSettings overwrites most of them from the live settings and marks the record
// valid, and the stream operator prints whatever is held, valid or not. Times pass through
// Picoseconds and step sequences through CopySteps, so the delay and width groups are treated
// alike. The operator's field order is the file layout and differs in places from the order of
// assignment.
void TDDGImageRecord::Reset() {
    miValid = 0;
    miGateMode = 0;
    miMCPGain = 0;
    miInsertionDelay = 0;
    miGatingOption = 0;
    mGateDelay = 0;
    mGateWidth = 0;
    miIOCEnabled = 0;
    miIOCPulses = 0;
    mIOCPeriod = 0;
    mOutputEnabled.fill(0);
    mOutputPolarity.fill(0);
    mOutputDelay.fill(0);
    mOutputWidth.fill(0);
    miDelayStepMode = 0;
    mDelayStepCoefficients.fill(0.0);
    miWidthStepMode = 0;
    mWidthStepCoefficients.fill(0.0);
    mSettingsFloat = 0.0f;
    miTriggerMode = 0;
    mbSettingsFlag = false;
}

namespace {

uint64_t Picoseconds(const TDDGTime& time) {
    return static_cast<uint64_t>(time.Get());
}

// The mode is read first because it selects which coefficient pair the sequence is asked for.
void CopySteps(const TDDGStepSequence& steps, int32_t& mode, std::array<double, 2>& pair) {
    mode = steps.GetMode();
    steps.GetCoefficients(mode, pair[0], pair[1]);
}

}  // namespace

// The insertion delay, trigger mode, settings float and settings flag are not assigned here; they
// keep what Reset or the caller gave them.
void TDDGImageRecord::SetFromSettings(const TDDGSettings& settings) {
    miGateMode = settings.GetGateMode();
    miMCPGain = static_cast<uint32_t>(settings.GetGate().GetMCPGain());
    miGatingOption = settings.GetTimeCalibrationMode() ? 1 : 0;
    mGateDelay = Picoseconds(settings.GetGate().GetTimes().delay);
    mGateWidth = Picoseconds(settings.GetGate().GetTimes().width);

    const TDDGIOC& ioc = settings.GetIOC();
    miIOCEnabled = ioc.IsEnabled() ? 1 : 0;
    miIOCPulses = ioc.GetRequestedPulses();
    mIOCPeriod = ioc.GetPeriod();

    const TDDGOutputList& outputs = settings.GetOutputs();
    // Limits the copy to outputs that both the settings and the record have. With two outputs in
    // the settings, slots 0 and 1 are copied and later slots become 0.
    const uint32_t present = std::min<uint32_t>(outputs.GetCount(), kOutputs);
    // The loop covers every slot, not just those present, so a second snapshot with fewer outputs
    // leaves no values of the first.
    for (uint32_t i = 0; i < kOutputs; ++i) {
        const bool held = i < present;
        // The test of held comes first and short-circuits, so the list is not asked about an index
        // past its count.
        mOutputEnabled[i] = held && outputs.IsEnabled(i) ? 1 : 0;
        mOutputPolarity[i] = held ? outputs.GetPolarity(i) : 0;
        mOutputDelay[i] = held ? Picoseconds(outputs.GetItem(i).delay) : 0;
        mOutputWidth[i] = held ? Picoseconds(outputs.GetItem(i).width) : 0;
    }

    CopySteps(settings.GetDelaySteps(), miDelayStepMode, mDelayStepCoefficients);
    CopySteps(settings.GetWidthSteps(), miWidthStepMode, mWidthStepCoefficients);
    // Set last, so after a Reset the record counts as valid only once the copying above has
    // finished.
    miValid = 1;
}

std::ostream& operator<<(std::ostream& stream, const TDDGImageRecord& record) {
    using namespace OrvelFiles;
    const auto blank = [&stream] { stream.put(' '); };
    WriteUnsigned(stream, TDDGImageRecord::kTag);
    // Both values are widened to int64_t because the braced list needs a single element type.
    for (const int64_t value : {int64_t{record.miValid}, int64_t{record.miGateMode}}) {
        blank();
        WriteInteger(stream, value);
    }
    blank();
    WriteUnsigned(stream, record.miMCPGain);
    for (const int32_t value : {record.miInsertionDelay, record.miGatingOption}) {
        blank();
        WriteInteger(stream, value);
    }
    for (const uint64_t value : {record.mGateDelay, record.mGateWidth}) {
        blank();
        WriteUnsigned(stream, value);
    }
    blank();
    WriteInteger(stream, record.miIOCEnabled);
    blank();
    // The period goes out before the pulse count, the reverse of the order in which
    // SetFromSettings fills them.
    WriteUnsigned(stream, record.mIOCPeriod);
    blank();
    WriteUnsigned(stream, record.miIOCPulses);
    blank();
    WriteInteger(stream, record.miDelayStepMode);
    for (const double value : record.mDelayStepCoefficients) {
        blank();
        WriteFloating(stream, value);
    }
    blank();
    WriteInteger(stream, record.miWidthStepMode);
    for (const double value : record.mWidthStepCoefficients) {
        blank();
        WriteFloating(stream, value);
    }
    stream.put('\n');

    // One line per slot, unused ones included, so the number of lines does not depend on the
    // outputs present.
    for (std::size_t i = 0; i < TDDGImageRecord::kOutputs; ++i) {
        WriteInteger(stream, record.mOutputEnabled[i]);
        blank();
        WriteInteger(stream, record.mOutputPolarity[i]);
        blank();
        WriteUnsigned(stream, record.mOutputDelay[i]);
        blank();
        WriteUnsigned(stream, record.mOutputWidth[i]);
        stream.put('\n');
    }

    WriteFloating(stream, record.mSettingsFloat);
    blank();
    WriteInteger(stream, record.miTriggerMode);
    blank();
    WriteInteger(stream, record.mbSettingsFlag ? 1 : 0);
    stream.put('\n');
    return stream;
}
