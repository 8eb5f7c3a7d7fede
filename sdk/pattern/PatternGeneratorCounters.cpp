// Exposure and wait counters: requested times become the repeat counts of the counter
// instructions of the built program, split over the loop levels.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>

#include "pattern/PatternGenerator.h"
#include "pattern/PatternLineReader.h"

namespace {

// Counter groups: bits of counter flags A and B.
constexpr uint32_t kExposureGroup = 0x01;
// The two flag words number their bits separately: 0x10 is the accumulate group in flags A but the
// delay group in flags B, so a group's A and B constants must stay paired.
constexpr uint32_t kDelayGroupA = 0x200;
constexpr uint32_t kDelayGroupB = 0x10;
constexpr uint32_t kFrameTransferGroupA = 0x100;
constexpr uint32_t kFrameTransferGroupB = 0x08;
constexpr uint32_t kAccumulateGroupA = 0x10;
constexpr uint32_t kAccumulateGroupB = 0x04;

// A loop level's count is split into factors no larger than this.
constexpr int64_t kMaxLevelCount = 32768;
// Half of kMaxLevelCount: a level 0 count of at most 32768 then leaves at most 16384 for the
// second counter.
constexpr int64_t kMaxFirstLevel0Count = 16384;
constexpr double kLargeRepeats = 1073741824.0;  // 2^30
// Repeat counts are cut to this before they become 64-bit counts: far past any count the longest
// exposure asks for (32768 s on a 1 ps unit is 2^55), and short of the 64-bit range with room for
// the products of the split.
constexpr double kMostRepeats = 4611686018427387904.0;  // 2^62
// Outer counts tried at most: the search for the least rounding error stops here.
constexpr int64_t kMaxOuterCandidates = 1 << 20;
constexpr int64_t kMaxAccumulateWait = 268435456;  // 16384 x 16384
constexpr int64_t kMaxAccumulateFactor = 16384;
constexpr int32_t kMaxMasterXCount = 65535;
constexpr int32_t kMinNKCHSCount = 150;

// The largest divisor of v not above u: 1 when none of u down to 2 divides it, u when u < 2.
int64_t LargestDivisor(int64_t v, int64_t u) {
    // A limit of 0 comes back as 0, so a caller passing min(v, ...) with v = 0 must check before
    // dividing by the result.
    if (u < 2) {
        return u;
    }
    // Counting down makes the first hit the largest: v = 100 with u = 30 fails from 30 to 26 and
    // returns 25.
    for (int64_t d = u; d >= 2; --d) {
        if (v % d == 0) {
            return d;
        }
    }
    return 1;
}

bool IsCounter(const TLoopInst& instruction, uint32_t groupA, uint32_t groupB) {
    return (static_cast<uint32_t>(instruction.GetCounterFlagsA()) & groupA) != 0 ||
           (static_cast<uint32_t>(instruction.GetCounterFlagsB()) & groupB) != 0;
}

void WriteCount(TLoopInst& instruction, int64_t count) {
    instruction.SetRepeatText(std::to_string(count));
}

}  // namespace

// Levels run upward from 0, blocks and instructions from 1. SetLoopCounts carries the undivided
// rest of its total from one level to the next, so this order must not change.
template <typename Visit>
void TPatternGenerator::ForEachInstruction(Visit visit) {
    if (!mLoopBlocks) {
        return;
    }
    const auto levels = static_cast<int32_t>(mLoopBlocks->GetItemsInContainer());
    for (int32_t level = 0; level < levels; ++level) {
        const TLoopBlock* const loopBlock = mLoopBlocks->At(level);
        for (int32_t b = 1; b <= loopBlock->GetBlockCount(); ++b) {
            TBlock* const block = loopBlock->GetBlockPtr(b);
            for (int32_t i = 1; block != nullptr && i <= block->GetInstructionCount(); ++i) {
                if (TLoopInst* const instruction = block->GetInstructionPtr(i)) {
                    visit(level, *block, *instruction);
                }
            }
        }
    }
}

bool TPatternGenerator::HasPatterns() const {
    const TPatternList* const list = CurrentPatternList();
    return list != nullptr && !list->IsEmpty();
}

