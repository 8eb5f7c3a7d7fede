// Per-image time stamps of a PCI camera's kinetic series with metadata on: the start time of the
// series and a microsecond clock reading per image, written by the event handler and read by the
// API thread (hence the lock).
#pragma once

#include <cstdint>
#include <mutex>
#include <span>
#include <vector>

#include "util/SystemTime.h"

namespace OrvelDevice {

class TPCIImageTimeStamps {
public:
    static constexpr int32_t kRead = 0;
    static constexpr int32_t kCountDiffers = 3;

    // Starts a series of `seriesLength` images: a fresh table, the start time and the stamp of
    // image 1. A table that cannot be had leaves no stamps.
    void StartSeries(uint32_t seriesLength, const TSystemTime& startTime, uint64_t microseconds);
    // Stamps image `imageNumber` (2 to the series length) once; later stamps of the same image
    // and images outside the table are ignored.
    void StampImage(uint32_t imageNumber, uint64_t microseconds);
    // kCountDiffers when `times` does not hold exactly the stamps kept; otherwise the start time
    // and each image's milliseconds after image 1, and kRead.
    int32_t Read(TSystemTime& startTime, std::span<float> times) const;
    uint32_t Count() const;
    void Clear();

private:
    mutable std::mutex mMutex;
    std::vector<uint64_t> mStamps;
    std::vector<bool> mStamped;
    uint32_t mCount = 0;
    TSystemTime mStartTime;
};

// The table of camera `cameraIndex` (0 to 7; std::out_of_range otherwise).
TPCIImageTimeStamps& PCIImageTimeStamps(uint32_t cameraIndex);

}  // namespace OrvelDevice
