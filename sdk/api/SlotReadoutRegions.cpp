// The slots' list-mode tracks and the current slot's region rebuild.
#include "api/SlotReadoutRegions.h"

#include "util/ResultCodes.h"

std::array<TListModeTracks, kCameraSlotCount> gSlotListModeTracks{};

uint32_t RebuildReadoutRegions() {
    TAcqData* const settings = CurrentAcqData();
    if (settings == nullptr) {
        return kResultNotInitialised;
    }
    return RebuildReadoutRegions(*settings, gSlotListModeTracks[CurrentSlotIndex()]);
}
