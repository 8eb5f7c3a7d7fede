// The class-wide head defaults of the image calibration records, kept under one lock so that a
// reader never sees the width of one head with the height of another.
#include "files/CalibImageData.h"

#include <mutex>

namespace {

std::mutex& HeadDefaultsLock() {
    static std::mutex lock;
    return lock;
}

TCalibImageData::THeadDefaults& StoredHeadDefaults() {
    static TCalibImageData::THeadDefaults defaults;
    return defaults;
}

}  // namespace

void TCalibImageData::SetHeadDefaults(float pixelWidth, float pixelHeight) {
    const std::scoped_lock lock(HeadDefaultsLock());
    StoredHeadDefaults() = {pixelWidth, pixelHeight};
}

TCalibImageData::THeadDefaults TCalibImageData::GetHeadDefaults() {
    const std::scoped_lock lock(HeadDefaultsLock());
    return StoredHeadDefaults();
}
