// The threads a simulated sensor draws its frames' blocks of rows on, kept from one exposure to
// the next: a draw hands its blocks to threads already waiting instead of starting its own.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace OrvelSim {

class BlockWorkers {
public:
    // Up to `helpers` threads, started at the first Run that has blocks for them.
    explicit BlockWorkers(unsigned helpers) : mWanted(helpers) {}
    // Stops the threads and waits for them.
    ~BlockWorkers();
    BlockWorkers(const BlockWorkers&) = delete;
    BlockWorkers& operator=(const BlockWorkers&) = delete;

    // Runs `work(block)` for every block below `blocks`, on the calling thread and the helpers,
    // and returns when all are done. One Run at a time; a helper that cannot be started leaves
    // its share to the others.
    void Run(size_t blocks, const std::function<void(size_t)>& work);

private:
    void StartLocked();
    void Serve();

    const unsigned mWanted;
    std::mutex mMutex;
    std::condition_variable mWork;
    std::condition_variable mDone;
    const std::function<void(size_t)>* mTask = nullptr;
    size_t mBlocks = 0;
    size_t mNext = 0;
    size_t mFinished = 0;
    bool mStarted = false;
    bool mStop = false;
    std::vector<std::thread> mThreads;
};

}  // namespace OrvelSim
