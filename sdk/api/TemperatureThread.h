// The temperature monitor of one camera slot: a worker thread that judges the head's readings
// every 5 seconds into its temperature status. The slot's stop flag and wake event end its loop;
// deleting the object waits until its thread has ended.
#pragma once

#include <cstdint>
#include <memory>

#include "util/WorkThread.h"

class TTemperatureThread : public OrvelUtility::TOrvelWorkThreadRoutine {
public:
    // Starts the worker thread at once; it runs MonitorTemperature for `slot` (0 to 7).
    explicit TTemperatureThread(int32_t slot);
    // Waits without a time limit until the worker has left its loop: the owner sets the slot's
    // stop flag and signals its wake event first.
    ~TTemperatureThread() override;
    TTemperatureThread(const TTemperatureThread&) = delete;
    // At the process end, when the worker may wait for good for the global SDK lock that the
    // exiting thread holds: the worker is let go instead of waited for, and the object, which it
    // runs on, is kept until the process ends. The process-end handler's call only.
    static void LetGo(std::unique_ptr<TTemperatureThread> thread);
    TTemperatureThread& operator=(const TTemperatureThread&) = delete;

    void Run() override;

private:
    const int32_t miCameraIndex;
    std::unique_ptr<OrvelUtility::TOrvelWorkThread> mWorker;
};
