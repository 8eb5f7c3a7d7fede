// Exposure times to the head's I2C timing generator: the prescaler and per-exposure blocks, sent
// only when they differ from what the head holds, between writes of the exposure control
// register.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "head/Micro.h"
#include "head/TimingGenerator.h"
#include "pattern/PatternGeneratorProgram.h"
#include "settings/AcqTimingCalculator.h"
#include "settings/PatternGeneratorTimings.h"

namespace {

constexpr uint32_t kInvalidParameter = 20066;
constexpr uint32_t kTriggerRefused = 20001;
// Limits a request and sizes the per-exposure caches, so a cache allocated for one exposure also
// holds a later block of sixteen.
constexpr int32_t kMaxExposures = 16;
constexpr uint8_t kRegisterExposureStart = 60;
constexpr uint8_t kRegisterExposureControl = 249;
// Base of the command number: the count of changed blocks, 1 to 4, is added to it, so three
// changed blocks go out as command 44.
constexpr uint32_t kAnnounceBlocksCommand = 41;
constexpr int32_t kExternalImageScheme = 3;
constexpr int32_t kSRNWidthsOnlyScheme = 2;
constexpr int32_t kKeepCleanSRNLevel = 4;

// Slots of the block caches in the controller's work buffers.
enum TBlockCache : std::size_t { kPrescaler = 0, kDelay = 1, kSecondPrescaler = 2, kWidth = 3 };

// Change bits of CompareExposureBlocks.
constexpr int32_t kPrescalerChanged = 1;
constexpr int32_t kValuesChanged = 2;

// Turns change bits into a number of blocks: 3, both bits set, counts as 2.
int32_t ChangedCount(int32_t bits) {
    return ((bits & kPrescalerChanged) != 0 ? 1 : 0) + ((bits & kValuesChanged) != 0 ? 1 : 0);
}

// Trigger modes whose control register goes back even while the head acquires.
bool EndsWhileAcquiring(int32_t triggerMode) {
    return triggerMode == 1 || triggerMode == 7 || triggerMode == 10 || triggerMode == 11 ||
           triggerMode == 13;
}

// A prescaler block and a per-exposure block against the cached pair: bit 0 prescaler changed,
// bit 1 per-exposure block changed. The first comparison (no cache yet) reports both.
int32_t CompareExposureBlocks(const std::vector<uint8_t>& prescaler,
                              const std::vector<uint8_t>& values, int32_t count,
                              std::unique_ptr<uint8_t[]>& cachedPrescaler,
                              std::unique_ptr<uint8_t[]>& cachedValues, int32_t& cachedCount,
                              int32_t prescalerBytes, int32_t valueBytes) {
    // A missing cache is allocated here but not filled. SetExposureTimes copies the blocks in only
    // after its writes have succeeded. The values cache takes the size for sixteen exposures
    // whatever the present count, because later calls reuse it without allocating again.
    if (!cachedPrescaler || !cachedValues) {
        cachedPrescaler = std::make_unique<uint8_t[]>(static_cast<std::size_t>(prescalerBytes + 2));
        cachedValues =
            std::make_unique<uint8_t[]>(static_cast<std::size_t>(valueBytes * kMaxExposures + 2));
        cachedCount = count;
        return kPrescalerChanged | kValuesChanged;
    }
    int32_t changed = 0;
    if (std::memcmp(prescaler.data(), cachedPrescaler.get(),
                    static_cast<std::size_t>(prescalerBytes + 1)) != 0) {
        changed |= kPrescalerChanged;
    }
    // A different number of exposures marks both blocks as changed, even when the prescaler bytes
    // are equal. Going from 2 exposures to 3 therefore reports 3, which is two blocks to send.
    if (count != cachedCount) {
        return kPrescalerChanged | kValuesChanged;
    }
    // The count is known to be equal here, so both sides hold the same number of values. The
    // comparison covers the register byte, the values and the one byte behind them that sendValues
    // leaves out.
    if (std::memcmp(values.data(), cachedValues.get(),
                    static_cast<std::size_t>(count * valueBytes + 2)) != 0) {
        changed |= kValuesChanged;
    }
    return changed;
}

}  // namespace

