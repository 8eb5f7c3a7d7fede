// A thread kept from one job to the next: the jobs handed to it run one at a time, in order, on a
// thread started at the first job and joined when the object goes, so a caller with many short
// jobs pays for one thread start instead of one per job.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>

namespace OrvelUtility {

class KeptThread {
public:
    // What became of one job. Get waits for it and passes on its exception; dropping it unwaited
    // waits too, as the future of std::async does, so a job may use its caller's locals.
    class Outcome {
    public:
        Outcome() = default;
        ~Outcome() { Wait(); }
        Outcome(Outcome&&) noexcept = default;
        Outcome& operator=(Outcome&& other) noexcept;
        Outcome(const Outcome&) = delete;
        Outcome& operator=(const Outcome&) = delete;

        // False for an outcome of no job, or of one already got.
        bool Valid() const { return mFuture.valid(); }
        // True when no thread could take the job: it runs in Get, on the caller's thread.
        bool Deferred() const { return mDeferred != nullptr; }
        // Returns once the job has run (a deferred one is not run).
        void Wait();
        // Runs a deferred job, waits for the job and throws what it threw.
        void Get();

    private:
        friend class KeptThread;
        std::shared_ptr<std::packaged_task<void()>> mDeferred;
        std::future<void> mFuture;
    };

    // Starts a thread through std::thread, or through `start` where given (a caller whose threads
    // need a signal mask of their own).
    using Starter = std::function<std::thread(std::function<void()>)>;
    explicit KeptThread(Starter start = {}) : mStart(std::move(start)) {}
    // Runs the jobs handed over, then stops the thread and waits for it.
    ~KeptThread();
    KeptThread(const KeptThread&) = delete;
    KeptThread& operator=(const KeptThread&) = delete;

    // Hands `job` to the thread, started at the first job; jobs run one at a time in order.
    // Where the thread cannot be started the outcome is deferred.
    Outcome Run(std::function<void()> job);
    // True on the kept thread itself.
    bool OnThread() const;

private:
    bool StartLocked();
    void Serve();

    mutable std::mutex mMutex;
    std::condition_variable mQueued;
    std::deque<std::function<void()>> mJobs;
    bool mStop = false;
    const Starter mStart;
    std::thread mThread;
};

}  // namespace OrvelUtility
