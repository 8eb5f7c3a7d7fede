// The four-channel delay generator's command scripts; see HighlandT564CommandGenerator.h. Numbers
// are formatted with std::to_chars, so the script is the same under any process locale.
#include "ddg/HighlandT564CommandGenerator.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <sstream>
#include <string>

#include "ddg/GateTimeCalibration.h"
#include "settings/AcqData.h"
#include "settings/DDGTimeArithmetic.h"
#include "util/ScopeGuard.h"

namespace {

using Lock = OrvelUtility::TAutoOrvelCriticalSection;

// The one gate mode in which the gate, output and step sections are written; see IsGated.
constexpr int32_t kGated = TDDGGate::kGateModeGated;
// Channel A comes last in the keyword tables, so indices 0 to 2 match the external outputs B, C
// and D directly. The tables must keep this common order.
constexpr uint32_t kChannelA = 3;
constexpr std::array<std::string_view, 4> kDelayKeywords = {"BD", "CD", "DD", "AD"};
constexpr std::array<std::string_view, 4> kWidthKeywords = {"BW", "CW", "DW", "AW"};
constexpr std::array<std::string_view, 4> kStateKeywords = {"BS", "CS", "DS", "AS"};
// Indexed by the number of divisions by 1000 that FormatTime has made, starting from picoseconds.
constexpr std::array<char, 5> kUnitLetters = {'p', 'n', 'u', 'm', 's'};
// Loops over the outputs stop here, which keeps them off index 3, the gate's own channel.
constexpr uint32_t kOutputs = 3;

// Acquisition modes.
constexpr int32_t kSingleScan = 0;
constexpr int32_t kAccumulate = 2;
constexpr int32_t kKineticSeries = 3;
constexpr int32_t kFastKinetics = 4;
constexpr int32_t kRunTillAbort = 5;
// Modes 6 and 11 count as a kinetic series only while TimeScanAcqMode is 1, but they accumulate
// either way; see KineticFrames and AccumulationsPerKinetic.
constexpr int32_t kSeriesMode6 = 6;
constexpr int32_t kFastMode7 = 7;
constexpr int32_t kSeriesMode11 = 11;

constexpr int32_t kExternalTrigger = 1;
// Limit on accumulations times kinetics in a stepped series; WriteStepSettings lowers the kinetics
// to stay within it.
constexpr int64_t kMostFrames = 8192;
constexpr uint64_t kPulsePeriodUnit = 20000;  // ps: 20 ns

std::string Decimal(int64_t value) {
    // The longest 64-bit number takes 20 characters, sign included, so the conversion cannot run
    // out of room. to_chars writes no terminating null, hence the string is built from the end
    // pointer.
    std::array<char, 24> text{};
    const auto end = std::to_chars(text.data(), text.data() + text.size(), value).ptr;
    return std::string(text.data(), end);
}

std::string Decimal(uint64_t value) {
    std::array<char, 24> text{};
    const auto end = std::to_chars(text.data(), text.data() + text.size(), value).ptr;
    return std::string(text.data(), end);
}

// A time in the largest unit that holds it whole, or in tenths of the next unit up.
std::string FormatTime(uint64_t picoseconds) {
    uint64_t value = picoseconds;
    std::size_t unit = 0;
    // Stops at seconds, which also ends the loop for 0: that is divisible every time and comes out
    // as "0s".
    while (unit < 4 && value % 1000 == 0) {
        value /= 1000;
        ++unit;
    }
    // Saves digits where one decimal is exact: 1500000 ps is first reduced to 1500 ns, then
    // written as "1.5u". 1250 ps stays "1250p", since a tenth would lose the 50, and 500 ns stays
    // "500n", being below one microsecond.
    if (unit < 4 && value % 100 == 0 && value >= 1000) {
        ++unit;
        return Decimal(value / 1000) + "." + Decimal((value % 1000) / 100) + kUnitLetters[unit];
    }
    return Decimal(value) + kUnitLetters[unit];
}

std::string FormatLevel(float volts) {
    // Room for the largest float in fixed notation: 39 digits, a sign, the point and three
    // decimals. A level of 1.25 gives "1.250".
    std::array<char, 64> text{};
    const auto result = std::to_chars(text.data(), text.data() + text.size(),
                                      static_cast<double>(volts), std::chars_format::fixed, 3);
    return std::string(text.data(), result.ptr);
}

// A time moved by a step: below zero it is 0, beyond 64 bits the longest time.
uint64_t Stepped(uint64_t time, int64_t step) {
    if (step >= 0) {
        return DDGTime::Sum(time, static_cast<uint64_t>(step));
    }
    // Adding 1 before negating keeps the lowest 64-bit value from overflowing. For a step of -5
    // this gives 4 + 1 = 5, so a time of 3 ends at 0 and a time of 8 at 3.
    const uint64_t down = static_cast<uint64_t>(-(step + 1)) + 1;
    return down > time ? 0 : time - down;
}

uint64_t Picoseconds(const TDDGTime& time) {
    return static_cast<uint64_t>(time.Get());
}

}  // namespace

