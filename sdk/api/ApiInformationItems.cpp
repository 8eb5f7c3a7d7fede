// ovsys_EEPRD, ovsys_SetInformationItem and ovsys_GetIntensifierItem: single information items of
// the current camera read and written in memory, each copy exactly as wide as its item. They
// write no log records and take no lock: the calibration tool calls them while nothing else
// changes the slot. Each pins its slot as every API call does, so a slot shut down meanwhile
// answers 20075.
#include <cstddef>
#include <cstdint>
#include <span>

#include "api/ApiCall.h"
#include "api/CameraSlots.h"
#include "api/InformationItems.h"
#include "api/orvelsdk.h"
#include "util/ResultCodes.h"

namespace {

// A read of one item of the current camera into `out`, inside the caller's call frame: `read`
// copies the item of the slot.
template <typename Read>
unsigned int ReadCurrentSlotItem(void* out, Read read) {
    if (CurrentSlotState() == TSlotState::none) {
        return kResultNotInitialised;
    }
    if (out == nullptr) {
        return kResultParameter2Invalid;
    }
    return read(CurrentSlotIndex(), static_cast<uint8_t*>(out));
}

}  // namespace

unsigned int ovsys_EEPRD(unsigned int id, void* out) {
    return TApiCall::Unlogged(TSlotAccess::user, [&] {
        return ReadCurrentSlotItem(out, [id](std::size_t slot, uint8_t* bytes) {
            return ReadSlotItem(slot, id, {bytes, SlotItemSize(slot, id)});
        });
    });
}

unsigned int ovsys_SetInformationItem(unsigned int id, const void* value) {
    return TApiCall::Unlogged(TSlotAccess::user, [&] {
        if (CurrentSlotState() == TSlotState::none) {
            return kResultNotInitialised;
        }
        if (value == nullptr) {
            return kResultParameter2Invalid;
        }
        TCameraInformation* const information = CurrentCameraInformation();
        if (information == nullptr) {
            return kResultNotSupported;
        }
        const std::span<const uint8_t> bytes(static_cast<const uint8_t*>(value),
                                             information->GetItemSize(id));
        if (information->SetItem(id, bytes) != TCameraInformation::kItemDone) {
            return kResultParameter1Invalid;
        }
        MarkCurrentSettingsChanged();
        return kResultSuccess;
    });
}

unsigned int ovsys_GetIntensifierItem(int id, void* out) {
    return TApiCall::Unlogged(TSlotAccess::user, [&] {
        return ReadCurrentSlotItem(out, [id](std::size_t slot, uint8_t* bytes) {
            return ReadSlotIntensifierItem(slot, id, {bytes, SlotIntensifierItemSize(slot, id)});
        });
    });
}
