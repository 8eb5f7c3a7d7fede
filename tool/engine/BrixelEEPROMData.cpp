// TBrixelEEPROMData: clearing and the little-endian coefficient slots of the calibration record.
#include "engine/BrixelEEPROMData.h"

#include "api/orvelsdk.h"
#include "util/ByteOrder.h"

#include <bit>

using OrvelUtility::LoadLittleEndian16;
using OrvelUtility::LoadLittleEndian32;
using OrvelUtility::StoreLittleEndian16;
using OrvelUtility::StoreLittleEndian32;

namespace {

constexpr uint32_t kWordSize = 4;
// Any other return value counts as a failure; its code is lost, since the methods report only 0 or
// -1.
constexpr unsigned int kSdkSuccess = 20002;

// The SDK call gets a pointer and no length, so the array passed must have the size of the item
// that the id names.
template <std::size_t N>
bool ReadItem(uint32_t id, std::array<uint8_t, N>& bytes) {
    return ovsys_EEPRD(id, bytes.data()) == kSdkSuccess;
}

template <std::size_t N>
bool SetItem(uint32_t id, const std::array<uint8_t, N>& bytes) {
    return ovsys_SetInformationItem(id, bytes.data()) == kSdkSuccess;
}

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
    // The float's bit pattern is stored, not a converted number: 1.0f is 0x3F800000 and lands as
    // the bytes 00 00 80 3F. Slot 3 starts at byte 60.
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
    // The fifth word is not handed out, so reading a slot and setting it again turns that word to
    // 0.
    values = TSlot{word(0), word(1), word(2), word(3)};
    return 0;
}

uint16_t TBrixelEEPROMData::GetMaximumGain() const {
    return LoadLittleEndian16(mMaximumGain.data());
}

void TBrixelEEPROMData::SetMaximumGain(uint16_t gain) {
    StoreLittleEndian16(mMaximumGain.data(), gain);
}

int TBrixelEEPROMData::Read() {
    // The && chain stops at the first failure, so after a -1 the record may mix new and old
    // fields.
    const bool read = ReadItem(kCoefficientAreaItem, mCoefficientArea) &&
                      ReadItem(kMaximumGainItem, mMaximumGain) &&
                      ReadItem(kFitTemperatureItem, mFitTemperature) &&
                      ReadItem(kWriteCounterItem, mWriteCounter);
    return read ? 0 : -1;
}

int TBrixelEEPROMData::Write() {
    if (!(SetItem(kCoefficientAreaItem, mCoefficientArea) &&
          SetItem(kMaximumGainItem, mMaximumGain) &&
          SetItem(kFitTemperatureItem, mFitTemperature))) {
        return -1;
    }
    // Stepped only after the three data items are set, so a failure there leaves the count alone.
    // A failure after this point does not: with a count of 7, a retried Write sends 9.
    mWriteCounter[0] = static_cast<uint8_t>(mWriteCounter[0] + 1);
    const bool written =
        SetItem(kWriteCounterItem, mWriteCounter) && ovsys_CommitHeadData() == kSdkSuccess;
    return written ? 0 : -1;
}

int TBrixelEEPROMData::ResetWriteCounter() {
    // mWriteCounter keeps its old count, so a later Write without a Read sends that count plus
    // one.
    const std::array<uint8_t, 1> zero{0};
    const bool reset = SetItem(kWriteCounterItem, zero) && ovsys_CommitHeadData() == kSdkSuccess;
    return reset ? 0 : -1;
}
