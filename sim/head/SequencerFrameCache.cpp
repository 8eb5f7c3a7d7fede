/*
 * Returns the frame of the program now in memory, from a kept reading with the same bytes and
 * sensor size or else from a new walk, which is then kept.
 */
#include "sim/head/SequencerFrameCache.h"

#include <utility>

namespace OrvelSim {

std::optional<SequencerFrame> SequencerFrameCache::Read(int32_t width, int32_t height,
                                                        std::stop_token stop) {
    if (!mRecorder) {
        return std::nullopt;
    }
    SequencerRecorder::Bytes image = mRecorder->Image();
    // Held through the walk too, so concurrent callers take turns.
    std::lock_guard lock(mMutex);
    const Reading* const kept = mReadings.Find([&](const Reading& reading) {
        return reading.width == width && reading.height == height && reading.image == image;
    });
    if (kept != nullptr) {
        return kept->frame;
    }
    std::optional<SequencerFrame> frame =
        SequencerFrameReader::Read(SequencerWalk(image), width, height, stop);
    if (stop.stop_requested()) {
        return std::nullopt;  // perhaps cut short: read again next time
    }
    if (frame) {
        frame->clockPeriodMicroseconds = mClockPeriodMicroseconds;
    }
    // A program without a readable frame is kept as well, sparing a repeated walk.
    return mReadings.Add({std::move(image), width, height, std::move(frame)}).frame;
}

}  // namespace OrvelSim