// mSettings points at the live settings while mLastSettings is a copy, so later edits by the owner
// show up as differences between the two. The last mode and counts start at -1 until a settings
// script has been written.
THighlandT564CommandGenerator::THighlandT564CommandGenerator(TAcqData& acqData,
                                                             ICameraItemSource* items)
    : mAcqData(&acqData),
      mItems(items),
      mSettings(&acqData.mDDGSettings),
      mLastSettings(acqData.mDDGSettings) {}

// --- Options ---

bool THighlandT564CommandGenerator::SetCommentsEnabled(bool enabled) {
    // Changes the layout as well as the comments: commands are then separated by a tab and put on
    // lines of their own. Step command lists keep the form they were built with until they are
    // built again.
    mbCommentsEnabled = enabled;
    return mbCommentsEnabled;
}

bool THighlandT564CommandGenerator::SetOnlyChanges(bool onlyChanges) {
    // Has no effect on the first settings script, which is written whole whatever is chosen here.
    mbOnlyChanges = onlyChanges;
    return mbOnlyChanges;
}

bool THighlandT564CommandGenerator::SetTriggerOnEdge(bool onEdge) {
    // Only WriteTriggerSource looks at this; with it off, the trigger word is "SY" for every
    // source.
    mbTriggerOnEdge = onEdge;
    return mbTriggerOnEdge;
}

// --- Command form ---

void THighlandT564CommandGenerator::WriteCommand(std::ostream& stream, std::string_view keyword,
                                                 std::string_view argument) const {
    // The separator is written even without an argument. "TR" with "OF" gives "TR OF;", and "IN"
    // alone gives "IN ;".
    stream << keyword << (mbCommentsEnabled ? '\t' : ' ') << argument << ';';
    if (mbCommentsEnabled) {
        stream << '\n';
    }
}

void THighlandT564CommandGenerator::WriteTimeCommand(std::ostream& stream, std::string_view keyword,
                                                     uint64_t time) const {
    WriteCommand(stream, keyword, FormatTime(time));
}

void THighlandT564CommandGenerator::WriteNumberCommand(std::ostream& stream,
                                                       std::string_view keyword,
                                                       int64_t value) const {
    WriteCommand(stream, keyword, Decimal(value));
}

void THighlandT564CommandGenerator::WriteComment(std::ostream& stream,
                                                 std::string_view text) const {
    // Comments travel in the script as "CO" commands, so they take the same form and ending as any
    // other command.
    if (mbCommentsEnabled) {
        WriteCommand(stream, "CO", text);
    }
}

void THighlandT564CommandGenerator::WriteCommentLineEnd(std::ostream& stream) const {
    // WriteCommand has already ended its line in this mode, so this leaves an empty line between
    // sections.
    if (mbCommentsEnabled) {
        stream << '\n';
    }
}

// --- Trigger commands ---

void THighlandT564CommandGenerator::WriteTriggerOff(std::ostream& stream) const {
    // Opens every settings script, so that the sections are written between this and the trigger
    // commands that close it.
    WriteCommand(stream, "TR", "OF");
    WriteCommand(stream, "FE");
}

void THighlandT564CommandGenerator::WriteTriggerTermination(std::ostream& stream) const {
    WriteCommand(stream, "TR", mSettings->GetTriggerTermination() != 0 ? "HI" : "TE");
}

void THighlandT564CommandGenerator::WriteTriggerLevel(std::ostream& stream) const {
    WriteCommand(stream, "TL", FormatLevel(mAcqData->trigger_level));
}

