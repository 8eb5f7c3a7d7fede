// The temperature monitor thread object: starts its worker on the slot and waits for it to end.
#include "api/TemperatureThread.h"

#include <vector>

#include "api/TemperatureMonitor.h"
#include "util/UntilProcessEnd.h"

TTemperatureThread::TTemperatureThread(int32_t slot) : miCameraIndex(slot) {
    mWorker = std::make_unique<OrvelUtility::TOrvelWorkThread>(this, 0);
}

TTemperatureThread::~TTemperatureThread() {
    mWorker->WaitForExit();
}

void TTemperatureThread::LetGo(std::unique_ptr<TTemperatureThread> thread) {
    if (!thread) {
        return;
    }
    // Kept with the worker's thread, not waited for, until the process ends. Only an unload
    // destroys it, and an unloading thread is in no call, so the worker has the lock by then.
    static OrvelUtility::TUntilProcessEnd<std::vector<std::unique_ptr<TTemperatureThread>>> letGo;
    letGo.Get().push_back(std::move(thread));
}

void TTemperatureThread::Run() {
    MonitorTemperature(miCameraIndex);
}
