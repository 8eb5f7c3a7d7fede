// Process-wide set-up of every test program: named IPC objects get a prefix of this process's
// own, so test programs that ctest runs in parallel never meet in a semaphore or shared block.
#include <unistd.h>

#include <cstdlib>
#include <string>

namespace {

struct IpcPrefixForThisProcess {
    IpcPrefixForThisProcess() {
        const std::string prefix = "orveltest" + std::to_string(::getpid()) + "_";
        ::setenv("ORVEL_IPC_PREFIX", prefix.c_str(), /*overwrite=*/0);
    }
};

const IpcPrefixForThisProcess gIpcPrefix;

}  // namespace
