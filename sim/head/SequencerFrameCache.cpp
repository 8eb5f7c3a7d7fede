#include "sim/head/SequencerFrameCache.h"

#include <utility>

namespace OrvelSim {

std::optional<SequencerFrame> SequencerFrameCache::Read(int32_t width, int32_t height,
                                                        std::stop_token stop) {
    if (!mRecorder) {
        return std::nullopt;
    }
    SequencerRecorder::Bytes image = mRecorder->Image();
    std::lock_guard lock(mMutex);
    if (mImage != image || mWidth != width || mHeight != height) {
        std::optional<SequencerFrame> frame =
            SequencerFrameReader::Read(SequencerWalk(image), width, height, stop);
        if (stop.stop_requested()) {
            return std::nullopt;  // perhaps cut short: read again next time
        }
        mFrame = std::move(frame);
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
