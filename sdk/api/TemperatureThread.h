// The temperature monitor thread of one camera slot, as the process frame's teardown ends it: the
// slot's stop flag and wake event end its loop, and deleting it waits until its thread has ended.
#pragma once

class TTemperatureThread {
public:
    TTemperatureThread() = default;
    // Waits without a time limit until the monitoring thread has left its loop and ended.
    virtual ~TTemperatureThread() = default;
    TTemperatureThread(const TTemperatureThread&) = delete;
    TTemperatureThread& operator=(const TTemperatureThread&) = delete;
};
