// Choosing the camera system a process works with: which registry kind a slot belongs to, and
// SetCurrentSystemIndex, which claims a system in the cross-process registry of systems in use
// and makes it the current slot.
#pragma once

#include <cstdint>

// The registry kind of camera system `system`: that of the camera its slot stands for; for a
// slot bound to none, 'U' for the USB systems (numbered first), 'P' for the PCI controller cards
// after them.
char SystemKindOf(int32_t system);

// Claims system `system` (0 to 7) for this process, as the camera its slot stands for (binding an
// unbound slot to the camera of its index), and makes it the current slot. 20002 when the
// system was free (a line of this process is entered) or this process holds it already
// (`iAmOwner` true, nothing entered); 20992 when another process holds it and 20089 when it maps
// to no device: the slot's camera is gone, or another slot stands for the camera of its index
// (both leave the current slot and the registry as they were). The slot's pattern
// generator gets its arrays on success. A system outside 0 to 7 has no slot: 20066, nothing
// changed. `iAmOwner` may be null. Run it under the initialisation
// semaphore, which serialises the registry's users.
uint32_t SetCurrentSystemIndex(int32_t system, bool* iAmOwner);
