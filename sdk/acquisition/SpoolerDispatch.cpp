// The dispatch spooler and its worker thread. The worker's queue is one monitor (a lock and a
// condition): the producer queues, the worker writes, readers copy queued images, and Reset,
// Finish and destruction wait on it.
#include "acquisition/SpoolerDispatch.h"

#include <algorithm>
#include <cstring>

#include "util/Clock.h"
#include "util/Log.h"

namespace {

// Moves image writes off the caller's thread. WriteImage fills a free entry of its dispatcher and
// links it at the tail of the worker's list; Run takes the head, writes it through the owner's
// wrapped spooler, unlinks it and wakes the waiters. An entry stays linked while it is being
// written, so readers still find it and an empty list also means no write in flight. The list, the
// in-flight pointer and the written count are guarded by the worker's mutex. Dispatchers call into
// the worker when destroyed, so the worker must outlive them.
constexpr int32_t kTimeCriticalPriority = 3;
constexpr uint32_t kNoImage = 0xFFFFFFFFu;

}  // namespace

// Two sentinels bound the list, so linking and unlinking need no special case for an empty queue
// or for either end.
template <typename T>
TSpoolerDispatchThread<T>::TSpoolerDispatchThread() {
    mHead.mp_next = &mTail;
    mTail.mp_previous = &mHead;
}

template <typename T>
TSpoolerDispatchThread<T>::~TSpoolerDispatchThread() {
    {
        std::lock_guard lock(mMutex);
        mbStop = true;
    }
    mChanged.notify_all();
    // The thread object joins the thread once the routine has returned.
    mp_thread.reset();
    // Entries still queued are abandoned unwritten; clearing the flag marks them free.
    for (TSpoolerDispatchEntry<T>* entry = mHead.mp_next; entry != &mTail;) {
        TSpoolerDispatchEntry<T>* const next = entry->mp_next;
        entry->mbQueued = false;
        entry = next;
    }
}

// Call with the mutex held. The flag is cleared last because the producer polls it without the
// lock and may refill the entry as soon as it reads false.
template <typename T>
void TSpoolerDispatchThread<T>::Unlink(TSpoolerDispatchEntry<T>* entry) {
    entry->mp_previous->mp_next = entry->mp_next;
    entry->mp_next->mp_previous = entry->mp_previous;
    entry->mp_next = nullptr;
    entry->mp_previous = nullptr;
    entry->mbQueued = false;
}

template <typename T>
void TSpoolerDispatchThread<T>::Run() {
    std::unique_lock lock(mMutex);
    while (true) {
        OrvelUtility::SdkClock::WaitFor(mChanged, lock, OrvelUtility::kInfiniteWait,
                                        [this] { return mbStop || mHead.mp_next != &mTail; });
        // Stop wins over a non-empty queue, so a shutdown does not drain it.
        if (mbStop) {
            return;
        }
        TSpoolerDispatchEntry<T>* const entry = mHead.mp_next;
        mp_writing = entry;
        // The disk write runs without the lock, so producers can queue and readers can copy
        // meanwhile. mp_writing tells DropEntries that this entry is in use.
        lock.unlock();
        entry->mp_owner->WriteEntry(*entry);
        lock.lock();
        // A drop may have unlinked it meanwhile.
        if (entry->mbQueued) {
            // Guarded by the flag because an entry already out of the list has null neighbours,
            // which Unlink would follow.
            Unlink(entry);
        }
        mp_writing = nullptr;
        ++miWritten;
        mChanged.notify_all();
    }
}

// Starting is tried once, under the lock, so dispatchers sharing the worker cannot create two
// threads. A failure is remembered and later calls return false without another try.
template <typename T>
bool TSpoolerDispatchThread<T>::EnsureThread() {
    std::lock_guard lock(mMutex);
    if (!mbStartTried) {
        mbStartTried = true;
        mp_thread = std::make_unique<TOrvelThread>(this, kTimeCriticalPriority);
        const TThreadHandle* const box = mp_thread->GetHandleBox();
        mbHasThread = mp_thread->IsAdmitted() && box != nullptr && box->GetHandle() != nullptr;
    }
    return mbHasThread;
}