void THighlandT564CommandGenerator::WriteTriggerSource(std::ostream& stream) const {
    // An edge word needs both the edge option and a source other than 0 and 6; everything else
    // falls back to "SY". With the option on, source 1 gives "PO", or "NE" when the lowest bit of
    // mbTriggerInvert is set.
    const int32_t source = mAcqData->trigger_source;
    std::string_view word = "SY";
    if (mbTriggerOnEdge && source != 0 && source != 6) {
        word = (mAcqData->mbTriggerInvert & 1) != 0 ? "NE" : "PO";
    }
    WriteCommand(stream, "TR", word);
}

// Part of the initialisation block only. Later settings scripts touch the "AS" state just when the
// gate mode changes.
void THighlandT564CommandGenerator::WriteChannelASetup(std::ostream& stream) const {
    WriteCommand(stream, "AS", "ON");
    WriteCommand(stream, "AS", "PO");
    WriteCommand(stream, "TD", "0");
    WriteTriggerSource(stream);
}

// --- Scripts ---

int32_t THighlandT564CommandGenerator::WriteInitialisationCommands(std::ostream& stream) {
    const Lock lock(&mLock);
    // Without gating nothing is written, not even the closing line break, and the result is still
    // 0.
    if (!IsGated()) {
        return 0;
    }
    WriteComment(stream, "Initialisation commands");
    WriteChannelASetup(stream);
    WriteCommand(stream, "AU", "0");
    WriteCommand(stream, "IN");
    WriteCommand(stream, "SH", "0");
    WriteComment(stream, "** Initialisation End");
    stream << '\n';
    return 0;
}

int32_t THighlandT564CommandGenerator::WriteSettingsCommands(std::ostream& stream) {
    // On the first script WriteInitialisationCommands takes mLock again on the same thread, so the
    // lock has to be re-entrant.
    const Lock lock(&mLock);
    {
        // The first script is written whole; the caller's only-changes choice holds afterwards,
        // also when writing throws.
        const TScopeGuard restoreOnlyChanges(
            [this, onlyChanges = mbOnlyChanges] { mbOnlyChanges = onlyChanges; });
        if (mbFirstWrite) {
            // Switched off before the sections are written, so that none of them is left out
            // because the settings still equal the copy taken at construction.
            mbOnlyChanges = false;
            WriteInitialisationCommands(stream);
        }
        WriteSettings(stream);
    }
    // The new reference for the next script's comparison, taken only after everything has been
    // written. If writing throws, the old reference and the first-write mark stay, and the next
    // script carries the same changes again.
    mLastSettings = *mSettings;
    miLastMode = mAcqData->mode;
    miLastNumberKinetics = mAcqData->number_in_series;
    miLastNumberAccumulations = mAcqData->no_of_accumulations;
    mbFirstWrite = false;
    return 0;
}

int32_t THighlandT564CommandGenerator::WriteDelayStepCommands(std::ostream& stream,
                                                              uint32_t index) {
    const Lock lock(&mLock);
    // Entries are stored from 1 upwards, one per kinetic, so an index equal to the count is the
    // last of them. A higher index writes nothing and still returns 0. The list is filled by
    // WriteStepSettings, so a settings script has to come first.
    if (index <= mSettings->mDelayStepCommands.GetCount()) {
        stream << mSettings->mDelayStepCommands.GetEntry(index);
    }
    return 0;
}

int32_t THighlandT564CommandGenerator::WriteWidthStepCommands(std::ostream& stream,
                                                              uint32_t index) {
    const Lock lock(&mLock);
    // Same numbering as the delay steps: one index means the same kinetic in both lists.
    if (index <= mSettings->mWidthStepCommands.GetCount()) {
        stream << mSettings->mWidthStepCommands.GetEntry(index);
    }
    return 0;
}

int32_t THighlandT564CommandGenerator::WriteGaterCommands(std::ostream& stream) {
    // Writes the gate and outputs under the current only-changes choice, but does not renew the
    // reference settings. The next settings script therefore still sees these changes and writes
    // them again.
    const Lock lock(&mLock);
    if (IsGated()) {
        WriteGaterSettings(stream);
        WriteExternalOutputs(stream);
        WriteCommand(stream, "IN");
    }
    return 0;
}

