// The simulator's threads start with every signal blocked.
#include "sim/system/SimulatorThread.h"

#include <pthread.h>
#include <signal.h>

#include <utility>

namespace OrvelSim {
namespace {

// Blocks every signal on the calling thread while it lives, so a thread started meanwhile
// inherits the block; then puts the calling thread's own mask back.
class AllSignalsBlocked {
public:
    AllSignalsBlocked() {
        sigset_t all;
        sigfillset(&all);
        pthread_sigmask(SIG_BLOCK, &all, &mPrevious);
    }
    ~AllSignalsBlocked() { pthread_sigmask(SIG_SETMASK, &mPrevious, nullptr); }
    AllSignalsBlocked(const AllSignalsBlocked&) = delete;
    AllSignalsBlocked& operator=(const AllSignalsBlocked&) = delete;

private:
    sigset_t mPrevious{};
};

}  // namespace

std::thread StartSimulatorThread(std::function<void()> body) {
    const AllSignalsBlocked blocked;
    return std::thread([body = std::move(body)] {
        pthread_setname_np(pthread_self(), kSimulatorThreadName);
        body();
    });
}

}  // namespace OrvelSim
