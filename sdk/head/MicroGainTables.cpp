// The head's two pre-amplifier gain tables as the head description hands them over, and the
// entries the pre-amplifier gain table of the API derives the camera's gains from.
#include <algorithm>
#include <span>

#include "head/HeadSetup.h"
#include "head/Micro.h"

namespace {

constexpr int32_t kGainEntries = 4;
constexpr int32_t kExtendedGainEntries = 16;
constexpr int32_t kVexaUltraGainEntries = 16;
constexpr int32_t kVexaUltraExtendedGainEntries = 64;

// Copies as much of `from` as `to` holds; the rest of `to` becomes 0.
template <std::size_t N>
void Keep(std::span<const uint16_t> from, std::array<uint16_t, N>& to) {
    to.fill(0);
    std::copy_n(from.begin(), std::min(from.size(), N), to.begin());
}

template <std::size_t N>
void ReadEntry(const std::array<uint16_t, N>& table, int32_t count, int32_t* entry, int32_t index) {
    if (entry != nullptr && index >= 0 && index < count && index < static_cast<int32_t>(N)) {
        *entry = table[static_cast<std::size_t>(index)];
    }
}

}  // namespace

void Micro::SetHeadDescriptor(const THeadDescriptorTables& descriptor) {
    std::ranges::copy(descriptor.control, mHeadDescriptor.begin());
    mDescriptorCodesA.fill(0);
    const std::size_t codes =
        std::min(descriptor.referenceOffsets.size(), mDescriptorCodesA.size());
    std::copy_n(descriptor.referenceOffsets.begin(), codes, mDescriptorCodesA.begin());
    std::ranges::copy(descriptor.cdsSamples, mDescriptorCodesB.begin());
    std::ranges::transform(descriptor.cdsSamples16, mDescriptorWords.begin(),
                           [](int16_t word) { return static_cast<uint16_t>(word); });
}

// Every head keeps the four-entry gain table. Its extended table holds the head's dividers only
// where the pre-amp gains are per channel; elsewhere its first four entries repeat the gain
// table, so each readout's gain pairs with itself. Heads with extended tables also keep their
// own pair and the register-139 value tables. The descriptor and the code tables reach the head
// with the set-up.
void Micro::SetGainTables(const THeadGainTables& tables) {
    std::ranges::copy(tables.control, mHeadDescriptor.begin());
    std::ranges::copy(tables.offsets, mReadoutCodesA.begin());
    std::ranges::copy(tables.binOffsets, mReadoutCodesB.begin());
    Keep(tables.cdsSamples, maGainTable);
    if (HasPerChannelPreAmpGains(0)) {
        Keep(tables.dividers, maExtendedGainTable);
    } else {
        std::ranges::copy(maGainTable, maExtendedGainTable.begin());
    }
    if (!HasExtendedGainTables()) {
        return;
    }
    Keep(tables.cdsSamples, maGainTableX);
    Keep(tables.dividers, maExtendedGainTableX);
    std::ranges::copy(tables.extendedOffsets, mGainValuesA.begin());
    std::ranges::copy(tables.extendedBinOffsets, mGainValuesB.begin());
    std::ranges::copy(tables.highCapacityOffsets, mGainValuesC.begin());
    std::ranges::copy(tables.highCapacityBinOffsets, mGainValuesD.begin());
}

void Micro::GetNumberGainTableEntries(int32_t* count) const {
    if (count != nullptr) {
        *count = IsVexaUltra() ? kVexaUltraGainEntries : kGainEntries;
    }
}

void Micro::GetNumberExtendedGainTableEntries(int32_t* count) const {
    if (count != nullptr) {
        *count = IsVexaUltra() ? kVexaUltraExtendedGainEntries : kExtendedGainEntries;
    }
}

void Micro::GetGainTableEntry(int32_t* entry, int32_t index) const {
    int32_t count = 0;
    GetNumberGainTableEntries(&count);
    if (HasExtendedGainTables()) {
        ReadEntry(maGainTableX, count, entry, index);
    } else {
        ReadEntry(maGainTable, count, entry, index);
    }
}

void Micro::GetExtendedGainTableEntry(int32_t* entry, int32_t index) const {
    int32_t count = 0;
    GetNumberExtendedGainTableEntries(&count);
    if (HasExtendedGainTables()) {
        ReadEntry(maExtendedGainTableX, count, entry, index);
    } else {
        ReadEntry(maExtendedGainTable, count, entry, index);
    }
}
