// The temperature monitor thread object: starts its worker on the slot and waits for it to end.
#include "api/TemperatureThread.h"

#include <vector>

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
        // Kept where the leak check of a sanitized build finds it: the worker's stack need not
        // hold the object while it waits.
        static auto* const letGo = new std::vector<TTemperatureThread*>;
        letGo->push_back(thread.release());
    }
}

void TTemperatureThread::Run() {
    MonitorTemperature(miCameraIndex);
}