// The outer count X is chosen so that R / X rounds with the least error; level 0 runs the inner
// count Q, each level above the next factor of X.
void TPatternGenerator::SetLoopCounts(double repeats, uint32_t groupA, uint32_t groupB) {
    // NaN fails every comparison and needs its own test; negative times, such as an exposure
    // shorter than its deductions, count as no repeats.
    if (std::isnan(repeats) || repeats < 0.0) {
        repeats = 0.0;
    }
    repeats = std::min(repeats, kMostRepeats);
    // Levels are visited in order: count those above level 0 that hold counters of the group.
    int32_t outerLevels = 0;
    int32_t lastCountedLevel = 0;
    // Since levels only rise, comparing with the last counted one adds a level once, however many
    // counters it holds.
    ForEachInstruction([&](int32_t level, TBlock&, TLoopInst& instruction) {
        if (level > lastCountedLevel && IsCounter(instruction, groupA, groupB)) {
            lastCountedLevel = level;
            ++outerLevels;
        }
    });
    // A single level above level 0 takes the outer count whole: an outer count of two factors
    // would lose one there, so past what two levels count the program holds the most they can.
    const bool oneOuterLevel = outerLevels == 1;
    int64_t outer = 1;
    // Beyond 32768 x 32768 = 2^30 a single outer level is full: outer is fixed here and inner is
    // capped at the same value below.
    if (oneOuterLevel && repeats > static_cast<double>(kMaxLevelCount * kMaxLevelCount)) {
        outer = kMaxLevelCount;
    } else if (repeats > static_cast<double>(kMaxLevelCount)) {
        int64_t limit = kMaxLevelCount;
        int64_t tolerance = 1;
        if (repeats > kLargeRepeats) {
            limit = static_cast<int64_t>(kLargeRepeats);
            // The accepted error grows by 10 repeats for each started 2^30, so three times 2^30
            // tolerates 30.
            tolerance = static_cast<int64_t>(10.0 * std::ceil(repeats / kLargeRepeats));
        }
        int64_t bestError = static_cast<int64_t>(repeats);
        // The smallest outer count that keeps the inner one within 32768. For 100000 repeats it is
        // ceil(3.05) = 4, and 4 x 25000 is exact, so the search ends at its first candidate.
        outer = static_cast<int64_t>(std::ceil(repeats / static_cast<double>(kMaxLevelCount)));
        const int64_t last = std::min(limit, outer + kMaxOuterCandidates);
        for (int64_t candidate = outer; candidate < last && tolerance < bestError; ++candidate) {
            // Adding 0.05 rounds up only a quotient just below an integer. For 100003 repeats,
            // candidate 4 gives 25000 with error 3, 5 is no better, and 6 gives 16667 with error
            // 1, which ends the search.
            const auto inner =
                static_cast<int64_t>(repeats / static_cast<double>(candidate) + 0.05);
            const auto error = static_cast<int64_t>(
                std::fabs(repeats - static_cast<double>(candidate) * static_cast<double>(inner)));
            if (error < bestError) {
                // A candidate is usable only if it splits into a factor of at most 32768 and a
                // cofactor below 32768. The prime 32771 leaves 1 x 32771 and is passed over.
                const int64_t divisor =
                    LargestDivisor(candidate, std::min(candidate, kMaxLevelCount));
                if (candidate / divisor < kMaxLevelCount) {
                    outer = candidate;
                    bestError = error;
                }
            }
        }
    }
    const bool fastKinetics = mAcquisitionMode == 4;
    // With newerControllerFlag the floor is one inner pass per outer pass. Without it outer is
    // first raised to at least 4, 1 or 2 and the floor is two inner passes each, so a zero delay
    // outside fast kinetics gives outer 2 and total 4.
    int64_t minimumTotal = outer;
    if (!mBuild.newerControllerFlag) {
        const int64_t least = groupA == 0x100 ? 4 : fastKinetics ? 1 : 2;
        outer = std::max(outer, least);
        minimumTotal = 2 * outer;
    }
    // Computed afresh because outer may just have been raised; unlike the search, this rounds to
    // the nearest integer.
    auto inner = static_cast<int64_t>(repeats / static_cast<double>(outer) + 0.5);
    if (oneOuterLevel) {
        inner = std::min(inner, kMaxLevelCount);
    }
    int64_t total = outer * inner;
    // Only a group of 1 with a non-zero ShortExp may stay below the floor, down to a total of 0.
    if (groupA > 1 || mCounts.ShortExp == 0) {
        total = std::max(total, minimumTotal);
    }
    // SetShutterWaitTime reaches this with bits 6 and 7. The floor has already made total
    // non-zero, so level 2 must be zeroed explicitly below.
    const bool keepLevel2Empty =
        mBuild.newerControllerFlag && inner == 0 && (groupA == 0x40 || groupA == 0x80);

    // These survive between visits: z is what the current level still has to hand out,
    // remainingOuter the part of outer not yet reserved for a level.
    int64_t remainingOuter = outer;
    int64_t z = 0;
    int64_t first = 0;
    int64_t rest = 0;
    int32_t currentLevel = -1;
    int32_t counter = 0;
    int64_t levelCount = 0;
    // Worked case with two counters per level and 100000 = 4 x 25000, outside fast kinetics: level
    // 0 writes 16384 and 8616, total falls to 4, and level 1 writes 1 and 3. The counts of a pair
    // add up; the levels multiply.
    ForEachInstruction([&](int32_t level, TBlock&, TLoopInst& instruction) {
        if (level != currentLevel) {
            // The position is kept per level, not per block, so a pair may span two blocks.
            currentLevel = level;
            counter = 0;
        }
        if (!IsCounter(instruction, groupA, groupB)) {
            return;
        }
        if (counter == 0) {
            // z is still non-zero when the level below had only a first counter; that remainder is
            // then used instead of a new divisor.
            if (z == 0) {
                const int64_t v = remainingOuter < 2 ? total : total / remainingOuter;
                z = LargestDivisor(v, std::min(v, kMaxLevelCount));
            }
            levelCount = z;
            // Reserves the next level's factor. For outer 65536 level 0 removes 32768 and leaves
            // 2, so level 1 gets 65536 / 2 = 32768 and level 2 gets 2.
            const int64_t factor =
                LargestDivisor(remainingOuter, std::min(remainingOuter, kMaxLevelCount));
            remainingOuter = factor != 0 ? remainingOuter / factor : remainingOuter;
            if (level == 0 && z > kMaxFirstLevel0Count) {
                first = kMaxFirstLevel0Count;
            } else {
                first = z > 0 ? 1 : 0;
                if (fastKinetics && level > 0) {
                    // Fast kinetics gives both counters above level 0 the full count instead of
                    // sharing it. The subtraction below then leaves z at 0, so the second counter
                    // must keep this rest.
                    first = rest = z;
                }
                if (keepLevel2Empty && level == 2) {
                    first = rest = 0;
                }
            }
            WriteCount(instruction, first);
            z -= first;
        } else if (counter == 1) {
            if (!fastKinetics || level == 0) {
                rest = z;
            }
            if (keepLevel2Empty && level == 2) {
                rest = 0;
            }
            WriteCount(instruction, rest);
            // Divides by the count from before the split, since z has already lost first. A level
            // count of 0 leaves total alone.
            if (levelCount > 0) {
                total /= levelCount;
            }
            z = 0;
        } else {
            // Further pairs in the level repeat the first one, so each adds up to the same level
            // count.
            WriteCount(instruction, counter % 2 == 0 ? first : rest);
        }
        ++counter;
    });
}

