// Program timing: class sums over the loop levels of the built program, the readout, exposure,
// delay and cycle times the program runs, and the minimum exposure.
#include <algorithm>
#include <array>
#include <functional>
#include <memory>
#include <string>

#include "pattern/PatternGenerator.h"
#include "pattern/PatternLineReader.h"
#include "pattern/TickGrid.h"

namespace {

// Time classes of a loop instruction's class flags.
constexpr int32_t kExposureClass = 0x01;
constexpr int32_t kAccumulateClass = 0x02;
constexpr int32_t kKineticOnlyClass = 0x04;
constexpr int32_t kReadoutClass = 0x08;
// Readout patterns count as kinetic time too: an instruction flagged 0x08 adds to both sums, one
// flagged 0x04 to the kinetic sum only.
constexpr int32_t kKineticClasses = kKineticOnlyClass | kReadoutClass;
constexpr int32_t kKeepCleanClass = 0x10;
constexpr int32_t kStartUpClass = 0x20;
constexpr int32_t kDelayClass = 0x40;
// Counter group B bit of the delay counters.
constexpr int32_t kDelayCounterB = 0x10;
constexpr int32_t kControlBit9 = 0x200;

// Looked up among the level-0 blocks; its kinetic time is the floor under the effective exposure
// and delay.
constexpr std::string_view kCurlFixBlock = "CURLFIX";

// Tick grids (ticks per second).
constexpr float kGrid1e5 = 100000.0f;
constexpr float kGrid1e6 = 1000000.0f;
constexpr float kGrid1e7 = 10000000.0f;
constexpr float kGrid1e8 = 100000000.0f;

// Minimum exposures of Ovida heads.
constexpr float kHighResolutionMinimumExposure = 0.001f;
// Applies to trigger modes 1 and 8 only.
constexpr float kTriggeredMinimumExposure = 3e-6f;

// An empty name matches every block, which is how the whole-program sums take in a complete level.
bool MatchesBlock(const TBlock& block, std::string_view name) {
    return name.empty() || PatternText::EqualsIgnoringCase(block.GetName(), name);
}

bool IsFrameTransfer(int32_t acquisitionMode) {
    return acquisitionMode == 6 || acquisitionMode == 7;
}

}  // namespace

// The four sums overlap, since one pattern adds its time to each class its instruction is flagged
// with. They must not be added up to get a total duration.
struct TPatternGenerator::TClassSums {
    float exposure = 0.0f;
    float accumulate = 0.0f;
    float kinetic = 0.0f;
    float readout = 0.0f;
};

// Levels count from 0, so with three levels a request for level 9 becomes level 2. Without loop
// blocks the result is -1, which callers must test for before they touch mLoopBlocks.
int32_t TPatternGenerator::ClampLevel(int32_t level) const {
    const auto levels = static_cast<int32_t>(mLoopBlocks ? mLoopBlocks->GetItemsInContainer() : 0);
    return std::min(level, levels - 1);
}

// Vertical-shift patterns run at the VS timing code (the second one under control bit 9); all
// others at code 0.
void TPatternGenerator::ApplyTimingCodeRule(TPattern& pattern, int32_t controlBits) const {
    const std::string_view name = pattern.GetName();
    if (name.size() >= 2 && PatternText::EqualsIgnoringCase(name.substr(0, 2), "VS")) {
        pattern.SetTimingCode((controlBits & kControlBit9) != 0 ? mSecondTimingCode
                                                                : mVSTimingCode);
    } else {
        pattern.SetTimingCode(0);
    }
}

// Calls `visit` with each instruction of the matching blocks, its built pattern name and its
// repeat count. Blocks and instructions are numbered from 1. mLoopBlocks is used unchecked, so
// callers clamp the level first and stop when it is negative.
void TPatternGenerator::ForEachInstructionOf(
    int32_t level, std::string_view blockName,
    const std::function<void(const TLoopInst&, const std::string&, int32_t)>& visit) {
    const TLoopBlock* const loopBlock = mLoopBlocks->At(level);
    for (int32_t b = 1; loopBlock != nullptr && b <= loopBlock->GetBlockCount(); ++b) {
        const TBlock* const block = loopBlock->GetBlockPtr(b);
        if (block == nullptr) {
            // A null block ends the walk, while a block with another name is merely passed over.
            break;
        }
        if (!MatchesBlock(*block, blockName)) {
            continue;
        }
        for (int32_t i = 1; i <= block->GetInstructionCount(); ++i) {
            const TLoopInst* const instruction = block->GetInstructionPtr(i);
            if (instruction != nullptr) {
                // On level 0 this name selects a pattern; on higher levels the summing methods
                // match it against the block names one level down.
                visit(*instruction, BuildPatternName(*instruction),
                      PatternText::LeadingInteger(instruction->GetRepeatText()));
            }
        }
    }
}

