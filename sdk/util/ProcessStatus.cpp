// Process existence by the null signal: ESRCH is the only answer that means "no such process". A
// process that has ended but was not yet reaped by its parent (a zombie) still answers the signal;
// its state in /proc tells it has ended.
#include "util/ProcessStatus.h"

#include <signal.h>

#include <cerrno>
#include <fstream>
#include <string>

namespace {

// The state letter of /proc/<id>/stat ("R", "S", "Z" ...): the field after the parenthesised
// command name, which may itself hold ") ". NUL when it cannot be read.
char ProcessState(int32_t processId) {
    std::ifstream stat("/proc/" + std::to_string(processId) + "/stat");
    std::string line;
    if (!std::getline(stat, line)) {
        return '\0';
    }
    const std::size_t nameEnd = line.rfind(')');
    if (nameEnd == std::string::npos || nameEnd + 2 >= line.size()) {
        return '\0';
    }
    return line[nameEnd + 2];
}

bool HasEnded(char state) {
    return state == 'Z' || state == 'X';
}

}  // namespace

bool IsProcessRunning(int32_t processId) {
    // kill() with 0 or a negative id would address process groups, not one process.
    if (processId <= 0) {
        return false;
    }
    if (::kill(static_cast<pid_t>(processId), 0) != 0 && errno == ESRCH) {
        return false;
    }
    return !HasEnded(ProcessState(processId));
}
