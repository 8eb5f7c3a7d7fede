// TBrixelEEPROMData: clearing and the little-endian coefficient slots of the calibration record.
#include "engine/BrixelEEPROMData.h"

#include "util/ByteOrder.h"

#include <bit>

using OrvelUtility::LoadLittleEndian16;
using OrvelUtility::LoadLittleEndian32;
using OrvelUtility::StoreLittleEndian16;
using OrvelUtility::StoreLittleEndian32;

namespace {

constexpr uint32_t kWordSize = 4;

}  // namespace

int TBrixelEEPROMData::Clear() {
    mCoefficientArea.fill(0);
    mMaximumGain.fill(0);
    mFitTemperature.fill(0);
    mWriteCounter.fill(0);
    return 0;
}

int TBrixelEEPROMData::SetSlot(uint32_t slot, const TSlot& values) {
    if (slot >= kSlotCount) {
        return -1;
    }
    uint8_t* words = mCoefficientArea.data() + slot * kSlotSize;
    const float floats[] = {values.mCoefficientA, values.mCoefficientB, values.mCoefficientC,
                            values.mShiftFactor};
    for (uint32_t k = 0; k < 4; ++k) {
        StoreLittleEndian32(words + k * kWordSize, std::bit_cast<uint32_t>(floats[k]));
    }
    StoreLittleEndian32(words + 4 * kWordSize, 0);
    return 0;
}

int TBrixelEEPROMData::GetSlot(uint32_t slot, TSlot& values) const {
    if (slot >= kSlotCount) {
        return -1;
    }
    const uint8_t* words = mCoefficientArea.data() + slot * kSlotSize;
    const auto word = [words](uint32_t k) {
        return std::bit_cast<float>(LoadLittleEndian32(words + k * kWordSize));
    };
    values = TSlot{word(0), word(1), word(2), word(3)};
    return 0;
}

uint16_t TBrixelEEPROMData::GetMaximumGain() const {
    return LoadLittleEndian16(mMaximumGain.data());
}

void TBrixelEEPROMData::SetMaximumGain(uint16_t gain) {
    StoreLittleEndian16(mMaximumGain.data(), gain);
}