template <typename T>
bool TSpoolerDispatchThread<T>::Queue(TSpoolerDispatchEntry<T>* entry) {
    {
        std::lock_guard lock(mMutex);
        entry->mbQueued = true;
        entry->mp_previous = mTail.mp_previous;
        entry->mp_next = &mTail;
        mTail.mp_previous->mp_next = entry;
        mTail.mp_previous = entry;
    }
    mChanged.notify_all();
    return true;
}

template <typename T>
void TSpoolerDispatchThread<T>::DropEntries(const TSpoolerDispatch<T>* owner) {
    std::unique_lock lock(mMutex);
    for (TSpoolerDispatchEntry<T>* entry = mHead.mp_next; entry != &mTail;) {
        TSpoolerDispatchEntry<T>* const next = entry->mp_next;
        // The entry in flight is left to Run, which still holds a pointer to it and unlinks it
        // after the write.
        if (entry->mp_owner == owner && entry != mp_writing) {
            Unlink(entry);
        }
        entry = next;
    }
    // Dropping frees entries too, so the count moves and a producer in WaitEntryFreed looks again.
    ++miWritten;
    OrvelUtility::SdkClock::WaitFor(mChanged, lock, OrvelUtility::kInfiniteWait, [&] {
        return mp_writing == nullptr || mp_writing->mp_owner != owner;
    });
    mChanged.notify_all();
}

// The worker is shared by the dispatchers of one pixel type, so this also waits for other owners'
// entries.
template <typename T>
void TSpoolerDispatchThread<T>::WaitIdle() {
    std::unique_lock lock(mMutex);
    OrvelUtility::SdkClock::WaitFor(mChanged, lock, OrvelUtility::kInfiniteWait,
                                    [this] { return mHead.mp_next == &mTail || mbStop; });
}

template <typename T>
uint64_t TSpoolerDispatchThread<T>::GetWrittenCount() {
    std::lock_guard lock(mMutex);
    return miWritten;
}

template <typename T>
void TSpoolerDispatchThread<T>::WaitEntryFreed(uint64_t generation) {
    std::unique_lock lock(mMutex);
    OrvelUtility::SdkClock::WaitFor(mChanged, lock, OrvelUtility::kInfiniteWait,
                                    [&] { return miWritten != generation || mbStop; });
}

// Holding the lock for the copy keeps the entry queued, so the producer cannot reuse its pixels
// halfway.
template <typename T>
bool TSpoolerDispatchThread<T>::CopyQueued(const TSpoolerDispatch<T>* owner, uint32_t image,
                                           T* buffer, uint32_t pixels) {
    std::lock_guard lock(mMutex);
    for (const TSpoolerDispatchEntry<T>* entry = mHead.mp_next; entry != &mTail;
         entry = entry->mp_next) {
        if (entry->mp_owner == owner && entry->miImage == image) {
            // Never past the queued image: a larger request copies what it holds.
            std::memcpy(buffer, entry->mp_data, sizeof(T) * std::min(pixels, entry->miPixels));
            return true;
        }
    }
    return false;
}

// A count below 1 gives one entry, since a waiting WriteImage could never find a free one among
// none. The vector is sized once and must not grow: the worker's list points into it.
template <typename T>
TSpoolerDispatch<T>::TSpoolerDispatch(TLegacySpooler<T>* spooler, TSpoolerDispatchThread<T>* thread,
                                      bool waitWhenFull, int32_t numberOfEntries,
                                      uint32_t copyPixels)
    : mp_spooler(spooler),
      mp_entries(static_cast<size_t>(std::max(numberOfEntries, 1))),
      mp_thread(thread),
      mbWaitWhenFull(waitWhenFull),
      miCopyPixels(copyPixels) {
    for (TSpoolerDispatchEntry<T>& entry : mp_entries) {
        entry.mp_owner = this;
        if (miCopyPixels != 0) {
            // Zeroed here, so the pages are faulted in while the store is built and not while
            // the images arrive.
            entry.mp_copy = std::make_unique<T[]>(miCopyPixels);
        }
    }
}

template <typename T>
TSpoolerDispatch<T>::~TSpoolerDispatch() {
    mp_thread->DropEntries(this);
}

