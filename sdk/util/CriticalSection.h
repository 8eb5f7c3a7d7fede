// The SDK's process-local re-entrant locks and their scoped lockers. Locks are taken through the
// scoped objects only, so every way out of a guarded block (exceptions included) leaves them.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <thread>

namespace OrvelUtility {

// Re-entrant lock: the owning thread may enter again and must leave as often as it entered.
// Must not be owned by any thread when destroyed. It knows its owner and counts the threads that
// wait for it with their waits marked to be counted (CountSectionWaitsOfThisThread): the process
// end tells from these which API calls of other threads can never go on while the exiting
// thread holds the global SDK lock.
class TOrvelCriticalSection {
public:
    TOrvelCriticalSection() = default;
    TOrvelCriticalSection(const TOrvelCriticalSection&) = delete;
    TOrvelCriticalSection& operator=(const TOrvelCriticalSection&) = delete;

    // Blocks until the calling thread owns the section.
    void Enter();
    // Gives one level of ownership back; only the owner may call it.
    void Leave();

    bool IsOwnedByThisThread() const { return mOwner.load() == std::this_thread::get_id(); }
    // The threads waiting in Enter whose waits are counted.
    int32_t CountedWaiters() const { return mCountedWaiters.load(); }

private:
    std::recursive_mutex mMutex;
    std::atomic<std::thread::id> mOwner{};
    int32_t mDepth = 0;  // the owner's entries
    std::atomic<int32_t> mCountedWaiters{0};
};

// Whether the calling thread's waits in TOrvelCriticalSection::Enter are counted from now on.
void CountSectionWaitsOfThisThread(bool counted);

// Holds a TOrvelCriticalSection for the lifetime of the block that declares it.
class TAutoOrvelCriticalSection {
public:
    // Enters the section (not owned). A null section is held as nothing.
    explicit TAutoOrvelCriticalSection(TOrvelCriticalSection* section);
    virtual ~TAutoOrvelCriticalSection();
    TAutoOrvelCriticalSection(const TAutoOrvelCriticalSection&) = delete;
    TAutoOrvelCriticalSection& operator=(const TAutoOrvelCriticalSection&) = delete;

private:
    TOrvelCriticalSection* mSection;
};

}  // namespace OrvelUtility

// The same re-entrant lock as OrvelUtility::TOrvelCriticalSection, a class of its own: the lock of
// the acquisition-memory and spooler templates and the shared lock of the thread objects.
class TCriticalSectionLock {
public:
    TCriticalSectionLock() = default;
    TCriticalSectionLock(const TCriticalSectionLock&) = delete;
    TCriticalSectionLock& operator=(const TCriticalSectionLock&) = delete;

    // Blocks until the calling thread owns the lock.
    void Enter() { mMutex.lock(); }
    // Gives one level of ownership back; only the owner may call it.
    void Leave() { mMutex.unlock(); }

private:
    std::recursive_mutex mMutex;
};

// Holds a TCriticalSectionLock for the lifetime of the block that declares it.
class TAutoCriticalSectionLock {
public:
    // Enters the lock (not owned). A null lock is held as nothing.
    explicit TAutoCriticalSectionLock(TCriticalSectionLock* lock);
    ~TAutoCriticalSectionLock();
    TAutoCriticalSectionLock(const TAutoCriticalSectionLock&) = delete;
    TAutoCriticalSectionLock& operator=(const TAutoCriticalSectionLock&) = delete;

private:
    TCriticalSectionLock* mLock;
};