void TPatternGenerator::SetExposureTime(float exposure) {
    if (!HasPatterns()) {
        return;
    }
    if (mBuild.customMultiTrack) {
        SetSplitExposureTime(exposure);
        return;
    }
    const int32_t trigger = mBuild.triggerMode;
    // These cases keep the counts the program already holds; with mNHSVSCount at 0,
    // GetMasterXOverheadTime returns 0.
    if (trigger == 7 || trigger == 11 || trigger == 8 || mBuild.srnSchemeFlag) {
        mNHSVSCount = 0;
        return;
    }
    if (IsMasterX()) {
        // Must precede the deductions: it works on the full requested exposure and sets the
        // members that GetMasterXOverheadTime multiplies below.
        SetMasterXCounts(exposure);
    }
    if ((mAcquisitionMode == 6 || mAcquisitionMode == 7 || mBuild.overlapFlag) && trigger != 1) {
        exposure -= GetReadoutTime();
    }
    exposure = std::max(exposure - GetCurlFixTime(), 0.0f);
    if (mBuild.family.isOvida && mBuild.highResolutionValue == 1) {
        exposure = std::max(exposure, 0.001f);
    }
    const float unit = UnitPatternTime("HS-EXP");
    if (mBuild.family.isOvida) {
        // This may fall below zero when the short exposures use up the time; SetLoopCounts turns
        // that into 0 repeats.
        exposure -= UnitPatternTime("HS-SEXP") * static_cast<float>(mCounts.ShortExp);
    } else if (IsMasterX()) {
        exposure -= GetMasterXOverheadTime();
    }
    const double repeats = unit > 0.0f ? static_cast<double>(exposure) / unit : 0.0;
    SetLoopCounts(repeats, kExposureGroup, kExposureGroup);
}

