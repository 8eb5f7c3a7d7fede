// A sensor's kept threads for blocks of rows.
#include "sim/sensor/BlockWorkers.h"

#include <system_error>

#include "sim/system/SimulatorThread.h"

namespace OrvelSim {

// Shares a batch of numbered blocks between the calling thread and kept helper threads. Run
// publishes the batch under mMutex, both sides claim indices from mNext, and Run returns once
// mFinished reaches mBlocks. Destruction sets mStop under the same mutex, then wakes and joins the
// helpers.
BlockWorkers::~BlockWorkers() {
    {
        std::lock_guard lock(mMutex);
        mStop = true;
    }
    mWork.notify_all();
    for (std::thread& thread : mThreads) {
        thread.join();
    }
}

void BlockWorkers::StartLocked() {
    mStarted = true;
    mThreads.reserve(mWanted);
    for (unsigned i = 0; i < mWanted; ++i) {
        try {
            mThreads.push_back(StartSimulatorThread([this] { Serve(); }));
        } catch (const std::system_error&) {
            // Helpers already started stay in use; with none, the caller's loop in Run works
            // through every block itself.
            break;
        }
    }
}

void BlockWorkers::Run(size_t blocks, const std::function<void(size_t)>& work) {
    std::unique_lock lock(mMutex);
    if (!mStarted && blocks > 1) {
        StartLocked();
    }
    mTask = &work;
    mBlocks = blocks;
    mNext = 0;
    mFinished = 0;
    lock.unlock();
    mWork.notify_all();
    lock.lock();
    while (mNext < mBlocks) {
        // Claimed under the lock, so no index is handed out twice.
        const size_t block = mNext++;
        lock.unlock();
        work(block);
        lock.lock();
        ++mFinished;
    }
    // A helper's block may still be running: `work` must outlive it.
    mDone.wait(lock, [this] { return mFinished == mBlocks; });
    mTask = nullptr;
}

void BlockWorkers::Serve() {
    std::unique_lock lock(mMutex);
    for (;;) {
        mWork.wait(lock, [this] { return mStop || (mTask != nullptr && mNext < mBlocks); });
        if (mStop) {
            return;
        }
        const size_t block = mNext++;
        // The reference stays valid unlocked, because Run cannot return before this block is
        // counted.
        const std::function<void(size_t)>& task = *mTask;
        lock.unlock();
        task(block);
        lock.lock();
        if (++mFinished == mBlocks) {
            mDone.notify_all();
        }
    }
}

}  // namespace OrvelSim
