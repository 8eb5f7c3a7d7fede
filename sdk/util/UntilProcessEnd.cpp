// The list of objects held until the process ends, and their destruction when the library goes.
#include "util/UntilProcessEnd.h"

#include <unistd.h>

#include <cstdlib>
#include <mutex>

namespace OrvelUtility {
namespace {

// Trivially destructible, so they are there for the last static destructor of the library.
constinit std::recursive_mutex gListLock;
constinit TUntilProcessEndEntry* gNewest = nullptr;
// The process that made the first object; 0 until then. Read without the list's lock, which a
// forked child may find held for good by a thread of its parent.
constinit std::atomic<pid_t> gMaker{0};
constinit std::atomic<bool> gDestructorFunctionsRan{false};
constinit std::atomic<bool> gExiting{false};
constinit std::atomic<bool> gNeverUnloaded{false};

// At an unload a library's destructor functions run first, then its exit handlers and static
// destructors. At the exit of the process the exit handlers registered once the program ran come
// first, and only then the loader's finalisation, which runs the destructor functions (and for a
// library the program was linked with, every handler the library registered while it loaded):
// what the exit witness below finds tells the two apart.
[[gnu::destructor]] void MarkDestructorFunctionsRan() {
    gDestructorFunctionsRan.store(true);
}

// Runs its action when destroyed: as a static, at the exit of the process or the unload.
class TRunWhenDestroyed {
public:
    explicit TRunWhenDestroyed(void (*action)()) : mAction(action) {}
    TRunWhenDestroyed(const TRunWhenDestroyed&) = delete;
    TRunWhenDestroyed& operator=(const TRunWhenDestroyed&) = delete;
    ~TRunWhenDestroyed() { mAction(); }

private:
    void (*const mAction)();
};

void NoteExitUnlessUnloading() {
    if (!gDestructorFunctionsRan.load()) {
        gExiting.store(true);
    }
}

void DestroyAtUnload() {
    if (IsLibraryUnloading()) {
        DestroyUntilProcessEndObjects();
    }
}

// Made before every other static object of the library, so destroyed after all of them: the
// process-end handler and every other destructor still find the objects.
[[gnu::init_priority(101)]] TRunWhenDestroyed gDestructionAtUnload(&DestroyAtUnload);

}  // namespace

void WitnessProcessExit() {
    static const TRunWhenDestroyed witness(&NoteExitUnlessUnloading);
}

void MarkLibraryNeverUnloaded() {
    gNeverUnloaded.store(true);
}

void KeepUntilProcessEnd(TUntilProcessEndEntry& entry) {
    const std::lock_guard lock(gListLock);
    if (gNewest == nullptr) {
        gMaker.store(::getpid());
    }
    entry.mNext = gNewest;
    gNewest = &entry;
}

void ReportUseAfterTeardown() {
    if (!UseAfterTeardownAborts()) {
        return;
    }
    static constexpr char kMessage[] =
        "An object held until the process ends was used after the library's teardown destroyed "
        "it\n";
    // Async-signal-safe and free of the library's own objects, which are gone.
    [[maybe_unused]] const ssize_t written = ::write(STDERR_FILENO, kMessage, sizeof kMessage - 1);
    std::abort();
}

bool UseAfterTeardownAborts() {
#ifdef ORVEL_CHECKED_TEARDOWN
    return true;
#else
    return false;
#endif
}

void BuildUntilProcessEndObject(void (*build)(void* holder), void* holder) {
    const std::lock_guard lock(gListLock);
    build(holder);
}

void DestroyUntilProcessEndObjects() {
    const std::lock_guard lock(gListLock);
    if (gNewest == nullptr || ::getpid() != gMaker.load()) {
        return;
    }
    while (gNewest != nullptr) {
        TUntilProcessEndEntry& entry = *gNewest;
        gNewest = entry.mNext;
        entry.mNext = nullptr;
        entry.mDestroy(entry.mHolder);
    }
}

// A forked child has none of the threads its copies of the objects were made for: it only ends,
// and leaves them as they are, even where its end finishes the library's destructors. No lock:
// every exit runs this, a forked child's too, whose copy of the list's lock a thread of the parent
// may have held at the fork.
bool IsLibraryUnloading() {
    if (!gDestructorFunctionsRan.load() || gExiting.load() || gNeverUnloaded.load()) {
        return false;
    }
    const pid_t maker = gMaker.load();
    return maker == 0 || maker == ::getpid();
}

}  // namespace OrvelUtility