void TPatternGenerator::SetFastKineticsExposureTime(float exposure) {
    if (!HasPatterns()) {
        return;
    }
    const float unit = UnitPatternTime("HS-EXP");
    const float wait = std::max(exposure, 0.0f);
    SetLoopCounts(unit > 0.0f ? static_cast<double>(wait) / unit : 0.0, kExposureGroup,
                  kExposureGroup);
}

void TPatternGenerator::SetDelayTime(float delay) {
    if (!HasPatterns()) {
        return;
    }
    const float unit = UnitPatternTime("HS-EXP");
    // A delay no longer than the curl-fix time becomes 0, yet SetLoopCounts still writes its
    // minimum total for this group.
    const float wait = std::max(delay - GetCurlFixTime(), 0.0f);
    SetLoopCounts(unit > 0.0f ? static_cast<double>(wait) / unit : 0.0, kDelayGroupA, kDelayGroupB);
}

void TPatternGenerator::SetFrameTransferWaitTime(float wait) {
    if (!HasPatterns()) {
        return;
    }
    if (mBuild.customMultiTrack) {
        SetSplitExposureTime(wait);
        return;
    }
    const float unit = UnitPatternTime(mBuild.family.isOvida ? "HS-SEXP" : "HS-EXP");
    SetLoopCounts(unit > 0.0f ? static_cast<double>(wait) / unit : 0.0, kFrameTransferGroupA,
                  kFrameTransferGroupB);
}

void TPatternGenerator::SetShutterWaitTime(float wait, int32_t bit) {
    if (!HasPatterns() || bit < 0 || bit > 30) {
        return;
    }
    if (mAcquisitionMode == 6 || mAcquisitionMode == 7) {
        wait = 0.0f;
    }
    wait = std::max(wait, 0.0f);
    const float unit = UnitPatternTime("HS");
    // The same bit is looked up in both flag words: bit 6 gives 0x40 and bit 7 gives 0x80, the
    // groups whose level 2 SetLoopCounts can leave empty.
    const uint32_t group = 1u << bit;
    SetLoopCounts(unit > 0.0f ? static_cast<double>(wait) / unit : 0.0, group, group);
}

void TPatternGenerator::SetSplitExposureTime(float exposure) {
    const float unit = UnitPatternTime("HS-EXP");
    float left = exposure - GetReadoutTime();
    if (left < 0.0f) {
        left = 2.0f * unit;
    }
    const double repeats = unit > 0.0f ? static_cast<double>(left) / unit : 0.0;
    // Rounds to an even count: 99.3 repeats give half 50 and count 100.
    const auto half = static_cast<int64_t>(repeats / 2.0 + 0.5);
    const int64_t count = std::min<int64_t>(2 * half, kMaxLevelCount);
    // With no pass at all the first count is 0, not -1.
    const int64_t passes = std::max<int64_t>(count - 1, 0);
    int64_t first = passes;
    int64_t rest = 1;
    // The two counts add up to count: 100 is written as 99 and 1. From 16384 passes on they are
    // halved instead, so 32768 becomes 16383 and 16385.
    if (passes >= kMaxFirstLevel0Count) {
        if (passes % 2 != 0) {
            rest = 2;
            first = (passes - 1) / 2;
        } else {
            first = passes / 2;
        }
        rest += first;
    }
    const TBlock* currentBlock = nullptr;
    int64_t next = first;
    ForEachInstruction([&](int32_t, TBlock& block, TLoopInst& instruction) {
        // The pair starts again in each block; later A counters of the same block all get rest.
        if (&block != currentBlock) {
            currentBlock = &block;
            next = first;
        }
        if ((instruction.GetCounterFlagsA() & 0x01) != 0) {
            WriteCount(instruction, next);
            next = rest;
        }
        if ((instruction.GetCounterFlagsB() & 0x01) != 0) {
            WriteCount(instruction, 1);
        }
    });
}

