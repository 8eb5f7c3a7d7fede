// The first frame of the program a head's sequencer memory holds, as a start of acquisition needs
// it. Reading a program walks every pattern word it runs (milliseconds for a whole frame), and the
// program seldom changes between starts, so the last reading is kept and reused while the memory
// and the sensor's size are what they were.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>

#include "sim/head/SequencerFrameReader.h"
#include "sim/head/SequencerRecorder.h"

namespace OrvelSim {

class SequencerFrameCache {
public:
    // `clockPeriodMicroseconds`: the head's pattern clock, which times what the program runs.
    SequencerFrameCache(std::shared_ptr<const SequencerRecorder> recorder,
                        double clockPeriodMicroseconds)
        : mRecorder(std::move(recorder)), mClockPeriodMicroseconds(clockPeriodMicroseconds) {}

    // What SequencerFrameReader::Read gives for the memory as loaded now; none without a memory.
    // A reading ended by `stop` gives none and is not kept.
    std::optional<SequencerFrame> Read(int32_t width, int32_t height, std::stop_token stop = {});

private:
    const std::shared_ptr<const SequencerRecorder> mRecorder;
    const double mClockPeriodMicroseconds;
    std::mutex mMutex;
    std::optional<SequencerRecorder::Bytes> mImage;  // the memory of the last reading
    int32_t mWidth = 0;
    int32_t mHeight = 0;
    std::optional<SequencerFrame> mFrame;
};

}  // namespace OrvelSim
