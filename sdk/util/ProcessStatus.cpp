// Process existence by the null signal: ESRCH is the only answer that means "no such process".
#include "util/ProcessStatus.h"

#include <signal.h>

#include <cerrno>

bool IsProcessRunning(int32_t processId) {
    // kill() with 0 or a negative id would address process groups, not one process.
    if (processId <= 0) {
        return false;
    }
    if (::kill(static_cast<pid_t>(processId), 0) == 0) {
        return true;
    }
    return errno != ESRCH;
}
