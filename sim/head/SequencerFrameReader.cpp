// The charge-transfer reading of a loaded program: the program's pattern runs from its first
// exposure go through the head's charge model (SequencerChargeModel.h) until the second frame
// is read.
#include "sim/head/SequencerFrameReader.h"

#include <algorithm>
#include <map>
#include <utility>
#include <vector>

#include "sim/head/SequencerChargeModel.h"

namespace OrvelSim {
namespace {

uint64_t SaturatingProduct(uint64_t value, uint64_t times) {
    uint64_t product = 0;
    return __builtin_mul_overflow(value, times, &product) ? UINT64_MAX : product;
}

uint64_t SaturatingSum(uint64_t sum, uint64_t value) {
    return __builtin_add_overflow(sum, value, &sum) ? UINT64_MAX : sum;
}

// Follows the program's pattern runs from the first exposure to the end of the second frame.
class FrameFollower {
public:
    FrameFollower(const SequencerWalk& walk, int32_t width, int32_t height, std::stop_token stop)
        : mWalk(walk),
          mWidth(width),
          mHeight(height),
          mRunLimit(SequencerFrameReader::RunLimit(width, height)),
          mStop(std::move(stop)) {}

    // False once the frame is over, the program is past what the reader follows or a stop was
    // asked.
    bool Take(const SequencerWalk::PatternRun& run) {
        if (++mRuns > mRunLimit || StopAsked(mRuns)) {
            mGaveUp = true;
            return false;
        }
        const PatternEffect* const effect = EffectAt(run.address);
        if (effect == nullptr) {
            return false;
        }
        if (effect->exposure) {
            if (mModel && mModel->HasRead()) {
                if (mFirst) {
                    mSteadyClocks = mLastReadClock - mFirstReadClock;
                    mFinished = true;
                    return false;
                }
                mFirst = CurrentFrame();
                if (!mFirst) {
                    mFinished = true;
                    return false;
                }
                mFirstReadClock = mLastReadClock;
                NextFrame();
            }
            if (!mModel) {
                mModel.emplace(mWidth, mHeight);
            }
        }
        if (!mModel) {
            return true;  // before the first exposure nothing belongs to a frame
        }
        const uint64_t clocks = SaturatingProduct(effect->clocks, run.times);
        mClocks = SaturatingSum(mClocks, clocks);
        if (effect->exposure) {
            mExposureClocks = SaturatingSum(mExposureClocks, clocks);
        }
        if (!effect->serial) {
            mModel->MoveRows(SaturatingProduct(effect->rowMoves, run.times));
            mWordClock = SaturatingSum(mWordClock, clocks);
            return true;
        }
        for (uint64_t time = 0; time < run.times; ++time) {
            mWords += effect->words.size();
            if (mWords > SequencerFrameReader::kWordLimit || StopAsked(time)) {
                mGaveUp = true;
                return false;
            }
            for (const WordSignals& step : effect->words) {
                const uint64_t read = mModel->PixelsRead();
                mModel->Apply(step);
                if (step.clock) {
                    NoteSerialClock();
                }
                mWordClock = SaturatingSum(mWordClock, step.clocks);
                if (mModel->PixelsRead() != read) {
                    mLastReadClock = mWordClock;
                }
            }
        }
        return true;
    }

    // Takes `passes` more runs of a block whose one run made `runsPerPass` when they move no
    // charge: a block that shifts no row, clocks no serial element and converts nothing leaves
    // the sensor as its first run left it (its resets and dumps find nothing more to clear), so
    // its further runs only add their clocks, exposure among them. A long exposure counted in
    // nested loops is then followed at once.
    bool TakeRepeats(const std::map<int32_t, uint64_t>& runsPerPass, uint64_t passes) {
        if (runsPerPass.empty() || ++mRuns > mRunLimit || StopAsked(mRuns)) {
            return false;
        }
        if (!mModel) {
            return true;  // still before the first exposure: the first run exposed nothing
        }
        uint64_t clocks = 0;
        uint64_t exposureClocks = 0;
        for (const auto& [address, runs] : runsPerPass) {
            const PatternEffect* const effect = EffectAt(address);
            if (effect == nullptr || !MovesNoCharge(*effect)) {
                return false;
            }
            const uint64_t patternClocks = SaturatingProduct(effect->clocks, runs);
            clocks = SaturatingSum(clocks, patternClocks);
            if (effect->exposure) {
                exposureClocks = SaturatingSum(exposureClocks, patternClocks);
            }
        }
        clocks = SaturatingProduct(clocks, passes);
        mClocks = SaturatingSum(mClocks, clocks);
        mWordClock = SaturatingSum(mWordClock, clocks);
        mExposureClocks = SaturatingSum(mExposureClocks, SaturatingProduct(exposureClocks, passes));
        return true;
    }

    // The first frame, once the walk ended or stopped at the exposure after the second frame;
    // where the program makes a second frame, its period is the time from the first frame's last
    // pixel read to the second's: a series delivers its frames at that pace, while a first frame
    // may start with a wait of its own (a frame-transfer readout's before the first exposure).
    std::optional<SequencerFrame> Frame() const {
        if (!mFirst) {
            return mGaveUp ? std::nullopt : CurrentFrame();
        }
        SequencerFrame frame = *mFirst;
        if (mSteadyClocks) {
            frame.periodClocks = *mSteadyClocks;
        } else if (!mGaveUp && mModel && mModel->HasRead()) {
            frame.periodClocks = mLastReadClock - mFirstReadClock;  // the program's last frame
        }
        return frame;
    }