// Visits every pattern of that name, not just the first, so patterns with equal names each add
// their time. Without a pattern list nothing is visited and the instruction counts as zero.
void TPatternGenerator::ForEachPatternTime(const TLoopInst& instruction, const std::string& name,
                                           int32_t repeats,
                                           const std::function<void(float)>& visit) {
    TPatternList* const patterns = CurrentPatternList();
    if (patterns == nullptr) {
        return;
    }
    const TPatternWordRules rules = WordRules();
    for (const std::unique_ptr<TPattern>& pattern : *patterns) {
        if (PatternText::EqualsIgnoringCase(pattern->GetName(), name)) {
            // This sets the code on the pattern in the list itself, not on a copy as
            // WriteMainProgram does. It has to come before GetDuration, and is repeated per
            // instruction because control bit 9 can differ between two uses of one pattern.
            ApplyTimingCodeRule(*pattern, instruction.GetControlBits());
            visit(static_cast<float>(pattern->GetDuration(rules) * repeats));
        }
    }
}

// Adds the class times of one level to `sums` by recursion: level-0 instructions name patterns,
// which are timed directly, and higher ones name blocks of the level below. For example, a level-1
// instruction flagged 0x08 with 100 repeats, over a block with 2 ms readout and 1 ms exposure,
// adds 200 ms of readout but only 1 ms of exposure, unless its counter flags B hold 0x01.
void TPatternGenerator::SumLoopLevel(int32_t level, std::string_view blockName, TClassSums& sums) {
    level = ClampLevel(level);
    if (level < 0) {
        return;
    }
    ForEachInstructionOf(
        level, blockName,
        [&](const TLoopInst& instruction, const std::string& name, int32_t repeats) {
            const int32_t classes = instruction.GetClassFlags();
            if (level == 0) {
                ForEachPatternTime(instruction, name, repeats, [&](float time) {
                    if ((classes & kExposureClass) != 0) {
                        sums.exposure += time;
                    }
                    if ((classes & kAccumulateClass) != 0) {
                        sums.accumulate += time;
                    }
                    if ((classes & kKineticClasses) != 0) {
                        sums.kinetic += time;
                    }
                    if ((classes & kReadoutClass) != 0) {
                        sums.readout += time;
                    }
                });
                // Leaves only the visitor for this instruction; the walk goes on with the next
                // one.
                return;
            }
            // A fresh set per instruction, so the repeat count scales this block's share and not
            // what was summed before.
            TClassSums inner;
            SumLoopLevel(level - 1, name, inner);
            const int32_t counterB = instruction.GetCounterFlagsB();
            const auto scaled = [&](float sum, int32_t mask) {
                // A class without its flag in either word is still counted, once, rather than
                // dropped.
                return ((counterB & mask) != 0 || (classes & mask) != 0) ? sum * repeats : sum;
            };
            sums.exposure += scaled(inner.exposure, kExposureClass);
            sums.accumulate += scaled(inner.accumulate, kAccumulateClass);
            sums.kinetic += scaled(inner.kinetic, kKineticClasses);
            sums.readout += scaled(inner.readout, kReadoutClass);
        });
}

// Without loop blocks the four outputs keep their old values, so callers set them to zero
// beforehand. With loop blocks but no matching block they all become zero.
void TPatternGenerator::GetLoopBlockTimes(float& exposure, float& accumulate, float& kinetic,
                                          float& readout, int32_t level,
                                          std::string_view blockName) {
    if (!mLoopBlocks) {
        return;
    }
    TClassSums sums;
    SumLoopLevel(level, blockName, sums);
    exposure = sums.exposure;
    accumulate = sums.accumulate;
    kinetic = sums.kinetic;
    readout = sums.readout;
}

