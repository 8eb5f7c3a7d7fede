#include "sim/head/SequencerFrameCache.h"

#include <utility>

namespace OrvelSim {

std::optional<SequencerFrame> SequencerFrameCache::Read(int32_t width, int32_t height) {
    if (!mRecorder) {
        return std::nullopt;
    }
    SequencerRecorder::Bytes image = mRecorder->Image();
    std::lock_guard lock(mMutex);
    if (mImage != image || mWidth != width || mHeight != height) {
        mFrame = SequencerFrameReader::Read(SequencerWalk(image), width, height);
        if (mFrame) {
            mFrame->clockPeriodMicroseconds = mClockPeriodMicroseconds;
        }
        mImage = std::move(image);
        mWidth = width;
        mHeight = height;
    }
    return mFrame;
}

}  // namespace OrvelSim
