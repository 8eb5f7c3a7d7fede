// The temperature monitor thread object: starts its worker on the slot and waits for it to end.
#include "api/TemperatureThread.h"

#include "api/TemperatureMonitor.h"

TTemperatureThread::TTemperatureThread(int32_t slot) : miCameraIndex(slot) {
    mWorker = std::make_unique<OrvelUtility::TOrvelWorkThread>(this, 0);
}

TTemperatureThread::~TTemperatureThread() {
    mWorker->WaitForExit();
}

void TTemperatureThread::LetGo(std::unique_ptr<TTemperatureThread> thread) {
    if (thread) {
        // The worker object detaches its thread.
        thread->mWorker.reset();
        static_cast<void>(thread.release());
    }
}

void TTemperatureThread::Run() {
    MonitorTemperature(miCameraIndex);
}