template <typename T>
void TSpoolerDispatch<T>::WriteEntry(const TSpoolerDispatchEntry<T>& entry) {
    if (mp_spooler->WriteImage(entry.miImage, entry.mp_data, entry.miPixels)) {
        return;
    }
    // fetch_add returns the old value, so adding 1 makes the logged number include this refusal.
    const uint32_t failed = miFailedWrites.fetch_add(1) + 1;
    if (OrvelLog::Record record{OrvelLog::Severity::error}) {
        record << "Spooling: image " << entry.miImage << " was not written (" << failed
               << " refused in this series)";
    }
}

template <typename T>
TSpoolerDispatchEntry<T>* TSpoolerDispatch<T>::FreeEntry() {
    for (TSpoolerDispatchEntry<T>& entry : mp_entries) {
        if (!entry.mbQueued) {
            return &entry;
        }
    }
    return nullptr;
}

// True means accepted, not written: a later refusal by the wrapped spooler shows only in
// GetFailedWrites.
template <typename T>
bool TSpoolerDispatch<T>::WriteImage(uint32_t index, const T* data, uint32_t pixels) {
    if (miCopyPixels != 0 && pixels > miCopyPixels) {
        // The copy cannot hold it: refused like any other write that cannot land.
        miFailedWrites.fetch_add(1);
        miNumberOfImages.store(index + 1);
        return false;
    }
    if (!mp_thread->EnsureThread()) {
        miNumberOfImages.store(index + 1);
        // Without a worker the image is written on the caller's thread from the caller's memory.
        // No copy is needed, as the write ends before the return.
        TSpoolerDispatchEntry<T> direct;
        direct.miImage = index;
        direct.mp_data = data;
        direct.miPixels = pixels;
        WriteEntry(direct);
        return true;
    }
    TSpoolerDispatchEntry<T>* entry = nullptr;
    while (true) {
        // The count is read before the scan so that no wakeup is lost. If it reads 7, the scan
        // finds nothing and the worker then finishes an entry, the count is 8 and the wait returns
        // at once.
        const uint64_t generation = mp_thread->GetWrittenCount();
        entry = FreeEntry();
        if (entry != nullptr) {
            break;
        }
        if (!mbWaitWhenFull) {
            return false;
        }
        mp_thread->WaitEntryFreed(generation);
    }
    entry->miImage = index;
    entry->miPixels = pixels;
    if (miCopyPixels != 0) {
        std::memcpy(entry->mp_copy.get(), data, sizeof(T) * pixels);
        entry->mp_data = entry->mp_copy.get();
    } else {
        entry->mp_data = data;
    }
    mp_thread->Queue(entry);
    // Published after queueing, so a reader who passes the range check finds the image in the
    // queue or already handed to the spooler. Index 4 stores 5, which lets ReadImage accept 0 to
    // 4.
    miNumberOfImages.store(index + 1);
    return true;
}

template <typename T>
bool TSpoolerDispatch<T>::ReadImage(uint32_t index, T* data, uint32_t pixels) {
    if (index >= miNumberOfImages.load()) {
        return false;
    }
    if (mp_thread->CopyQueued(this, index, data, pixels)) {
        return true;
    }
    return mp_spooler->ReadImage(index, data, pixels);
}

template <typename T>
void TSpoolerDispatch<T>::Finish() {
    // The queue must drain first, or the wrapped spooler would be finished while images are still
    // on their way to it.
    mp_thread->WaitIdle();
    mp_spooler->Finish();
}

template <typename T>
void TSpoolerDispatch<T>::Reset() {
    // Comes first so that the worker is out of the wrapped spooler before its Reset. Images still
    // queued are discarded.
    mp_thread->DropEntries(this);
    miNumberOfImages.store(0);
    miFailedWrites.store(0);
    for (TSpoolerDispatchEntry<T>& entry : mp_entries) {
        entry.miImage = kNoImage;
    }
    mp_spooler->Reset();
}

// The member definitions live in this file, so a new pixel type needs its lines here and the
// matching extern declarations in the header.
template class TSpoolerDispatchThread<uint8_t>;
template class TSpoolerDispatchThread<uint16_t>;
template class TSpoolerDispatchThread<uint32_t>;
template class TSpoolerDispatch<uint8_t>;
template class TSpoolerDispatch<uint16_t>;
template class TSpoolerDispatch<uint32_t>;
