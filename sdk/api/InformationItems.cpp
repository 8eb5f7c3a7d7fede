// Bounded reads of a slot's information items and intensifier items, and the per-slot item
// sources of the head controllers.
#include "api/InformationItems.h"

#include <array>

#include "api/CameraSlots.h"
#include "util/ResultCodes.h"

namespace {

// Reads items from a slot's camera information and intensifier objects and translates their result
// codes into the API's. The read functions first require the slot to be set up, then its object to
// exist, and leave the check of the buffer length to the object. The size functions skip the
// set-up state and answer 0 where a read would give an error code. One static item source per slot
// wraps the read functions, so callers of ICameraItemSource need not know the slot number.
uint32_t FromItemResult(int32_t result) {
    switch (result) {
        case TCameraInformation::kItemDone:
            return kResultSuccess;
        case TCameraInformation::kBufferTooSmall:
            return kResultParameter2Invalid;
        default:
            return kResultParameter1Invalid;
    }
}

uint32_t FromIntensifierResult(int32_t result) {
    switch (result) {
        case TIntensifierRecordAccessor::kItemCopied:
            return kResultSuccess;
        case TIntensifierRecordAccessor::kBufferTooSmall:
            return kResultParameter2Invalid;
        default:
            return kResultParameter1Invalid;
    }
}

// The range test comes first because it guards the index into gSlotState.
bool SlotSetUp(std::size_t slot) {
    return slot < static_cast<std::size_t>(kCameraSlotCount) &&
           gSlotState[slot].load() != TSlotState::none;
}

// The information items of one slot as the head controllers read them.
class TSlotCameraItems final : public ICameraItemSource {
public:
    void SetSlot(std::size_t slot) { mSlot = slot; }

    uint32_t GetHeadItem(int32_t item, std::span<uint8_t> buffer) override {
        // The cast turns a negative item into a large id, -1 into 4294967295.
        return ReadSlotItem(mSlot, static_cast<uint32_t>(item), buffer);
    }
    uint32_t GetIntensifierItem(int32_t item, std::span<uint8_t> buffer) override {
        return ReadSlotIntensifierItem(mSlot, item, buffer);
    }
    int32_t GetCameraType() override {
        // Unlike the item reads this does not check the slot's state; a slot without a capability
        // record reports type 0.
        const TCameraCapabilities* const capabilities = gSlotCapabilities[mSlot].get();
        return capabilities != nullptr ? capabilities->GetCameraType() : 0;
    }

private:
    std::size_t mSlot = 0;
};

std::array<TSlotCameraItems, kCameraSlotCount> MakeSlotSources() {
    std::array<TSlotCameraItems, kCameraSlotCount> sources;
    for (std::size_t slot = 0; slot < sources.size(); ++slot) {
        // The array creates its elements with slot 0, so each one gets its own number here.
        sources[slot].SetSlot(slot);
    }
    return sources;
}

// Static storage keeps the references from SlotCameraItems valid after the call returns.
std::array<TSlotCameraItems, kCameraSlotCount> gSlotItemSources = MakeSlotSources();

}  // namespace

uint32_t ReadSlotItem(std::size_t slot, uint32_t id, std::span<uint8_t> buffer) {
    if (!SlotSetUp(slot)) {
        return kResultNotInitialised;
    }
    TCameraInformation* const information = gSlotCameraInformation[slot].get();
    if (information == nullptr) {
        return kResultNotSupported;
    }
    return FromItemResult(information->GetItem(id, buffer));
}

std::size_t SlotItemSize(std::size_t slot, uint32_t id) {
    // The range test must precede the index, as SlotSetUp is not called here.
    if (slot >= static_cast<std::size_t>(kCameraSlotCount) || !gSlotCameraInformation[slot]) {
        return 0;
    }
    return gSlotCameraInformation[slot]->GetItemSize(id);
}

uint32_t ReadSlotIntensifierItem(std::size_t slot, int32_t id, std::span<uint8_t> buffer) {
    if (!SlotSetUp(slot)) {
        return kResultNotInitialised;
    }
    const TIntensifierRecordAccessor* const accessor = gSlotIntensifierAccessor[slot].get();
    if (accessor == nullptr) {
        return kResultNotSupported;
    }
    return FromIntensifierResult(accessor->GetItem(id, buffer));
}

std::size_t SlotIntensifierItemSize(std::size_t slot, int32_t id) {
    if (slot >= static_cast<std::size_t>(kCameraSlotCount) || !gSlotIntensifierAccessor[slot]) {
        return 0;
    }
    return gSlotIntensifierAccessor[slot]->GetItemSize(id);
}

ICameraItemSource& SlotCameraItems(std::size_t slot) {
    // A slot out of range gets the source of slot 0, so slot 8 would read slot 0's items; callers
    // must keep to the range.
    return gSlotItemSources[slot < gSlotItemSources.size() ? slot : 0];
}