// The order matters: the trigger is switched off first and its source is set last, after all
// timing has been written. Outside gated mode the script shrinks to the trigger commands and, on a
// change of gate mode, "AS OF".
void THighlandT564CommandGenerator::WriteSettings(std::ostream& stream) {
    WriteTriggerOff(stream);
    // Compared whatever the only-changes choice is. A gated first script already has "AS ON" from
    // the initialisation block.
    if (mSettings->GetGateMode() != mLastSettings.GetGateMode()) {
        WriteCommand(stream, "AS", IsGated() ? "ON" : "OF");
    }
    if (IsGated()) {
        WriteGaterSettings(stream);
        WriteExternalOutputs(stream);
        WriteIntegrateOnChip(stream);
        WriteCommand(stream, "IN");
        WriteStepSettings(stream);
    }
    WriteTriggerTermination(stream);
    WriteTriggerLevel(stream);
    WriteTriggerSource(stream);
}

void THighlandT564CommandGenerator::WriteGaterSettings(std::ostream& stream) {
    WriteComment(stream, "Gater settings");
    // The acquisition mode belongs to the comparison too, so changing only the mode writes the
    // gate again.
    const bool unchanged =
        mSettings->GetGate().GetTimes() == mLastSettings.GetGate().GetTimes() &&
        mSettings->GetOpticalWidthEnabled() == mLastSettings.GetOpticalWidthEnabled() &&
        mSettings->GetGateMode() == mLastSettings.GetGateMode() && mAcqData->mode == miLastMode;
    // A step series always rewrites the gate: WriteKineticSteps leaves channel A at the last
    // kinetic's times, while the frames of kinetic 1 need the unstepped ones. The section's
    // comment is written even when the times are left out.
    if (!IsStepSeriesActive() && mbOnlyChanges && unchanged) {
        return;
    }
    WriteGateTimes(stream);
    WriteCommentLineEnd(stream);
}

void THighlandT564CommandGenerator::WriteGateTimes(std::ostream& stream) {
    const TDDGChannelTiming& gate = mSettings->GetGate().GetTimes();
    WriteTimeCommand(stream, kDelayKeywords[kChannelA], Picoseconds(gate.delay));
    uint64_t width = Picoseconds(gate.width);
    // Only the width is converted; the delay goes out as set.
    if (mSettings->GetOpticalWidthEnabled()) {
        width = OpticalToElectricalWidth(width);
    }
    WriteTimeCommand(stream, kWidthKeywords[kChannelA], width);
}

void THighlandT564CommandGenerator::WriteExternalOutputs(std::ostream& stream) const {
    const TDDGOutputList& outputs = mSettings->GetOutputs();
    // Decided once for all outputs: a change to one of them writes every output again. As with the
    // gate, an active step series rules out leaving them out.
    const bool leftOut =
        !IsStepSeriesActive() && mbOnlyChanges && outputs == mLastSettings.GetOutputs() &&
        mSettings->GetGateMode() == mLastSettings.GetGateMode() && mAcqData->mode == miLastMode;
    for (uint32_t i = 0; i < kOutputs && i < outputs.GetCount(); ++i) {
        WriteComment(stream, "External output " + Decimal(int64_t{i}));
        if (!leftOut) {
            // A disabled output gets its "OF" alone; its polarity and times are not sent.
            if (!outputs.IsEnabled(i)) {
                WriteCommand(stream, kStateKeywords[i], "OF");
            } else if (IsGated()) {
                const TDDGChannelTiming& times = outputs.GetItem(i);
                WriteCommand(stream, kStateKeywords[i], "ON");
                // Sent through the same state keyword as "ON", so an enabled output 0 with
                // polarity 0 starts with "BS ON;BS PO;" before its delay and width.
                WriteCommand(stream, kStateKeywords[i], outputs.GetPolarity(i) == 0 ? "PO" : "NE");
                WriteTimeCommand(stream, kDelayKeywords[i], Picoseconds(times.delay));
                WriteTimeCommand(stream, kWidthKeywords[i], Picoseconds(times.width));
            }
        }
        WriteCommentLineEnd(stream);
    }
}

