// Process-wide set-up of every test program: named IPC objects get a prefix of this process's
// own, so test programs that ctest runs in parallel never meet in a semaphore or shared block; and
// each test keeps its simulated cameras' memories in a fresh folder of its own, so no test reads
// the user's kept cameras or another test's leftovers.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "sim/head/KeptStateFile.h"
#include "support/TempDirectory.h"
#include "support/ThisTestInChildProcess.h"

namespace {

struct IpcPrefixForThisProcess {
    IpcPrefixForThisProcess() {
        const std::string prefix = "orveltest" + std::to_string(::getpid()) + "_";
        ::setenv("ORVEL_IPC_PREFIX", prefix.c_str(), /*overwrite=*/0);
    }
};

const IpcPrefixForThisProcess gIpcPrefix;

// Points the simulator's kept-state folder at a fresh folder for each test, removed at its end.
class KeptStateFolderPerTest : public ::testing::EmptyTestEventListener {
public:
    void OnTestStart(const ::testing::TestInfo& /*test*/) override {
        const char* const shared = std::getenv(OrvelTest::kSharedSimStateVariable);
        if (shared != nullptr && shared[0] != '\0') {
            ::setenv(OrvelSim::KeptStateFile::kFolderVariable, shared, 1);
            return;
        }
        mFolder = std::make_unique<OrvelTest::TempDirectory>("orvel_sim_state_");
        ::setenv(OrvelSim::KeptStateFile::kFolderVariable, mFolder->Path().c_str(), 1);
    }
    void OnTestEnd(const ::testing::TestInfo& /*test*/) override { mFolder.reset(); }

private:
    std::unique_ptr<OrvelTest::TempDirectory> mFolder;
};

// GoogleTest owns and deletes the listener.
const bool gKeptStateListener = [] {
    ::testing::UnitTest::GetInstance()->listeners().Append(new KeptStateFolderPerTest);
    return true;
}();

}  // namespace
