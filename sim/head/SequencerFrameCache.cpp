#include "sim/head/SequencerFrameCache.h"

#include <algorithm>
#include <utility>

namespace OrvelSim {

std::optional<SequencerFrame> SequencerFrameCache::Read(int32_t width, int32_t height,
                                                        std::stop_token stop) {
    if (!mRecorder) {
        return std::nullopt;
    }
    SequencerRecorder::Bytes image = mRecorder->Image();
    std::lock_guard lock(mMutex);
    const auto kept = std::ranges::find_if(mReadings, [&](const Reading& reading) {
        return reading.width == width && reading.height == height && reading.image == image;
    });
    if (kept != mReadings.end()) {
        mReadings.splice(mReadings.begin(), mReadings, kept);
        return mReadings.front().frame;
    }
    std::optional<SequencerFrame> frame =
        SequencerFrameReader::Read(SequencerWalk(image), width, height, stop);
    if (stop.stop_requested()) {
        return std::nullopt;  // perhaps cut short: read again next time
    }
    if (frame) {
        frame->clockPeriodMicroseconds = mClockPeriodMicroseconds;
    }
    if (mReadings.size() == kKeptReadings) {
        mReadings.pop_back();
    }
    Reading& reading = mReadings.emplace_front();
    reading.image = std::move(image);
    reading.width = width;
    reading.height = height;
    reading.frame = std::move(frame);
    return reading.frame;
}

}  // namespace OrvelSim
