// The first frame of the program a head's sequencer memory holds, as a start of acquisition needs
// it. Reading a program walks every pattern word it runs (milliseconds for a whole frame), and a
// host seldom loads a program it has not loaded before: one that takes turns between a few
// settings (a calibration's light and dark frames, its exposures) loads the same few again and
// again. So the last few readings are kept, each with the memory and sensor size it was read
// from, and one is reused when the memory and size are those again.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>

#include "sim/head/SequencerFrameReader.h"
#include "sim/head/SequencerRecorder.h"
#include "util/RecentlyUsedList.h"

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

    // Readings kept; the one used longest ago gives way to a new one.
    static constexpr size_t kKeptReadings = 8;

private:
    struct Reading {
        SequencerRecorder::Bytes image;  // the memory it was read from
        int32_t width = 0;
        int32_t height = 0;
        std::optional<SequencerFrame> frame;
    };

    const std::shared_ptr<const SequencerRecorder> mRecorder;
    const double mClockPeriodMicroseconds;
    std::mutex mMutex;
    OrvelUtility::RecentlyUsedList<Reading, kKeptReadings> mReadings;
};

}  // namespace OrvelSim
