// Thread objects of the SDK's background work: TOrvelThread (at most 32 alive, one shared lock)
// running a TOrvelThreadRoutine, the thread handle box with its three-way wait, the disabled trace
// log, the priority-level table and the thread start both thread objects use.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>
#include <thread>

#include "util/CriticalSection.h"
#include "util/Event.h"

namespace OrvelUtility {

// A priority level of the thread objects: the Windows thread priority it stands for and the
// nice value that approximates it here. As a Windows thread priority counts from its process's
// priority class, the nice value of each level but time-critical is an offset from the process's
// own; time-critical is the highest there is, whatever the process's priority.
struct TThreadPriorityLevel {
    int32_t mLevel;
    int32_t mWindowsPriority;
    int mNiceValue;
    bool mNiceFromProcess;  // mNiceValue is added to the process's nice value
};

// Levels that set a priority; level 0 and every other value leave it alone.
inline constexpr std::array<TThreadPriorityLevel, 5> kThreadPriorityLevels{{
    {-2, -2, 10, true},   // lowest
    {-1, -1, 5, true},    // below normal
    {1, 1, -5, true},     // above normal
    {2, 2, -10, true},    // highest
    {3, 15, -20, false},  // time-critical
}};

// The nice values a thread can have.
inline constexpr int kHighestNiceValue = -20;
inline constexpr int kLowestNiceValue = 19;

// The table row of a level, or none.
constexpr std::optional<TThreadPriorityLevel> FindThreadPriorityLevel(int32_t level) {
    for (const TThreadPriorityLevel entry : kThreadPriorityLevels) {
        if (entry.mLevel == level) {
            return entry;
        }
    }
    return std::nullopt;
}

// The nice value a level gives a thread of a process whose own nice value is `processNice`, or
// none for a level that sets no priority.
constexpr std::optional<int> NiceValueForLevel(int32_t level, int processNice) {
    const std::optional<TThreadPriorityLevel> entry = FindThreadPriorityLevel(level);
    if (!entry) {
        return std::nullopt;
    }
    const int nice = entry->mNiceFromProcess ? processNice + entry->mNiceValue : entry->mNiceValue;
    return std::clamp(nice, kHighestNiceValue, kLowestNiceValue);
}

// The Windows thread priority a level sets, or none.
constexpr std::optional<int32_t> ThreadPriorityForLevel(int32_t level) {
    const std::optional<TThreadPriorityLevel> entry = FindThreadPriorityLevel(level);
    if (!entry) {
        return std::nullopt;
    }
    return entry->mWindowsPriority;
}

// Sets the calling thread's priority by the level table, from the process's own. Best effort:
// raising a priority needs privileges, and without them the thread keeps the priority it has.
void ApplyThreadPriorityLevel(int32_t level);

// A started thread and its exit state, set once the body has returned. Both are empty when no
// thread was started (no body, or the system refused one).
struct TStartedThread {
    std::thread mThread;
    TWaitHandle mExitState;
};

// Starts a thread that sets its priority by `priorityLevel`, runs `body` and ends. Never throws.
// Its exit state is set once `body` has returned, while the thread still runs the library's code
// (the body's destruction, the thread's end): whoever owns the thread joins it before that code
// may go, never detaches it.
TStartedThread StartThread(std::function<void()> body, int32_t priorityLevel);

// Joins `thread` (a no-op without one). Blocks until it ends: call once its body returns or is
// about to. Called from the thread itself, it lets the thread go instead.
void JoinStartedThread(std::thread& thread);

}  // namespace OrvelUtility

// Box of one thread handle (the thread's exit state; not owned) with the three-way wait.
class TThreadHandle : public OrvelUtility::TSingleHandleWaiter {
public:
    explicit TThreadHandle(OrvelUtility::TWaitHandle handle)
        : TSingleHandleWaiter(std::move(handle)) {}

    // OrvelUtility::kWaitTimedOut (1) while the thread still runs after `timeoutMs`,
    // OrvelUtility::kWaitEnded (2) once it has ended and at once for a box without a thread.
    int32_t Wait(uint32_t timeoutMs) const { return WaitOnHandle(timeoutMs); }
};

// Trace log of a thread or device, kept switched off: it opens no file and writes nothing.
class TDebugTextFile {
public:
    TDebugTextFile(TThreadHandle* tracedHandle, std::string_view path, int32_t lineLimit)
        : mTracedHandle(tracedHandle), mLineLimit(lineLimit) {
        static_cast<void>(path);
    }

    void Write(std::string_view, bool) {}
    void Append(std::string_view, bool) {}

    TThreadHandle* GetTracedHandle() const { return mTracedHandle; }
    int32_t GetLineLimit() const { return mLineLimit; }

private:
    TThreadHandle* mTracedHandle;
    int32_t mLineLimit;
};

// Body of a TOrvelThread. Not deleted through this base.
class TOrvelThreadRoutine {
public:
    virtual void Run() = 0;

protected:
    ~TOrvelThreadRoutine() = default;
};

// Base of the thread objects: the routine (not owned) and the priority level.
class TOrvelThreadOS {
public:
    TOrvelThreadOS(TOrvelThreadRoutine* routine, int32_t priorityLevel)
        : mRoutine(routine), mPriorityLevel(priorityLevel) {}
    virtual ~TOrvelThreadOS() = default;
    TOrvelThreadOS(const TOrvelThreadOS&) = delete;
    TOrvelThreadOS& operator=(const TOrvelThreadOS&) = delete;

    virtual TDebugTextFile* GetTraceLog() = 0;

    TOrvelThreadRoutine* GetRoutine() const { return mRoutine; }
    int32_t GetPriorityLevel() const { return mPriorityLevel; }

private:
    TOrvelThreadRoutine* mRoutine;
    int32_t mPriorityLevel;
};

// A thread that runs its routine's Run once. At most kMaxLiveThreads objects are admitted at a
// time; a further one is refused and starts nothing. The destructor does not stop the thread: the
// owner makes the routine return first, and the destructor then joins the thread. Create and
// destroy from any thread.
class TOrvelThread : public TOrvelThreadOS {
public:
    static constexpr int32_t kMaxLiveThreads = 32;

    TOrvelThread(TOrvelThreadRoutine* routine, int32_t priorityLevel);
    ~TOrvelThread() override;

    // The trace log; null for a refused object.
    TDebugTextFile* GetTraceLog() override { return mTraceLog.get(); }

    // False when the object was refused because kMaxLiveThreads were alive.
    bool IsAdmitted() const { return mAdmitted; }
    // The box of the thread's handle; null for a refused object. Holds no handle when the system
    // (or a null routine) gave no thread.
    TThreadHandle* GetHandleBox() const { return mHandleBox.get(); }

    // Admitted objects alive in the process.
    static int32_t LiveCount();
    // The lock all admitted objects share; exists exactly while LiveCount() > 0.
    static TCriticalSectionLock* SharedLock();

private:
    bool mAdmitted = false;
    std::thread mThread;
    std::unique_ptr<TThreadHandle> mHandleBox;
    std::unique_ptr<TDebugTextFile> mTraceLog;
};