void THighlandT564CommandGenerator::WriteIntegrateOnChip(std::ostream& stream) const {
    const TDDGIOC& live = mSettings->GetIOC();
    const TDDGIOC& last = mLastSettings.GetIOC();
    WriteComment(stream, "Integrate on Chip");
    // One pulse or fewer counts as off. "TC OFF" is written each time, even when only changes are
    // wanted.
    if (!live.IsEnabled() || live.GetNumberPulses() <= 1) {
        WriteCommand(stream, "TC", "OFF");
    } else if (!(mbOnlyChanges && last.IsEnabled() &&
                 last.GetNumberPulses() == live.GetNumberPulses())) {
        // The command takes one less than the number of pulses: 10 pulses give "TC 9;".
        WriteNumberCommand(stream, "TC", int64_t{live.GetNumberPulses()} - 1);
    }
    // Independent of the pulse count: enabled with a single pulse, the script holds "TC OFF" and
    // still sets the period.
    if (live.IsEnabled() &&
        !(mbOnlyChanges && last.IsEnabled() && last.GetPulsePeriod() == live.GetPulsePeriod())) {
        // Whole units only, the remainder is dropped: 1000000 ps gives 50, and 50000 ps gives 2.
        WriteCommand(stream, "TS", Decimal(live.GetPulsePeriod() / kPulsePeriodUnit));
    }
    WriteCommentLineEnd(stream);
}

// --- Gate steps ---

void THighlandT564CommandGenerator::WriteStepSettings(std::ostream& stream) {
    WriteComment(stream, "Step settings");
    // At least 1 by construction, which the division below relies on.
    const int64_t accumulations = AccumulationsPerKinetic();
    int64_t kinetics = KineticFrames();
    const TDDGIOC& ioc = mSettings->GetIOC();
    if (!(ioc.IsEnabled() && mAcqData->trigger_source == kExternalTrigger) &&
        accumulations * kinetics > kMostFrames) {
        // With 100 accumulations and 100 kinetics, 10000 frames are too many, so 81 kinetics
        // remain, using 8100. More than 8192 accumulations leave 0 kinetics, and the series is
        // then not stepped at all. Integrate on chip with an external trigger is exempt from this
        // limit.
        kinetics = kMostFrames / accumulations;
    }
    const bool series =
        mSettings->GetDelaySteps().IsActive() || mSettings->GetWidthSteps().IsActive();
    const bool stepped = series && IsSteppable() && kinetics > 1;
    // Chooses between two ways of stepping: all kinetics programmed as numbered frames in this
    // script, or one short script per kinetic, kept in the settings and fetched later through
    // WriteDelayStepCommands and WriteWidthStepCommands.
    const bool perKinetic = ioc.GetTriggerSource() == 1;
    if (stepped && !perKinetic) {
        int64_t frame = 0;
        // Kinetic 1 uses the gate and output times written by the sections before this one, so its
        // frames must come before any stepped time.
        WriteFrames(stream, frame, accumulations);
        WriteComment(stream, "- Kinetic 1 programmed");
        WriteKineticSteps(stream, accumulations, kinetics);
        WriteCommand(stream, "FA", "0");
        // Frames count from 0, so the last one is the total less 1: 2 accumulations and 5 kinetics
        // give "FB 9;". The range and "FR GO" are written even when WriteKineticSteps finds
        // nothing changed.
        WriteNumberCommand(stream, "FB", accumulations * kinetics - 1);
        stream << '\n';
        WriteCommand(stream, "FR", "GO");
        stream << '\n';
    } else if (stepped) {
        // Both lists are built even if only one sequence is active, so they have the same number
        // of entries.
        BuildDelayStepCommands(kinetics);
        BuildWidthStepCommands(kinetics);
        WriteCommand(stream, "FR", "OF");
    } else if (!(mbOnlyChanges &&
                 mLastSettings.GetDelaySteps().GetMode() == TDDGStepSequence::kModeOff &&
                 mLastSettings.GetWidthSteps().GetMode() == TDDGStepSequence::kModeOff)) {
        WriteCommand(stream, "FR", "OF");
    }
    WriteCommentLineEnd(stream);
}

