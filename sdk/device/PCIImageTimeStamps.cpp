// Time stamps of the images of a PCI camera's series.
#include "device/PCIImageTimeStamps.h"

#include <array>
#include <new>

#include "device/DeviceTables.h"
#include "util/UntilProcessEnd.h"

namespace OrvelDevice {

// Keeps the image stamps of a series in two parallel vectors, where image n uses index n - 1, next
// to a count of the stamped entries. StartSeries has to come first, because it sizes the table
// that StampImage fills; Read then turns the clock readings into milliseconds after image 1. Each
// method holds the table's mutex for its whole run, so a reader never meets a half-written stamp.
void TPCIImageTimeStamps::StartSeries(uint32_t seriesLength, const TSystemTime& startTime,
                                      uint64_t microseconds) {
    std::lock_guard lock(mMutex);
    mStamps.clear();
    mStamped.clear();
    mCount = 0;
    mStartTime = startTime;
    const size_t entries = seriesLength == 0 ? 1 : seriesLength;
    try {
        mStamps.assign(entries, 0);
        mStamped.assign(entries, false);
    } catch (const std::bad_alloc&) {
        mStamps.clear();
        mStamped.clear();
        return;
    }
    mStamps[0] = microseconds;
    mStamped[0] = true;
    mCount = 1;
}

void TPCIImageTimeStamps::StampImage(uint32_t imageNumber, uint64_t microseconds) {
    std::lock_guard lock(mMutex);
    // After a failed allocation the table size is 0, so this check turns every image away until
    // the next StartSeries.
    if (imageNumber < 2 || imageNumber > mStamps.size() || mStamped[imageNumber - 1]) {
        return;
    }
    mStamps[imageNumber - 1] = microseconds;
    mStamped[imageNumber - 1] = true;
    ++mCount;
}

int32_t TPCIImageTimeStamps::Read(TSystemTime& startTime, std::span<float> times) const {
    std::lock_guard lock(mMutex);
    if (times.size() != mCount) {
        return kCountDiffers;
    }
    for (size_t i = 0; i < times.size(); ++i) {
        // An image whose event was never seen has no stamp of its own.
        const bool stamped = i > 0 && i < mStamps.size() && mStamped[i] && mStamps[i] >= mStamps[0];
        // `stamped` has ruled out a reading below image 1's, for which the unsigned subtraction
        // would wrap. Readings of 1000000 and 1002500 give 2.5.
        times[i] = stamped
                       ? static_cast<float>(static_cast<double>(mStamps[i] - mStamps[0]) / 1000.0)
                       : 0.0f;
    }
    startTime = mStartTime;
    return kRead;
}

uint32_t TPCIImageTimeStamps::Count() const {
    std::lock_guard lock(mMutex);
    return mCount;
}

void TPCIImageTimeStamps::Clear() {
    std::lock_guard lock(mMutex);
    mStamps.clear();
    mStamped.clear();
    mCount = 0;
    mStartTime = {};
}

TPCIImageTimeStamps& PCIImageTimeStamps(uint32_t cameraIndex) {
    static OrvelUtility::TUntilProcessEnd<std::array<TPCIImageTimeStamps, kCameraCount>> tables;
    return tables.Get().at(cameraIndex);
}

}  // namespace OrvelDevice
