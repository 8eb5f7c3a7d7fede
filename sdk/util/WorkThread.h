// OrvelUtility::TOrvelWorkThread: a thread object without limit or shared state that runs a
// TOrvelWorkThreadRoutine; used by the pollers, the temperature thread and the device event
// threads.
#pragma once

#include <cstdint>
#include <thread>

#include "util/Event.h"

namespace OrvelUtility {

// Body of a work thread; its owner makes Run return through the routine's own flag or event.
class TOrvelWorkThreadRoutine {
public:
    TOrvelWorkThreadRoutine() = default;
    virtual ~TOrvelWorkThreadRoutine() = default;
    virtual void Run() = 0;
};

class TOrvelWorkThread {
public:
    // Starts a thread at once that sets its priority by the level table and runs the routine
    // (not owned). A null routine or a refused start leaves the object without a thread.
    TOrvelWorkThread(TOrvelWorkThreadRoutine* routine, int32_t priorityLevel);
    // Neither waits for nor stops the thread: call WaitForExit first.
    ~TOrvelWorkThread();
    TOrvelWorkThread(const TOrvelWorkThread&) = delete;
    TOrvelWorkThread& operator=(const TOrvelWorkThread&) = delete;

    // Blocks without limit until the routine has returned; returns at once without a thread.
    // Must not be called from the thread itself.
    void WaitForExit();

private:
    std::thread mThread;
    TWaitHandle mExitState;
};

}  // namespace OrvelUtility
