// The set-up of a USB camera's head after its link came back, as a passing owner of its slot.
#include "api/ReturnedLinkRestore.h"

#include <cstddef>
#include <exception>

#include "api/CameraSlots.h"
#include "api/SlotCallGate.h"
#include "util/Log.h"

namespace {

// The flag is taken only once the slot is owned: a link that comes back again meanwhile raises it
// anew, and the set-up runs again at the next call. It owns the slot in passing, as the head
// data's reload does: it rebuilds records of a camera that stays up, so the calls of other threads
// that come meanwhile (a status poller's above all) wait for it instead of being told that the
// camera is not initialised.
void RestoreOwnedSlot(std::size_t slot) {
    const TSlotCallScope owner(TSlotAccess::passingOwner, slot);
    if (!owner.MayRun() || gSlotHeadRestorePending[slot].exchange(0) == 0) {
        return;
    }
    Micro* const micro = gSlotMicro[slot].get();
    if (micro == nullptr || gSlotState[slot].load() == TSlotState::none) {
        return;
    }
    if (OrvelLog::Record record{OrvelLog::Severity::info, "RestoreHeadOfReturnedLink", __LINE__}) {
        record << "Setting the head of camera " << slot << " up again after its link came back";
    }
    micro->RestoreHeadAfterLinkReturn();
}

}  // namespace

void RestoreHeadOfReturnedLink() noexcept {
    std::size_t pinned = 0;
    if (PinnedSlot(pinned)) {
        return;
    }
    const std::size_t slot = CurrentSlotIndex();
    if (gSlotHeadRestorePending[slot].load() == 0) {
        return;
    }
    try {
        RestoreOwnedSlot(slot);
    } catch (const std::exception& exception) {
        OrvelLog::Record{OrvelLog::Severity::error, "RestoreHeadOfReturnedLink", __LINE__}
            << "The head's set-up after its link came back failed: " << exception.what();
    } catch (...) {
        OrvelLog::Record{OrvelLog::Severity::error, "RestoreHeadOfReturnedLink", __LINE__}
            << "The head's set-up after its link came back failed";
    }
}
