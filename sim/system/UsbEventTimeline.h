// The USB bus events a simulation description times (UsbEventSettings): a thread of the simulator
// waits on the SDK clock (held clocks included) for each event's time in turn and makes it. An
// event that cannot be made (its port holds another device) is told on stderr and skipped. The
// thread is stopped and joined when the timeline goes; events not yet due never come.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace OrvelSim {

class UsbEventTimeline {
public:
    struct Event {
        uint64_t dueMicroseconds = 0;
        std::string name;  // the section and key that timed it, for the message of a failure
        std::function<void()> make;
    };

    // `events` in the order they are made (their times rising).
    explicit UsbEventTimeline(std::vector<Event> events);
    ~UsbEventTimeline();
    UsbEventTimeline(const UsbEventTimeline&) = delete;
    UsbEventTimeline& operator=(const UsbEventTimeline&) = delete;

private:
    void Run();

    const std::vector<Event> mEvents;
    std::mutex mMutex;
    std::condition_variable mChanged;
    bool mStopping = false;
    std::thread mThread;
};

}  // namespace OrvelSim
