// A child process for cross-process tests, with a byte channel each way for handshakes. The child
// runs only its body (no test assertions there) and ends with _exit(body's result).
#pragma once

#include <sys/types.h>

#include <functional>

namespace OrvelTest {

// One end of the channel between parent and child.
class ChildChannel {
public:
    ChildChannel(int readDescriptor, int writeDescriptor)
        : mReadDescriptor(readDescriptor), mWriteDescriptor(writeDescriptor) {}

    bool Send(char byte) const;
    // Waits up to 10 s of real time; false on time-out or when the other side has gone.
    bool Receive(char& byte) const;

private:
    int mReadDescriptor;
    int mWriteDescriptor;
};

class ForkedChild {
public:
    // Forks; the child runs `body` with its end of the channel and exits with its result.
    explicit ForkedChild(const std::function<int(const ChildChannel&)>& body);
    // Waits for the child if Wait was not called.
    ~ForkedChild();
    ForkedChild(const ForkedChild&) = delete;
    ForkedChild& operator=(const ForkedChild&) = delete;

    bool Started() const { return mPid > 0; }
    pid_t Pid() const { return mPid; }
    const ChildChannel& Channel() const { return mChannel; }

    // The child's exit status; -1 when it could not be started or did not exit normally.
    int Wait();

private:
    pid_t mPid = -1;
    int mToChild[2] = {-1, -1};
    int mFromChild[2] = {-1, -1};
    ChildChannel mChannel{-1, -1};
    int mStatus = -1;
};

// Runs `body` in a child process and returns its exit status (-1 on failure).
inline int RunInChildProcess(const std::function<int()>& body) {
    ForkedChild child([&body](const ChildChannel&) { return body(); });
    return child.Wait();
}

}  // namespace OrvelTest