// The same recursion as SumLoopLevel for one class, with `rule` saying which flags select patterns
// on level 0 and which ones multiply by the repeat count above it.
float TPatternGenerator::SumSingleClass(int32_t level, std::string_view blockName,
                                        const TSingleClass& rule) {
    level = ClampLevel(level);
    if (level < 0) {
        return 0.0f;
    }
    float sum = 0.0f;
    ForEachInstructionOf(
        level, blockName,
        [&](const TLoopInst& instruction, const std::string& name, int32_t repeats) {
            if (level == 0) {
                if ((instruction.GetClassFlags() & rule.levelZeroClass) != 0) {
                    ForEachPatternTime(instruction, name, repeats,
                                       [&](float time) { sum += time; });
                }
                return;
            }
            const float inner = SumSingleClass(level - 1, name, rule);
            // Either flag word is enough: an inner time of 0.5 ms with 20 repeats adds 10 ms when
            // one of them matches, and 0.5 ms when neither does.
            const bool multiply = (instruction.GetClassFlags() & rule.multiplyClass) != 0 ||
                                  (instruction.GetCounterFlagsB() & rule.multiplyCounterB) != 0;
            sum += multiply ? inner * repeats : inner;
        });
    return sum;
}

// The zero counter mask means that only the class flag can multiply this time on the higher
// levels.
float TPatternGenerator::GetKeepCleanTime(int32_t level, std::string_view blockName) {
    return mLoopBlocks ? SumSingleClass(level, blockName, {kKeepCleanClass, kKeepCleanClass, 0})
                       : 0.0f;
}

float TPatternGenerator::GetStartUpTime(int32_t level, std::string_view blockName) {
    return mLoopBlocks ? SumSingleClass(level, blockName, {kStartUpClass, kStartUpClass, 0}) : 0.0f;
}

// Unlike the keep-clean and start-up times, the delay is also multiplied under a counter flag.
// That bit has the same value as kKeepCleanClass but is tested in the counter flags B, not in the
// class flags. `time` is left as it was when there are no loop blocks.
void TPatternGenerator::GetDelayTime(float& time, int32_t level, std::string_view blockName) {
    if (!mLoopBlocks) {
        return;
    }
    time = SumSingleClass(level, blockName, {kDelayClass, kDelayClass, kDelayCounterB});
}

// Only the kinetic sum is used, so patterns in the block count when flagged 0x04 or 0x08. Without
// such a block the result is zero and the floor has no effect.
float TPatternGenerator::GetCurlFixTime() {
    float exposure = 0.0f;
    float accumulate = 0.0f;
    float kinetic = 0.0f;
    float readout = 0.0f;
    GetLoopBlockTimes(exposure, accumulate, kinetic, readout, 0, kCurlFixBlock);
    return kinetic;
}

// The extra readout time of random tracks: per gap, the shifts of its read and dump rows with
// their settles, the level-0 blocks between tracks and the level-1 pair routine.
void TPatternGenerator::AddRandomTrackTime(float& time) {
    // The caller's value is overwritten, not added to, and stays zero on the early returns below.
    time = 0.0f;
    const int32_t tracks = mBuild.trackCount;
    if (mBuild.readMode != 2 || tracks <= 1) {
        return;
    }
    // Without track lists there are no gaps to add.
    const auto gaps = static_cast<size_t>(tracks - 1);
    // Both lists are indexed by gap, so each needs at least one entry fewer than there are tracks.
    if (mTrackRowsA.size() < gaps || mTrackRowsB.size() < gaps) {
        return;
    }
    float vs = 0.0f;
    float hv = 0.0f;
    float vh = 0.0f;
    GetPatternTime("VS-st", vs);
    GetPatternTime("HV", hv);
    GetPatternTime("VH", vh);
    const auto kineticOf = [this](int32_t level, std::string_view block) {
        float exposure = 0.0f, accumulate = 0.0f, kinetic = 0.0f, readout = 0.0f;
        GetLoopBlockTimes(exposure, accumulate, kinetic, readout, level, block);
        return kinetic;
    };
    const float endDump = kineticOf(0, "ENDDUMP");
    const float block5 = kineticOf(0, "BLOCK5D");
    const float part1 = kineticOf(1, "RTPART1");
    const float part2 = kineticOf(1, "RTPART2R");
    float sum = 0.0f;
    for (size_t gap = 0; gap < gaps; ++gap) {
        // With 10 rows in list A, 5 in list B and a Z of 2, a gap takes 2 HV, 15 VS-st, 1 VH and 2
        // BLOCK5D times; the end dump and part 1 are added below.
        float x = (hv + vs * static_cast<float>(mTrackRowsA[gap]) + vh) +
                  (hv + vs * static_cast<float>(mTrackRowsB[gap])) +
                  block5 * static_cast<float>(mBuild.Z);
        if (mTrackRowsB[gap] > 0) {
            x += endDump;
        }
        sum += x + part1;
    }
    // One RTPART1 and one RTPART2R time come off the total once, whatever the number of gaps:
    // three gaps keep two RTPART1 times, a single gap keeps none.
    time += sum - part2 - part1;
}