// Builds the blocks for the requested times, opens the exposure control register, sends the blocks
// that changed and writes the register again with one bit cleared. The first failure is kept in
// result and stops the later block writes. Apart from an invalid request, which returns before
// anything is written, shortest and longest are filled in even when a write fails.
uint32_t Micro::SetExposureTimes(const TExposureRequest& request, float& shortest, float& longest) {
    const auto count = static_cast<int32_t>(request.times.size());
    // The negated comparison also refuses a NaN timing parameter, for which a plain "less than or
    // equal to zero" test would be false. The achieved list may be longer than the times but not
    // shorter.
    if (count < 1 || count > kMaxExposures || request.achieved.size() < request.times.size() ||
        !std::ranges::all_of(request.times, [](float t) { return std::isfinite(t); }) ||
        !(request.timingParameter1 > 0.0f) || !std::isfinite(request.timingParameter1)) {
        return kInvalidParameter;
    }
    uint32_t result = kSuccess;
    if (!mbAcquiring) {
        result = I2CWrite(kControlDevice, kRegisterExposureStart, 1);
    }
    std::vector<float> times(request.times.begin(), request.times.end());
    // Times below the head's minimum are raised to it in a copy, and the blocks are built from
    // that copy.
    for (float& time : times) {
        time = std::max(time, mExposureMinimum);
    }
    // The accumulate cycle of the last timing calculation (set-up or preparation); none yet: 0.
    const float accumulate = mTimings ? mTimings->AccumulateCycle : 0.0f;
    const bool ovida = IsOvida();
    const float minimumTime = ovida || IsVexaUltra() ? 1e-6f : 1e-5f;
    // The gap starts as two accumulate cycles, and only the widths-only scheme replaces it. With
    // an accumulate cycle of 0.01 the default is 0.02. An Ovida without frame transfer goes down
    // to 0.01 from board 4 revision 4 on, while board 4 revision 3 keeps 0.02.
    float gap = 2.0f * accumulate;
    if (request.scheme == kSRNWidthsOnlyScheme) {
        if (ovida && request.frameTransfer) {
            float sums[4] = {};
            // If the pattern generator does not offer this interface, the sums stay zero and so
            // does the gap.
            if (auto* timings = dynamic_cast<IPatternGeneratorTimings*>(GetPatternGenerator())) {
                timings->GetLoopBlockTimes(sums[0], sums[1], sums[2], sums[3], 1, "BLOCK2");
            }
            gap = sums[2];
        } else if (ovida) {
            uint8_t board = 0;
            uint8_t revision = 0;
            I2CRead(kControlDevice, 0, board);
            I2CRead(kControlDevice, 255, revision);
            if (board > 4 || (board == 4 && revision >= 4)) {
                gap = accumulate;
            }
        } else if (request.frameTransfer) {
            gap = 0.0f;
        }
    }
    const TTimingGenerator generator(request.scheme, times, request.achieved,
                                     request.timingParameter1, accumulate, request.frameTransfer,
                                     request.layoutFlag, minimumTime, gap);
    // The block sizes depend on the generator just built. They have to be known before the
    // comparisons, because the caches keep the size they were allocated with while memcmp and
    // memcpy use the present one.
    const int32_t prescalerBytes = generator.GetPrescalerBytes();
    const int32_t valueBytes = generator.GetValueBytes();
    if (prescalerBytes != mExposureCachePrescalerBytes) {
        // Caches of the other block layout compare with nothing: everything is sent again.
        ClearMemoryBuffers();
        mExposureCachePrescalerBytes = prescalerBytes;
    }
    std::vector<uint8_t> prescaler(static_cast<std::size_t>(prescalerBytes + 2));
    std::vector<uint8_t> delays(static_cast<std::size_t>(count * valueBytes + 2));
    std::vector<uint8_t> secondPrescaler(prescaler.size());
    std::vector<uint8_t> widths(delays.size());

    if (!mbAcquiring && request.scheme == kSRNWidthsOnlyScheme &&
        request.srnSupportLevel == kKeepCleanSRNLevel) {
        uint8_t block[TTimingGenerator::kTimerBlockBytes] = {};
        // The time is scaled by 1e6 and doubled, so 0.5 becomes 1000000.
        const auto microseconds = static_cast<float>(std::trunc(mKeepCleanTime * 1e6 * 2.0));
        const int32_t length = generator.BuildTimerCommand(microseconds, block);
        const uint32_t write =
            I2CBlockWrite(kControlDevice, std::span<const uint8_t>(block, length));
        // This write is made even if the first one failed, and the earlier error is the one that
        // is kept.
        if (result == kSuccess) {
            result = write;
        }
    }

    // On heads other than Ovida the external image scheme has no second pair: secondChanged stays
    // 0 and neither the second prescaler nor the widths are sent.
    const bool bothPairs = ovida || request.scheme != kExternalImageScheme;
    generator.BuildPrescalerCommand(prescaler);
    generator.BuildDelayCommand(delays);
    const int32_t firstChanged =
        CompareExposureBlocks(prescaler, delays, count, maWorkBuffers[kPrescaler],
                              maWorkBuffers[kDelay], mDelayCopyCount, prescalerBytes, valueBytes);
    int32_t secondChanged = 0;
    if (bothPairs) {
        generator.BuildSecondPrescalerCommand(secondPrescaler);
        generator.BuildWidthCommand(widths);
        secondChanged = CompareExposureBlocks(
            secondPrescaler, widths, count, maWorkBuffers[kSecondPrescaler], maWorkBuffers[kWidth],
            mWidthCopyCount, prescalerBytes, valueBytes);
    }
    int32_t changed = ChangedCount(firstChanged);
    if (request.scheme != kExternalImageScheme) {
        changed += ChangedCount(secondChanged);
    }
    // With no blocks to announce, a USB head gets the control register as a plain write. The
    // change bits are untouched, so changed blocks are still sent.
    if (IsUSB()) {
        changed = 0;
    }

    uint8_t control = 0;
    if (request.scheme == kExternalImageScheme) {
        control = ovida ? (1 | 2 | 128 | 4 | 64) : (1 | 2 | 128);
    } else {
        // Scheme 1 without frame transfer gives 3 + 140 + 64 = 207, and with frame transfer 143.
        // Scheme 2 sets only the lowest of the first two bits, giving 205 or 141.
        control = request.scheme == 1 ? (1 | 2) : request.scheme == 2 ? 1 : 0;
        control |= 8 | 4 | 128;
        if (ovida || !request.frameTransfer) {
            control |= 64;
        }
    }
    const auto send = [this, &result](std::span<const uint8_t> bytes) {
        if (result == kSuccess) {
            result = I2CBlockWrite(kControlDevice, bytes);
        }
    };
    // The per-exposure values go as count x value bytes after the register byte; an Ovida ring
    // starts with the last exposure's value.
    const auto sendValues = [&](const std::vector<uint8_t>& block) {
        // The buffer leaves out the last byte of the block, which is not part of the transfer.
        std::vector<uint8_t> buffer(block.begin(), block.begin() + count * valueBytes + 1);
        if (ovida && count > 1) {
            for (int32_t i = 0; i < count; ++i) {
                // With three exposures of two bytes each, the values move to offsets 3, 5 and 1,
                // so a, b, c is sent as c, a, b. The caches keep the order before this rotation,
                // which is also the order the next comparison uses.
                const auto to = static_cast<std::size_t>(1 + ((i + 1) % count) * valueBytes);
                std::copy_n(block.begin() + 1 + i * valueBytes, valueBytes, buffer.begin() + to);
            }
        }
        send(buffer);
    };
    if (result == kSuccess) {
        if (changed > 0) {
            result = SendI2CWriteCommand(kAnnounceBlocksCommand + static_cast<uint32_t>(changed),
                                         kControlDevice, kRegisterExposureControl, control);
        } else {
            result = I2CWrite(kControlDevice, kRegisterExposureControl, control);
        }
    }
    // The second pair goes out before the first, and within each pair the prescaler goes before
    // its values.
    if (request.scheme != kExternalImageScheme && (secondChanged & kPrescalerChanged) != 0) {
        send(std::span<const uint8_t>(secondPrescaler.data(), prescalerBytes + 1));
    }
    if ((secondChanged & kValuesChanged) != 0) {
        sendValues(widths);
    }
    if ((firstChanged & kPrescalerChanged) != 0) {
        send(std::span<const uint8_t>(prescaler.data(), prescalerBytes + 1));
    }
    if ((firstChanged & kValuesChanged) != 0) {
        sendValues(delays);
    }
    if (result == kSuccess) {
        // The closing write drops bit 4 in trigger mode 10 and bit 8 in the others: 207 becomes
        // 203 or 199.
        if (EndsWhileAcquiring(miTriggerMode) || !mbAcquiring) {
            const uint8_t cleared = miTriggerMode == 10 ? static_cast<uint8_t>(control & ~4)
                                                        : static_cast<uint8_t>(control & ~8);
            result = I2CWrite(kControlDevice, kRegisterExposureControl, cleared);
        } else {
            // The blocks have already gone out at this point. The control register keeps its
            // opening value and the caches are not updated.
            result = kTriggerRefused;
        }
    }
    if (result == kSuccess) {
        // The copies are made only after the closing write, so a failed or refused call leaves the
        // next one comparing with older contents. The count is stored with the values because the
        // comparison needs both.
        std::memcpy(maWorkBuffers[kPrescaler].get(), prescaler.data(), prescaler.size());
        std::memcpy(maWorkBuffers[kDelay].get(), delays.data(), delays.size());
        mDelayCopyCount = count;
        if (bothPairs && request.scheme != kExternalImageScheme) {
            std::memcpy(maWorkBuffers[kSecondPrescaler].get(), secondPrescaler.data(),
                        secondPrescaler.size());
            std::memcpy(maWorkBuffers[kWidth].get(), widths.data(), widths.size());
            mWidthCopyCount = count;
        }
    }
    generator.GetRange(shortest, longest);
    return result;
}