    bool Finished() const { return mFinished || mFirst.has_value(); }

private:
    // Asked every so many steps of `count`: the token is shared with another thread.
    bool StopAsked(uint64_t count) const {
        constexpr uint64_t kStepsBetweenLooks = 4096;
        return count % kStepsBetweenLooks == 0 && mStop.stop_requested();
    }

    std::optional<SequencerFrame> CurrentFrame() const {
        if (!mModel || !mModel->HasRead()) {
            return std::nullopt;
        }
        std::vector<FrameGeometry> regions = mModel->Regions();
        if (regions.empty()) {
            return std::nullopt;
        }
        SequencerFrame frame{regions.front(),
                             mClocks,
                             mExposureClocks,
                             mSerialClockPeriod,
                             kDefaultPatternClockMicroseconds,
                             {}};
        if (regions.size() > 1) {
            frame.regions = std::move(regions);
        }
        return frame;
    }

    // The second frame is followed from its exposure with a sensor of its own.
    void NextFrame() {
        mModel.reset();
        mClocks = 0;
        mExposureClocks = 0;
    }

    void NoteSerialClock() {
        if (mLastSerialClock) {
            const uint64_t period = mWordClock - *mLastSerialClock;
            if (period > 0 && (mSerialClockPeriod == 0 || period < mSerialClockPeriod)) {
                mSerialClockPeriod = period;
            }
        }
        mLastSerialClock = mWordClock;
    }

    static bool MovesNoCharge(const PatternEffect& effect) {
        return effect.rowMoves == 0 &&
               std::none_of(effect.words.begin(), effect.words.end(),
                            [](const WordSignals& step) { return step.clock || step.conversion; });
    }

    const PatternEffect* EffectAt(int32_t address) {
        auto found = mEffects.find(address);
        if (found == mEffects.end()) {
            const std::optional<std::vector<uint64_t>> words = mWalk.PatternWords(address);
            if (!words) {
                return nullptr;
            }
            found = mEffects.emplace(address, PatternEffect::Of(*words)).first;
        }
        return &found->second;
    }

    const SequencerWalk& mWalk;
    const int32_t mWidth;
    const int32_t mHeight;
    const uint64_t mRunLimit;
    const std::stop_token mStop;
    std::map<int32_t, PatternEffect> mEffects;
    std::optional<ChargeModel> mModel;
    uint64_t mClocks = 0;
    uint64_t mExposureClocks = 0;
    uint64_t mWords = 0;
    uint64_t mRuns = 0;
    // Clock periods since the first exposure, word by word, and where the last serial clock was.
    uint64_t mWordClock = 0;
    std::optional<uint64_t> mLastSerialClock;
    uint64_t mSerialClockPeriod = 0;
    bool mFinished = false;
    bool mGaveUp = false;
    std::optional<SequencerFrame> mFirst;
    // Clock periods since the first exposure at the last pixel read, and at the first frame's.
    uint64_t mLastReadClock = 0;
    uint64_t mFirstReadClock = 0;
    std::optional<uint64_t> mSteadyClocks;  // from the first frame's last read to the second's
};

}  // namespace

double SequencerFrame::PeriodMicroseconds() const {
    return static_cast<double>(periodClocks) * clockPeriodMicroseconds;
}

double SequencerFrame::SerialClockMegahertz() const {
    if (serialClockPeriodClocks == 0) {
        return 0.0;
    }
    return 1.0 / (static_cast<double>(serialClockPeriodClocks) * clockPeriodMicroseconds);
}

double SequencerFrame::ExposureSeconds() const {
    return static_cast<double>(exposureClocks) * clockPeriodMicroseconds / 1e6;
}

uint64_t SequencerFrameReader::RunLimit(int32_t width, int32_t height) {
    const uint64_t pixels =
        static_cast<uint64_t>(std::max(width, 0)) * static_cast<uint64_t>(std::max(height, 0));
    return std::min(kRunLimit + SaturatingProduct(pixels, kRunsPerSensorPixel), kWordLimit);
}

std::optional<SequencerFrame> SequencerFrameReader::Read(const SequencerWalk& walk, int32_t width,
                                                         int32_t height, std::stop_token stop) {
    const std::optional<int32_t> top = walk.TopLevel();
    if (!top || width < 1 || height < 1) {
        return std::nullopt;
    }
    FrameFollower follower(walk, width, height, std::move(stop));
    const SequencerWalk::VisitEnd end = walk.Visit(
        *top, 0, [&follower](const SequencerWalk::PatternRun& run) { return follower.Take(run); },
        [&follower](const std::map<int32_t, uint64_t>& runsPerPass, uint64_t passes) {
            return follower.TakeRepeats(runsPerPass, passes);
        });
    if (end == SequencerWalk::VisitEnd::offArea ||
        (end == SequencerWalk::VisitEnd::stopped && !follower.Finished())) {
        return std::nullopt;
    }
    return follower.Frame();
}

}  // namespace OrvelSim