void TPatternGenerator::SetAccumulateWaitTime(float wait) {
    if (!mLoopBlocks) {
        return;
    }
    double keepClean = GetKeepCleanTime(0, "");
    if (mBuild.readMode != 0 && mBuild.optionByte1) {
        keepClean -= GetKeepCleanTime(0, "PHASE1T");
    }
    double tolerance = 1e-5;
    if (mBuild.customMultiTrack) {
        tolerance = 1e-6;
    }
    if (mBuild.cropFrameTransfer || mBuild.registerBlockFlag) {
        tolerance = 1e-7;
    }
    const int32_t mode = mAcquisitionMode;
    // Counted in double and bounded first: float steps could stall the "+1" search.
    int64_t blocks = 0;
    if ((mode == 0 || mode == 2 || mode == 3 || mode == 5) && keepClean > 0.0) {
        const double ratio = std::floor(static_cast<double>(wait) / keepClean);
        blocks = std::isfinite(ratio) && ratio > 0.0
                     ? static_cast<int64_t>(std::min(ratio, double(kMaxAccumulateWait) + 1.0))
                     : 0;
        // Rounds the wait up to whole keep-clean periods: 0.035 over 0.01 floors to 3, leaves
        // 0.005 and becomes 4. The tolerance stops a tiny float remainder from adding a period.
        while (blocks <= kMaxAccumulateWait &&
               static_cast<double>(wait) - keepClean * static_cast<double>(blocks) > tolerance) {
            ++blocks;
        }
    }
    if (blocks > kMaxAccumulateWait) {
        blocks = kMaxAccumulateWait;
    } else if (blocks == 0 || mBuild.readMode != 0) {
        // At least one block is kept, and a non-zero readMode adds one more, so 4 becomes 5.
        ++blocks;
    }
    int64_t outer = 0;
    int64_t inner = 0;
    // Every b up to 16384 x 16384 is reached within a bounded number of steps.
    for (;; ++blocks) {
        // A count that does not split into two factors of up to 16384 is raised until one does:
        // the prime 32771 becomes 32772 = 10924 x 3, which lengthens the wait slightly.
        outer = LargestDivisor(blocks, std::min(blocks, kMaxAccumulateFactor));
        inner = outer != 0 ? blocks / outer : 0;
        if (inner <= kMaxAccumulateFactor) {
            break;
        }
    }
    const bool none = mbNoAccumulateWait;
    ForEachInstruction([&](int32_t, TBlock&, TLoopInst& instruction) {
        if ((instruction.GetCounterFlagsA() & kAccumulateGroupA) != 0) {
            WriteCount(instruction, none ? 0 : outer);
        } else if ((instruction.GetCounterFlagsB() & kAccumulateGroupB) != 0) {
            WriteCount(instruction, none || mode == 1 ? 0 : inner);
        }
    });
}

bool TPatternGenerator::IsMasterX() const {
    const std::string name = PatternText::UpperCased(mBuild.masterFileName);
    return name.find("MSTRX.TXT") != std::string::npos ||
           name.find("MSTRXNP.TXT") != std::string::npos;
}

