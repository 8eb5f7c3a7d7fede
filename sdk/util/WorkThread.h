// OrvelUtility::TOrvelWorkThread: a thread object without limit or shared state that runs a
// TOrvelWorkThreadRoutine; used by the pollers, the temperature thread and the device event
// threads.
#pragma once

#include <cstdint>
#include <thread>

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
    // Does not stop the thread: the owner makes the routine return, and the destructor joins
    // the thread as WaitForExit does.
    ~TOrvelWorkThread();
    TOrvelWorkThread(const TOrvelWorkThread&) = delete;
    TOrvelWorkThread& operator=(const TOrvelWorkThread&) = delete;

    // Blocks without limit until the thread has ended (joined: none of its code runs any more);
    // returns at once without a thread. From the thread itself it lets the thread go instead.
    void WaitForExit();

private:
    std::thread mThread;
};

}  // namespace OrvelUtility
