// A thread kept from one job to the next.
#include "util/KeptThread.h"

#include <system_error>
#include <utility>

namespace OrvelUtility {

// Runs jobs one at a time, in the order queued, on a thread that the first Run starts and later
// ones reuse. Run returns an Outcome holding the job's future, or the job itself when no thread
// could be started; Get then runs it on the caller's thread. The destructor lets queued jobs
// finish before it joins.
KeptThread::Outcome& KeptThread::Outcome::operator=(Outcome&& other) noexcept {
    if (this != &other) {
        Wait();
        mDeferred = std::move(other.mDeferred);
        mFuture = std::move(other.mFuture);
    }
    return *this;
}

void KeptThread::Outcome::Wait() {
    // A deferred job runs only in Get, so waiting for its future here would never end.
    if (mFuture.valid() && !mDeferred) {
        mFuture.wait();
    }
}

void KeptThread::Outcome::Get() {
    if (mDeferred) {
        (*mDeferred)();
        mDeferred.reset();
    }
    // Rethrows whatever the job threw, as the packaged task stored it.
    mFuture.get();
}

KeptThread::~KeptThread() {
    {
        std::lock_guard lock(mMutex);
        mStop = true;
    }
    mQueued.notify_all();
    if (mThread.joinable()) {
        mThread.join();
    }
}

KeptThread::Outcome KeptThread::Run(std::function<void()> job) {
    auto task = std::make_shared<std::packaged_task<void()>>(std::move(job));
    Outcome outcome;
    outcome.mFuture = task->get_future();
    {
        std::lock_guard lock(mMutex);
        // Started under the lock, so two first calls cannot both create a thread.
        if (!StartLocked()) {
            outcome.mDeferred = std::move(task);
            return outcome;
        }
        mJobs.emplace_back([task] { (*task)(); });
    }
    mQueued.notify_all();
    return outcome;
}

bool KeptThread::OnThread() const {
    std::lock_guard lock(mMutex);
    return mThread.get_id() == std::this_thread::get_id();
}

bool KeptThread::StartLocked() {
    if (mThread.joinable()) {
        return true;
    }
    try {
        mThread = mStart ? mStart([this] { Serve(); }) : std::thread([this] { Serve(); });
    } catch (const std::system_error&) {
        return false;
    }
    return true;
}

void KeptThread::Serve() {
    std::unique_lock lock(mMutex);
    for (;;) {
        mQueued.wait(lock, [this] { return mStop || !mJobs.empty(); });
        if (mJobs.empty()) {
            return;  // stopped, every job run
        }
        std::function<void()> job = std::move(mJobs.front());
        mJobs.pop_front();
        // Released while the job runs, so that it can itself call Run or OnThread without
        // deadlock.
        lock.unlock();
        job();
        lock.lock();
    }
}

}  // namespace OrvelUtility
