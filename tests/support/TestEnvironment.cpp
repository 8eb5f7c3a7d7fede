// Process-wide set-up of every test program: named IPC objects get a prefix of this process's
// own, so test programs that ctest runs in parallel never meet in a semaphore or shared block; and
// each test keeps its simulated cameras' memories in a fresh folder of its own, so no test reads
// the user's kept cameras or another test's leftovers; and a test fails when a simulated PCI card
// held the clock for want of a host's stop.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include "sim/head/KeptStateFile.h"
#include "sim/pci/PciFrameEngine.h"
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

// Fails a test during which a simulated PCI card waited out its grace for a host that never
// stopped a finished series: the whole process's clock stood still meanwhile, which no test
// sees by itself (it only runs slower) and a user's program would meet as a stalled camera.
class HostGraceWatch : public ::testing::EmptyTestEventListener {
public:
    void OnTestStart(const ::testing::TestInfo& /*test*/) override {
        mExpiries = OrvelSim::PciFrameEngine::HostGraceExpiries();
    }
    // Ends are reported to the listeners last added first: the failure is in before the
    // printer, appended earlier, reports the test.
    void OnTestEnd(const ::testing::TestInfo& /*test*/) override {
        const uint64_t expiries = OrvelSim::PciFrameEngine::HostGraceExpiries() - mExpiries;
        if (expiries != 0) {
            ADD_FAILURE() << "a simulated PCI card held the clock " << expiries
                          << " time(s) for its whole grace: the host never stopped a series "
                             "whose last frames it was sent";
        }
    }

private:
    uint64_t mExpiries = 0;
};

// GoogleTest owns and deletes the listeners.
const bool gListeners = [] {
    ::testing::TestEventListeners& listeners = ::testing::UnitTest::GetInstance()->listeners();
    listeners.Append(new KeptStateFolderPerTest);
    listeners.Append(new HostGraceWatch);
    return true;
}();

}  // namespace
