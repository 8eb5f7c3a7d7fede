// Forked child processes with a pipe each way.
#include "support/ForkedChild.h"

#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>

#include "support/WaitUntil.h"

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

// Whether every thread of this process but the calling one sleeps. The child of a fork has only
// the forking thread, and a lock another thread held at that moment stays held in the child for
// ever: the address sanitizer's allocator of this toolchain takes no lock across a fork, so a
// child forked while a thread that was just started allocates waits for ever in its first `new`.
// A thread that holds such a lock runs (or is ready to run) until it lets it go.
bool OtherThreadsSleep() {
    const std::string self = std::to_string(::gettid());
    std::error_code error;
    for (auto it = std::filesystem::directory_iterator("/proc/self/task", error);
         !error && it != std::filesystem::directory_iterator(); it.increment(error)) {
        const std::string thread = it->path().filename().string();
        if (thread == self) {
            continue;
        }
        std::ifstream stat(it->path() / "stat");
        std::string line;
        if (!std::getline(stat, line)) {
            continue;  // ended since the listing
        }
        // "tid (name) state ...": the name may hold spaces and parentheses.
        const std::size_t nameEnd = line.rfind(')');
        if (nameEnd == std::string::npos || nameEnd + 2 >= line.size() ||
            line[nameEnd + 2] != 'S') {
            return false;
        }
    }
    return true;
}

// Long enough for threads just started to settle on a loaded machine; a process whose threads
// never all sleep forks when it runs out, as it did before it waited.
constexpr std::chrono::seconds kSettleLimit{10};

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
    WaitUntilInRealTime(OtherThreadsSleep, kSettleLimit);
    mPid = ::fork();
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