void THighlandT564CommandGenerator::WriteFrames(std::ostream& stream, int64_t& frame,
                                                int64_t accumulations) const {
    // The caller's counter runs on across kinetics. With 2 accumulations, kinetic 1 takes frames 0
    // and 1, kinetic 2 takes 2 and 3; all frames of one kinetic follow the same time commands.
    for (int64_t a = 1; a <= accumulations; ++a) {
        WriteComment(stream, "-- Accum " + Decimal(a) + " | Frame " + Decimal(frame));
        WriteNumberCommand(stream, "FR", frame);
        ++frame;
    }
}

bool THighlandT564CommandGenerator::AreKineticStepsUnchanged(int64_t accumulations,
                                                             int64_t kinetics) const {
    // Covers the base times as well as the steps, because each stepped time is computed from its
    // base; one difference is enough to program all kinetics again.
    return mSettings->GetDelaySteps() == mLastSettings.GetDelaySteps() &&
           mSettings->GetWidthSteps() == mLastSettings.GetWidthSteps() &&
           mSettings->GetIOC() == mLastSettings.GetIOC() &&
           mSettings->GetOutputs() == mLastSettings.GetOutputs() &&
           mSettings->GetGate().GetTimes() == mLastSettings.GetGate().GetTimes() &&
           mAcqData->mode == miLastMode && kinetics == miLastNumberKinetics &&
           accumulations == miLastNumberAccumulations;
}

void THighlandT564CommandGenerator::WriteKineticSteps(std::ostream& stream, int64_t accumulations,
                                                      int64_t kinetics) const {
    if (mbOnlyChanges && AreKineticStepsUnchanged(accumulations, kinetics)) {
        return;
    }
    const TDDGChannelTiming& gate = mSettings->GetGate().GetTimes();
    const TDDGOutputList& outputs = mSettings->GetOutputs();
    TDDGCumulativeSteps delaySteps(mSettings->GetDelaySteps());
    TDDGCumulativeSteps widthSteps(mSettings->GetWidthSteps());
    // The first value of each sequence belongs to kinetic 1, whose frames are already written;
    // taking it here lines the loop up with kinetic 2.
    delaySteps.Next();
    widthSteps.Next();
    // Frames 0 to accumulations - 1 went to kinetic 1.
    int64_t frame = accumulations;
    for (int64_t k = 2; k <= kinetics; ++k) {
        const int64_t d = delaySteps.Next();
        const int64_t w = widthSteps.Next();
        // The step is applied to the base time, not to the previous kinetic's result, so a time
        // held at 0 does not shift the kinetics after it.
        WriteTimeCommand(stream, kDelayKeywords[kChannelA], Stepped(Picoseconds(gate.delay), d));
        WriteTimeCommand(stream, kWidthKeywords[kChannelA], Stepped(Picoseconds(gate.width), w));
        for (uint32_t i = 0; i < kOutputs && i < outputs.GetCount(); ++i) {
            // An output follows the gate's steps only if it is both enabled and marked for
            // stepping; otherwise it keeps its base times in every kinetic.
            if (outputs.IsEnabled(i) && mSettings->GetOutputStepEnabled(i)) {
                const TDDGChannelTiming& times = outputs.GetItem(i);
                WriteTimeCommand(stream, kDelayKeywords[i], Stepped(Picoseconds(times.delay), d));
                WriteTimeCommand(stream, kWidthKeywords[i], Stepped(Picoseconds(times.width), w));
            }
        }
        WriteFrames(stream, frame, accumulations);
        WriteComment(stream, "- Kinetic " + Decimal(k) + " programmed");
    }
}

void THighlandT564CommandGenerator::BuildDelayStepCommands(int64_t kinetics) {
    const auto count = static_cast<uint32_t>(kinetics);
    TDDGCommandList& list = mSettings->mDelayStepCommands;
    // Emptied first, so no entries of an earlier, longer series remain.
    list.Clear();
    list.Allocate(count);
    const TDDGOutputList& outputs = mSettings->GetOutputs();
    TDDGCumulativeSteps steps(mSettings->GetDelaySteps());
    for (uint32_t k = 1; k <= count; ++k) {
        // Unlike WriteKineticSteps, this uses the first value too, since entry 1 serves kinetic 1.
        const int64_t d = steps.Next();
        std::ostringstream text;
        WriteTimeCommand(text, kDelayKeywords[kChannelA],
                         Stepped(Picoseconds(mSettings->GetGate().GetTimes().delay), d));
        for (uint32_t i = 0; i < kOutputs && i < outputs.GetCount(); ++i) {
            if (outputs.IsEnabled(i) && mSettings->GetOutputStepEnabled(i)) {
                WriteTimeCommand(text, kDelayKeywords[i],
                                 Stepped(Picoseconds(outputs.GetItem(i).delay), d));
            }
        }
        // Each entry is a complete script of its own. A gate delay of 100000 ps with a step of
        // 5000 and no stepped outputs reads "AD 105n;IN ;".
        WriteCommand(text, "IN");
        list.SetEntry(k, text.str());
    }
}

