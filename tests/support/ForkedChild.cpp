// Forked child processes with a pipe each way.
#include "support/ForkedChild.h"

#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include "support/QuietFork.h"

namespace OrvelTest {
namespace {

// Generous: a child that initialises a camera in a sanitizer build on a loaded machine takes tens
// of seconds; a child that hangs still fails its test.
constexpr int kReceiveTimeoutMs = 120000;

void CloseDescriptor(int& descriptor) {
    if (descriptor >= 0) {
        ::close(descriptor);
        descriptor = -1;
    }
}

// How long a fork waits for the other threads to sleep: long enough for threads just started to
// settle on a loaded machine. A process whose threads never all sleep forks when it runs out.
constexpr int kSettleLimitMs = 10000;

}  // namespace

bool ChildChannel::Send(char byte) const {
    return ::write(mWriteDescriptor, &byte, 1) == 1;
}

bool ChildChannel::Receive(char& byte) const {
    pollfd ready{mReadDescriptor, POLLIN, 0};
    if (::poll(&ready, 1, kReceiveTimeoutMs) != 1) {
        return false;
    }
    return ::read(mReadDescriptor, &byte, 1) == 1;
}

ForkedChild::ForkedChild(const std::function<int(const ChildChannel&)>& body) {
    if (::pipe(mToChild) != 0 || ::pipe(mFromChild) != 0) {
        return;
    }
    mPid = OrvelForkChild(kSettleLimitMs);
    if (mPid == 0) {
        ::close(mToChild[1]);
        ::close(mFromChild[0]);
        const ChildChannel channel(mToChild[0], mFromChild[1]);
        ::_exit(body(channel));
    }
    CloseDescriptor(mToChild[0]);
    CloseDescriptor(mFromChild[1]);
    mChannel = ChildChannel(mFromChild[0], mToChild[1]);
}

ForkedChild::~ForkedChild() {
    Wait();
    CloseDescriptor(mToChild[0]);
    CloseDescriptor(mToChild[1]);
    CloseDescriptor(mFromChild[0]);
    CloseDescriptor(mFromChild[1]);
}

int ForkedChild::Wait() {
    if (mPid <= 0) {
        return mStatus;
    }
    // The child may be waiting for a byte that will not come: closing our end ends its wait.
    CloseDescriptor(mToChild[1]);
    int status = 0;
    pid_t waited = -1;
    do {
        waited = ::waitpid(mPid, &status, 0);
    } while (waited < 0 && errno == EINTR);
    mPid = -1;
    mStatus = (waited > 0 && WIFEXITED(status)) ? WEXITSTATUS(status) : -1;
    return mStatus;
}

}  // namespace OrvelTest
