// Spooled images reach the disk on a worker thread, not on the thread that receives them: the
// dispatch spooler queues each write on the worker of its pixel type, which writes it through
// the wrapped spooler; queued images are read back from the queue.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "acquisition/LegacySpooler.h"
#include "util/Thread.h"

template <typename T>
class TSpoolerDispatch;

// One queued write.
template <typename T>
struct TSpoolerDispatchEntry {
    uint32_t miImage = 0xFFFFFFFFu;  // all bits set: never used since construction or Reset
    const T* mp_data = nullptr;      // the pixels written: the entry's own copy, or the caller's
    uint32_t miPixels = 0;
    TSpoolerDispatch<T>* mp_owner = nullptr;
    std::unique_ptr<T[]> mp_copy;  // the entry's copy buffer, allocated once
    TSpoolerDispatchEntry* mp_next = nullptr;
    TSpoolerDispatchEntry* mp_previous = nullptr;
    // From queueing until written or dropped; the producer reads it without the queue lock.
    std::atomic<bool> mbQueued{false};
};

// The worker of one pixel type: its thread writes the queued entries of every dispatcher of that
// type in queueing order. The thread starts with the first write, so a camera that never spools
// has none. Without a thread of its own (the thread objects' limit) it writes nothing and the
// dispatchers write on their callers' threads.
template <typename T>
class TSpoolerDispatchThread final : public TOrvelThreadRoutine {
public:
    TSpoolerDispatchThread();
    // Stops the thread and waits for it without limit, so a write in flight ends first.
    ~TSpoolerDispatchThread();
    TSpoolerDispatchThread(const TSpoolerDispatchThread&) = delete;
    TSpoolerDispatchThread& operator=(const TSpoolerDispatchThread&) = delete;

    void Run() override;

    // Starts the thread at the first call; false when none could be had.
    bool EnsureThread();
    bool Queue(TSpoolerDispatchEntry<T>* entry);
    // Unlinks every queued entry of `owner`, then waits until the worker writes none of its
    // entries, so the owner and the spoolers below it may go.
    void DropEntries(const TSpoolerDispatch<T>* owner);
    // Waits until the queue is empty and no write is in flight.
    void WaitIdle();
    // Waits until an entry was written since `generation` was read with GetWrittenCount.
    void WaitEntryFreed(uint64_t generation);
    uint64_t GetWrittenCount();
    // Copies the queued image `image` of `owner` into `buffer` under the queue lock; false when
    // no entry of `owner` holds it.
    bool CopyQueued(const TSpoolerDispatch<T>* owner, uint32_t image, T* buffer, uint32_t pixels);

private:
    void Unlink(TSpoolerDispatchEntry<T>* entry);

    // Sentinels of the queue, a doubly linked list in queueing order.
    TSpoolerDispatchEntry<T> mHead;
    TSpoolerDispatchEntry<T> mTail;
    std::mutex mMutex;
    std::condition_variable mChanged;
    TSpoolerDispatchEntry<T>* mp_writing = nullptr;
    uint64_t miWritten = 0;
    bool mbStop = false;
    bool mbStartTried = false;
    bool mbHasThread = false;
    std::unique_ptr<TOrvelThread> mp_thread;
};

template <typename T>
class TSpoolerDispatch final : public TLegacySpooler<T> {
public:
    // `spooler` and `thread` are not owned. With `copyPixels` non-zero each entry keeps a copy
    // of up to that many pixels, so the caller's memory may change as soon as WriteImage returns;
    // with 0 the caller keeps its pixels unchanged until the entry is written.
    TSpoolerDispatch(TLegacySpooler<T>* spooler, TSpoolerDispatchThread<T>* thread,
                     bool waitWhenFull, int32_t numberOfEntries, uint32_t copyPixels = 0);
    ~TSpoolerDispatch() override;
    TSpoolerDispatch(const TSpoolerDispatch&) = delete;
    TSpoolerDispatch& operator=(const TSpoolerDispatch&) = delete;

    bool WriteImage(uint32_t index, const T* data, uint32_t pixels) override;
    bool GetImageFileSize(uint32_t index, uint32_t& size) override {
        return mp_spooler->GetImageFileSize(index, size);
    }
    bool IsImageSpooled(uint32_t index) override { return mp_spooler->IsImageSpooled(index); }
    bool ReadImage(uint32_t index, T* data, uint32_t pixels) override;
    void GetFileStem(char* out) override { mp_spooler->GetFileStem(out); }
    void Finish() override;
    uint32_t GetNumberOfImages() override { return miNumberOfImages.load(); }
    void Reset() override;

    // Writes the wrapped spooler refused since construction or Reset.
    uint32_t GetFailedWrites() const { return miFailedWrites.load(); }
    // The worker's write of one entry: through the wrapped spooler, a refusal logged and counted.
    void WriteEntry(const TSpoolerDispatchEntry<T>& entry);

private:
    TSpoolerDispatchEntry<T>* FreeEntry();

    TLegacySpooler<T>* mp_spooler;
    std::vector<TSpoolerDispatchEntry<T>> mp_entries;
    TSpoolerDispatchThread<T>* mp_thread;
    bool mbWaitWhenFull;
    uint32_t miCopyPixels;
    std::atomic<uint32_t> miNumberOfImages{0};
    std::atomic<uint32_t> miFailedWrites{0};
};

extern template class TSpoolerDispatchThread<uint8_t>;
extern template class TSpoolerDispatchThread<uint16_t>;
extern template class TSpoolerDispatchThread<uint32_t>;
extern template class TSpoolerDispatch<uint8_t>;
extern template class TSpoolerDispatch<uint16_t>;
extern template class TSpoolerDispatch<uint32_t>;
