// TOrvelThread's admission (limit and shared lock) and the thread start of both thread objects.
#include "util/Thread.h"
#include "util/UntilProcessEnd.h"

#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>
#include <system_error>

namespace OrvelUtility {

void ApplyThreadPriorityLevel(int32_t level) {
    if (!FindThreadPriorityLevel(level)) {
        return;
    }
    // On Linux a thread's nice value is its own (addressed by its thread id); the process's is
    // that of its main thread, whose id is the process's. -1 is a nice value as well as the
    // failure's answer: only errno tells them apart.
    errno = 0;
    const int processNice = ::getpriority(PRIO_PROCESS, static_cast<id_t>(::getpid()));
    if (errno != 0) {
        return;
    }
    if (const std::optional<int> nice = NiceValueForLevel(level, processNice)) {
        static_cast<void>(::setpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()), *nice));
    }
}

TStartedThread StartThread(std::function<void()> body, int32_t priorityLevel) {
    if (!body) {
        return {};
    }
    auto exitState = std::make_shared<TWaitableSignal>(/*manualReset=*/true, false);
    try {
        std::thread thread([body = std::move(body), exitState, priorityLevel] {
            ApplyThreadPriorityLevel(priorityLevel);
            body();
            exitState->Set();
        });
        return {std::move(thread), std::move(exitState)};
    } catch (const std::system_error&) {
        return {};
    }
}

void JoinStartedThread(std::thread& thread) {
    if (!thread.joinable()) {
        return;
    }
    // Its own last owner (a routine that let go of itself) cannot wait for itself.
    if (thread.get_id() == std::this_thread::get_id()) {
        thread.detach();
        return;
    }
    thread.join();
}

}  // namespace OrvelUtility

namespace {

// The process-wide state of TOrvelThread. The mutex makes admission safe from several threads.
struct LiveThreads {
    std::mutex mMutex;
    int32_t mCount = 0;
    std::unique_ptr<TCriticalSectionLock> mSharedLock;
};

LiveThreads& TheLiveThreads() {
    static OrvelUtility::TUntilProcessEnd<LiveThreads> liveThreads;
    return liveThreads.Get();
}

// Counts a new object in and returns the shared lock, made by the first one; null when full.
TCriticalSectionLock* Admit() {
    LiveThreads& live = TheLiveThreads();
    std::lock_guard lock(live.mMutex);
    if (live.mCount >= TOrvelThread::kMaxLiveThreads) {
        return nullptr;
    }
    if (live.mCount == 0) {
        live.mSharedLock = std::make_unique<TCriticalSectionLock>();
    }
    ++live.mCount;
    return live.mSharedLock.get();
}

// Counts an admitted object out; the last one takes the shared lock with it.
void Dismiss() {
    LiveThreads& live = TheLiveThreads();
    std::lock_guard lock(live.mMutex);
    --live.mCount;
    if (live.mCount == 0) {
        live.mSharedLock.reset();
    }
}

constexpr int32_t kTraceLogLineLimit = 100;

}  // namespace

TOrvelThread::TOrvelThread(TOrvelThreadRoutine* routine, int32_t priorityLevel)
    : TOrvelThreadOS(routine, priorityLevel) {
    TCriticalSectionLock* sharedLock = Admit();
    if (sharedLock == nullptr) {
        return;
    }
    mAdmitted = true;
    TAutoCriticalSectionLock guard(sharedLock);
    std::function<void()> body;
    if (routine != nullptr) {
        body = [routine] { routine->Run(); };
    }
    OrvelUtility::TStartedThread started =
        OrvelUtility::StartThread(std::move(body), priorityLevel);
    mThread = std::move(started.mThread);
    mHandleBox = std::make_unique<TThreadHandle>(std::move(started.mExitState));
    mTraceLog = std::make_unique<TDebugTextFile>(mHandleBox.get(), "", kTraceLogLineLimit);
}

TOrvelThread::~TOrvelThread() {
    if (!mAdmitted) {
        return;
    }
    // The routine has returned on its owner's signal; the thread still runs the library's code
    // until its start routine ends, so it is joined: a thread left running then could outlive an
    // unload of the library.
    OrvelUtility::JoinStartedThread(mThread);
    mTraceLog.reset();
    mHandleBox.reset();
    Dismiss();
}

int32_t TOrvelThread::LiveCount() {
    LiveThreads& live = TheLiveThreads();
    std::lock_guard lock(live.mMutex);
    return live.mCount;
}

TCriticalSectionLock* TOrvelThread::SharedLock() {
    LiveThreads& live = TheLiveThreads();
    std::lock_guard lock(live.mMutex);
    return live.mSharedLock.get();
}
