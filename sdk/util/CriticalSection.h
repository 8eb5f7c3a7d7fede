// The SDK's process-local re-entrant locks and their scoped lockers. Locks are taken through the
// scoped objects only, so every way out of a guarded block (exceptions included) leaves them.
#pragma once

#include <mutex>

namespace OrvelUtility {

// Re-entrant lock: the owning thread may enter again and must leave as often as it entered.
// Must not be owned by any thread when destroyed. Enter and Leave are virtual so that a lock
// with a rule of its own (the API's global SDK lock, which knows who waits for it) is taken
// through the same scoped lockers by the floors below that rule.
class TOrvelCriticalSection {
public:
    TOrvelCriticalSection() = default;
    virtual ~TOrvelCriticalSection() = default;
    TOrvelCriticalSection(const TOrvelCriticalSection&) = delete;
    TOrvelCriticalSection& operator=(const TOrvelCriticalSection&) = delete;

    // Blocks until the calling thread owns the section.
    virtual void Enter() { mMutex.lock(); }
    // Gives one level of ownership back; only the owner may call it.
    virtual void Leave() { mMutex.unlock(); }

protected:
    // Enters the section when no other thread owns it; false, not waiting, when one does.
    bool TryEnter() { return mMutex.try_lock(); }

private:
    std::recursive_mutex mMutex;
};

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
