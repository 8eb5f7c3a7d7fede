// The return of a USB camera's cable at a time of the camera's clock: a thread of the camera that
// waits on the SDK clock (held clocks included) for the time a fault switch set, then plugs the
// camera back in. The thread starts with the first replug scheduled and is stopped and joined when
// its owner goes, whatever it waits for.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>

namespace OrvelSim {

class ScheduledReplug {
public:
    // `replug(powerLost)` plugs the camera back in; it runs on the thread, with no lock held.
    explicit ScheduledReplug(std::function<void(bool powerLost)> replug);
    // Stops the thread; a replug not yet due never comes.
    ~ScheduledReplug();
    ScheduledReplug(const ScheduledReplug&) = delete;
    ScheduledReplug& operator=(const ScheduledReplug&) = delete;

    // The cable goes back in once the SDK clock shows `dueMicroseconds`, replacing a replug not
    // yet due. Ignored once Stop has begun.
    void Schedule(uint64_t dueMicroseconds, bool powerLost);
    // Drops the replug not yet due and ends the thread (joined: a replug under way completes
    // first). The owner calls it before it takes down what the replug uses.
    void Stop();

private:
    struct Replug {
        uint64_t dueMicroseconds = 0;
        bool powerLost = false;
    };

    void Run();

    const std::function<void(bool)> mReplug;
    std::mutex mMutex;
    std::condition_variable mChanged;
    std::optional<Replug> mPending;
    bool mStopping = false;
    std::thread mThread;
};

}  // namespace OrvelSim
