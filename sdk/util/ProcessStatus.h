// Whether a process of this machine still runs, so the registry of systems in use can tell the
// lines of a crashed program from those of a live one.
#pragma once

#include <cstdint>

// True while a process with that id exists (also one owned by another user). False for ids that
// cannot name a process (0 and negative) and for processes that have ended, also those that were
// not yet reaped by their parent.
bool IsProcessRunning(int32_t processId);