// The grid of the readout, exposure, delay and cycle times, the later rules winning.
float TPatternGenerator::TickGridRate(bool fastKinetics) const {
    // Each rule below overwrites the one before, so their order is the priority. Fast kinetics
    // gets its 10 ns tick only if no later rule applies; on an Ovida head it becomes 1 us, and
    // with crop frame transfer 0.1 us.
    float rate = fastKinetics ? kGrid1e8 : kGrid1e5;
    if (mBuild.customMultiTrack) {
        rate = kGrid1e6;
    }
    if (mBuild.family.isOvida || mBuild.family.isVexaUltra) {
        rate = kGrid1e6;
    }
    if (mBuild.family.fvbOnlyFlag) {
        rate = kGrid1e7;
    }
    if (mBuild.cropFrameTransfer || mBuild.registerBlockFlag) {
        rate = kGrid1e7;
    }
    return rate;
}

float TPatternGenerator::GetReadoutTime() {
    float exposure = 0.0f, accumulate = 0.0f, kinetic = 0.0f, readout = 0.0f;
    GetLoopBlockTimes(exposure, accumulate, kinetic, readout,
                      IPatternGeneratorTimings::kWholeProgramLevel, "");
    float extra = 0.0f;
    AddRandomTrackTime(extra);
    // The random-track extra enters the readout time only in the frame-transfer modes, while
    // GetCycleTime adds it to the cycle in every mode.
    if (IsFrameTransfer(mAcquisitionMode)) {
        readout += extra;
    }
    if (mBuild.cropFrameTransfer && mBuild.readMode == 4) {
        readout += GetPDTTime();
    }
    // The rounded value is kept as well as returned, so the stored time lies on the same grid as
    // the caller's.
    mLastReadoutTime = PatternTiming::RoundUpToTickGrid(readout, TickGridRate(false));
    return mLastReadoutTime;
}

// Changes the generator as well as measuring it: the requested exposure stays set afterwards.
// Acquisition mode 10 returns zero before anything is set.
float TPatternGenerator::GetEffectiveExposureTime(float exposure) {
    if (mAcquisitionMode == 10) {
        return 0.0f;
    }
    if (mAcquisitionMode == 4) {
        SetFastKineticsExposureTime(exposure);
    } else {
        SetExposureTime(exposure);
    }
    // Has to follow the exposure setter and precede the sum, which reads its repeat counts from
    // the instructions' repeat texts.
    ResolveCountNames();
    float sum = 0.0f, accumulate = 0.0f, kinetic = 0.0f, readout = 0.0f;
    GetLoopBlockTimes(sum, accumulate, kinetic, readout,
                      IPatternGeneratorTimings::kWholeProgramLevel, "");
    sum = std::max(sum, GetCurlFixTime());
    return PatternTiming::RoundUpToTickGrid(sum, TickGridRate(mAcquisitionMode == 4));
}

float TPatternGenerator::GetEffectiveDelayTime(float delay) {
    // Without this flag the `delay` argument is ignored and the result is the delay the program
    // already holds.
    if (mBuild.sehpvnFlag) {
        SetDelayTime(delay);
    }
    float sum = 0.0f;
    GetDelayTime(sum, IPatternGeneratorTimings::kWholeProgramLevel, "");
    sum = std::max(sum, GetCurlFixTime());
    return PatternTiming::RoundUpToTickGrid(sum, TickGridRate(false));
}