void THighlandT564CommandGenerator::BuildWidthStepCommands(int64_t kinetics) {
    const auto count = static_cast<uint32_t>(kinetics);
    TDDGCommandList& list = mSettings->mWidthStepCommands;
    list.Clear();
    list.Allocate(count);
    const TDDGOutputList& outputs = mSettings->GetOutputs();
    TDDGCumulativeSteps steps(mSettings->GetWidthSteps());
    for (uint32_t k = 1; k <= count; ++k) {
        // Advances once per kinetic, outside the output loop, so the gate and all stepped outputs
        // share one step.
        const int64_t w = steps.Next();
        std::ostringstream text;
        WriteTimeCommand(text, kWidthKeywords[kChannelA],
                         Stepped(Picoseconds(mSettings->GetGate().GetTimes().width), w));
        for (uint32_t i = 0; i < kOutputs && i < outputs.GetCount(); ++i) {
            if (outputs.IsEnabled(i) && mSettings->GetOutputStepEnabled(i)) {
                WriteTimeCommand(text, kWidthKeywords[i],
                                 Stepped(Picoseconds(outputs.GetItem(i).width), w));
            }
        }
        WriteCommand(text, "IN");
        list.SetEntry(k, text.str());
    }
}

// --- Counts ---

int64_t THighlandT564CommandGenerator::KineticFrames() const {
    // Modes without a series count as one kinetic, which is enough to switch stepping off, as that
    // needs more than one.
    const int32_t mode = mAcqData->mode;
    if (mode == kKineticSeries ||
        ((mode == kSeriesMode6 || mode == kSeriesMode11) && mAcqData->TimeScanAcqMode == 1)) {
        return mAcqData->number_in_series;
    }
    if (mode == kFastKinetics) {
        return mAcqData->FKTracks;
    }
    return 1;
}

int64_t THighlandT564CommandGenerator::AccumulationsPerKinetic() const {
    const int32_t mode = mAcqData->mode;
    const bool accumulating = mode == kAccumulate || mode == kKineticSeries ||
                              mode == kSeriesMode6 || mode == kSeriesMode11;
    // A count below 1 would leave no frame per kinetic; one frame is the least there is.
    return accumulating ? std::max<int64_t>(mAcqData->no_of_accumulations, 1) : 1;
}

bool THighlandT564CommandGenerator::IsSteppable() const {
    // Single scan, run till abort and mode 7 are never stepped. KineticFrames gives 1 for them as
    // well, so the two tests must stay in agreement.
    const int32_t mode = mAcqData->mode;
    return mode != kSingleScan && mode != kRunTillAbort && mode != kFastMode7;
}

bool THighlandT564CommandGenerator::IsStepSeriesActive() const {
    // Tells the gate and output sections to write their times regardless of the only-changes
    // choice. It uses the full kinetic count, before WriteStepSettings applies the frame limit.
    return (mSettings->GetDelaySteps().IsActive() || mSettings->GetWidthSteps().IsActive()) &&
           KineticFrames() > 1;
}

bool THighlandT564CommandGenerator::IsGated() const {
    return mSettings->GetGateMode() == kGated;
}

uint64_t THighlandT564CommandGenerator::OpticalToElectricalWidth(uint64_t width) const {
    if (mItems == nullptr) {
        return width;
    }
    // Stays 0 if the lookup does not set it, and the conversion then works with revision 0.
    int32_t revision = 0;
    GetCalibrationTableRevision(*mItems, revision);
    return ConvertGateTimeByCalibrationTables(*mItems, revision, width,
                                              (mAcqData->b_insertionDelay & 1) != 0,
                                              mSettings->GetVudurezuviv());
}
