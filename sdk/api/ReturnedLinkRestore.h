// The head of a USB camera set up again after its link came back. The device's link check only
// raises the slot's flag (gSlotHeadRestorePending): the head data and the settings record that the
// set-up rebuilds are read by other calls without a lock, so it runs in a call that owns the slot.
#pragma once

// Run by the calls that set the head up for an acquisition, before they pin their slot: when the
// current slot's link came back since, the slot is owned in passing (SlotCallGate.h) while its head
// controller sets the head up again (Micro::RestoreHeadAfterLinkReturn): the calls of the slot that
// come meanwhile wait for it. It waits as an owner does, for the owners before it and for the calls
// that use the slot. Nothing inside another call of the thread
// (whose outermost call restores), for a slot without a camera, or once the process is ending.
// Never throws; a failed step is logged and the call goes on.
void RestoreHeadOfReturnedLink() noexcept;
