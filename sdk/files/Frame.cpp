// Frame storage and its floating-point loans.
#include "files/Frame.h"

#include <stdexcept>
#include <string>

Frame::Frame(int32_t pixelType, uint32_t pixelCount, bool clear)
    : mStore(DataStore::Create(pixelType, pixelCount)) {
    if (!mStore) {
        throw std::invalid_argument("no pixel store of type " + std::to_string(pixelType));
    }
    if (clear) {
        mStore->Clear();
    }
}

Frame::~Frame() = default;

float* Frame::GetFloatData() {
    if (mStore->GetPixelType() == static_cast<int32_t>(TPixelType::Float)) {
        return mStore->GetFloatBuffer();
    }
    // The first outstanding loan makes the snapshot and later ones share it, so one borrower's
    // writes show to the others.
    if (!mFloatCopy) {
        mFloatCopy = DataStore::CreateFloatCopy(*mStore);
    }
    ++miLockCount;
    return mFloatCopy->GetFloatBuffer();
}

void Frame::ReleaseFloatData() {
    // A floating-point store lends its own buffer without counting, so its releases end here, as
    // does a release beyond the last snapshot loan.
    if (!mFloatCopy) {
        miLockCount = 0;
        return;
    }
    if (--miLockCount <= 0) {
        miLockCount = 0;
        mFloatCopy.reset();
    }
}