// Chooses a base exposure by mode and trigger, sets it, and returns the kinetic time of the whole
// program plus the random-track extra, rounded up to the grid. The call is not a plain query: the
// exposure, the accumulate wait and, depending on the path, the delay and the frame-transfer wait
// stay changed.
float TPatternGenerator::GetCycleTime(float exposure, float delay) {
    const float rate = TickGridRate(false);
    const int32_t trigger = mBuild.triggerMode;
    float base = 0.0f;
    if (IsFrameTransfer(mAcquisitionMode)) {
        if (trigger == 1 || trigger == 7 || trigger == 11 || trigger == 8) {
            // In these trigger modes the frame-transfer wait is cleared before the exposure is
            // summed; in the others it is set to the readout time further down.
            SetFrameTransferWaitTime(0.0f);
            base = GetEffectiveExposureTime(exposure);
        } else {
            float sumExposure = 0.0f, accumulate = 0.0f, kinetic = 0.0f, readout = 0.0f;
            GetLoopBlockTimes(sumExposure, accumulate, kinetic, readout,
                              IPatternGeneratorTimings::kWholeProgramLevel, "");
            float extra = 0.0f;
            AddRandomTrackTime(extra);
            readout += extra;
            if (mBuild.family.isVexaUltra && !mBuild.cropFrameTransfer && mBuild.readMode == 4) {
                readout -= GetPDTTime();
            }
            // On an Ovida head with 10 ms kinetic and 8 ms readout time, a request of 5 ms gives a
            // base of 8 ms, while 12 ms stays 12 ms. Other heads keep the requested exposure.
            base = mBuild.family.isOvida && exposure <= kinetic ? readout : exposure;
            SetFrameTransferWaitTime(readout);
        }
    } else if (mBuild.exposureByDifference) {
        // The exposure is set to zero first so that the sum stands for the program's minimum, from
        // which the difference is taken.
        SetExposureTime(0.0f);
        float minimum = 0.0f, accumulate = 0.0f, kinetic = 0.0f, readout = 0.0f;
        GetLoopBlockTimes(minimum, accumulate, kinetic, readout,
                          IPatternGeneratorTimings::kWholeProgramLevel, "");
        const float unit = UnitPatternTime("HS-EXP");
        // With a 0.2 ms minimum, a 1 ms request gives 0.8 ms plus one unit pattern. A request at
        // or below the minimum gets only the step up to the next tick plus the unit: on the 10 us
        // grid a 0.203 ms minimum leaves 0.007 ms.
        base = exposure > minimum
                   ? exposure - minimum + unit
                   : PatternTiming::RoundUpToTickGrid(minimum, rate) - minimum + unit;
    } else {
        base = GetEffectiveExposureTime(exposure);
    }
    if (mBuild.sehpvnFlag) {
        // The inner call sets the requested delay and measures it; the outer one then sets the
        // rounded result, so the delay held is the effective one.
        SetDelayTime(GetEffectiveDelayTime(delay));
    }
    SetExposureTime(base);
    SetAccumulateWaitTime(0.0f);
    float sumExposure = 0.0f, accumulate = 0.0f, kinetic = 0.0f, readout = 0.0f;
    GetLoopBlockTimes(sumExposure, accumulate, kinetic, readout,
                      IPatternGeneratorTimings::kWholeProgramLevel, "");
    float extra = 0.0f;
    AddRandomTrackTime(extra);
    return PatternTiming::RoundUpToTickGrid(kinetic + extra, rate);
}

// `exposure` goes in as the requested time and comes out as the minimum. The request matters only
// for the high-resolution test on Ovida heads.
void TPatternGenerator::GetMinimumExposureTime(float& exposure) {
    float minimum = GetCurlFixTime();
    if (mBuild.family.isOvida) {
        if (mBuild.highResolutionValue == 1 && exposure < kHighResolutionMinimumExposure) {
            minimum = kHighResolutionMinimumExposure;
        }
        if ((mBuild.triggerMode == 1 || mBuild.triggerMode == 8) &&
            minimum < kTriggeredMinimumExposure) {
            minimum = kTriggeredMinimumExposure;
        }
    }
    // The grid is chosen here by head family alone; the crop, multi-track and other rules of
    // TickGridRate play no part.
    const bool fineGrid = mBuild.family.isOvida || mBuild.family.isVexaUltra;
    exposure = PatternTiming::RoundUpToTickGrid(minimum, fineGrid ? kGrid1e6 : kGrid1e5);
}

// Builds the name the way BuildPatternName does for speed patterns: "HS-EXP" with key "CH17" and
// suffix "-HR" is looked up as "HS-EXPCH17-HR".
float TPatternGenerator::UnitPatternTime(std::string_view prefix) {
    float time = 0.0f;
    GetPatternTime(std::string(prefix) + mSpeedKey + mSpeedKeySuffix, time);
    return time;
}