void TPatternGenerator::SetMasterXCounts(float exposure) {
    const TPatternBuildSettings& g = mBuild;
    int64_t n = 0;
    // Reset before the early return, so that an unsuitable setup yields an overhead of 0 and not
    // that of an earlier call.
    mNHSVSCount = 0;
    mNKCHSCount = g.A + g.B + g.C + g.H;
    mMasterXUnitTime = 0.0f;
    const int32_t trigger = g.triggerMode;
    if (!g.family.isVexaUltra || g.readMode != 4 || trigger == 7 || trigger == 11) {
        return;
    }
    const float e = UnitPatternTime("HS-EXP");
    const float s = UnitPatternTime("HS");
    const float v = UnitPatternTime("HS-VH");
    float hv = 0.0f;
    float vs = 0.0f;
    // GetPatternTime writes 0 when no pattern matches, so hv and vs then add nothing to the unit.
    GetPatternTime("HV", hv);
    GetPatternTime("VS-st", vs);
    const auto rowPixels = static_cast<float>(g.A + g.B + g.C + g.H);
    const float unit = hv + vs + v + e * rowPixels + s * static_cast<float>(g.H);
    mMasterXUnitTime = unit;
    if (unit > 0.0f && (trigger == 0 || trigger == 6)) {
        double count = 0.0;
        if (mAcquisitionMode == 6 || mAcquisitionMode == 7) {
            GetReadoutTime();
            if (!g.cropFrameTransfer && mLastReadoutTime > 0.0f && exposure > mLastReadoutTime) {
                count = (static_cast<double>(exposure) - mLastReadoutTime) / unit;
            }
        } else {
            count = static_cast<double>(exposure) / unit;
        }
        // Truncated so that the whole units fit in the time; SetExposureTime fills the remainder
        // with HS-EXP repeats.
        n = std::clamp<int64_t>(std::isfinite(count) ? static_cast<int64_t>(count) : 0, 0,
                                kMaxMasterXCount);
    }
    mNHSVSCount = static_cast<int32_t>(n);
    int64_t lines = n + g.R + g.lastTopRow;
    if (trigger == 0 || trigger == 6) {
        lines += 2 * int64_t{g.R};
    } else if ((trigger == 1 || trigger == 8) && g.etfastValue == 0) {
        lines += g.R;
    }
    int64_t pixels = (n + g.lastTopRow) * (int64_t{g.A} + g.B + g.C + 2 * int64_t{g.H});
    if (e > 0.0f) {
        const double more = (static_cast<double>(exposure) - static_cast<double>(unit) * n) / e;
        pixels += std::isfinite(more) ? static_cast<int64_t>(more) : 0;
    }
    // With no lines the count is 0, which the clamp lifts to 150.
    const int64_t count = lines != 0 ? (2 * pixels) / lines : 0;
    mNKCHSCount =
        static_cast<int32_t>(std::clamp<int64_t>(count, kMinNKCHSCount, kMaxMasterXCount));
}

float TPatternGenerator::GetMasterXOverheadTime() const {
    return mMasterXUnitTime * static_cast<float>(mNHSVSCount);
}

void TPatternGenerator::ResolveCountNames() {
    ForEachInstruction([this](int32_t, TBlock&, TLoopInst& instruction) {
        const std::string& text = instruction.GetRepeatText();
        // A text "0" passes this test as well but matches neither name, so it stays as it is.
        if (PatternText::LeadingInteger(text) != 0) {
            return;
        }
        if (PatternText::EqualsIgnoringCase(text, "NHS+VS")) {
            WriteCount(instruction, mNHSVSCount);
        } else if (PatternText::EqualsIgnoringCase(text, "NKCHS")) {
            WriteCount(instruction, mNKCHSCount);
        }
    });
}

void TPatternGenerator::ApplyTimings(float exposure, float delay, float accumulateCycle,
                                     float kineticCycle, float fastKineticsExposure,
                                     float secondDelay) {
    // SetAccumulateWaitTime writes zeros while this flag is set, so it is cleared again below
    // before a real wait is written.
    mbNoAccumulateWait = false;
    const int32_t mode = mAcquisitionMode;
    if (mode == 6 || mode == 7) {
        SetShutterWaitTime(0.0f, 6);
        SetShutterWaitTime(0.0f, 7);
        GetCycleTime(exposure, 0.0f);
    } else if (mode == 4) {
        SetShutterWaitTime(0.0f, 6);
        SetShutterWaitTime(0.0f, 7);
        SetFastKineticsExposureTime(GetEffectiveExposureTime(fastKineticsExposure));
    } else if (mode != 10) {
        SetShutterWaitTime(mShutterOpeningTime, 6);
        SetShutterWaitTime(mShutterClosingTime, 7);
        mbNoAccumulateWait = mBuild.readMode == 0;
        const float cycle = GetCycleTime(exposure, mode == 2 ? 0.0f : secondDelay);
        // Only the part the cycle does not already fill is waited for: wanted 0.5 with a cycle of
        // 0.3 leaves 0.2.
        const float wanted = mode == 2 ? accumulateCycle : mode == 0 ? delay : kineticCycle;
        if (wanted >= cycle) {
            mbNoAccumulateWait = false;
            SetAccumulateWaitTime(wanted - cycle);
        } else if (mBuild.readMode != 0) {
            // Writes the minimum: 0 blocks become 1, so the outer count is 1, and the inner one
            // too except in mode 1.
            SetAccumulateWaitTime(0.0f);
        }
    }
    ResolveCountNames();
}

void TPatternGenerator::MakeTrackLists(int32_t count) {
    const auto size = static_cast<size_t>(std::max(count, 0));
    // assign also overwrites existing rows, so even an unchanged size starts from zeros; a
    // negative count empties both lists.
    mTrackRowsA.assign(size, 0);
    mTrackRowsB.assign(size, 0);
}
