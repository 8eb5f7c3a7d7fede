// The list of objects held until the process ends, and their destruction when the library goes.
#include "util/UntilProcessEnd.h"

#include <unistd.h>

#include <mutex>

namespace OrvelUtility {
namespace {

// Trivially destructible, so they are there for the last static destructor of the library.
constinit std::recursive_mutex gListLock;
constinit TUntilProcessEndEntry* gNewest = nullptr;
constinit pid_t gMaker = 0;
constinit std::atomic<bool> gUnloading{false};

// A library's own destructor functions run when it is unloaded before its static objects are
// destroyed, and when the process exits only after them: the mark tells the two apart.
[[gnu::destructor]] void MarkLibraryUnloading() {
    gUnloading.store(true);
}

// Made before every other static object of the library, so destroyed after all of them: the
// process-end handler and every other destructor still find the objects.
struct TDestructionAtUnload {
    TDestructionAtUnload() = default;
    TDestructionAtUnload(const TDestructionAtUnload&) = delete;
    TDestructionAtUnload& operator=(const TDestructionAtUnload&) = delete;
    ~TDestructionAtUnload() {
        if (IsLibraryUnloading()) {
            DestroyUntilProcessEndObjects();
        }
    }
};

[[gnu::init_priority(101)]] TDestructionAtUnload gDestructionAtUnload;

}  // namespace

void KeepUntilProcessEnd(TUntilProcessEndEntry& entry) {
    const std::lock_guard lock(gListLock);
    if (gNewest == nullptr) {
        gMaker = ::getpid();
    }
    entry.mNext = gNewest;
    gNewest = &entry;
}

void BuildUntilProcessEndObject(void (*build)(void* holder), void* holder) {
    const std::lock_guard lock(gListLock);
    build(holder);
}

void DestroyUntilProcessEndObjects() {
    const std::lock_guard lock(gListLock);
    if (gNewest == nullptr || ::getpid() != gMaker) {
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
// and leaves them as they are, even where its end finishes the library's destructors.
bool IsLibraryUnloading() {
    const std::lock_guard lock(gListLock);
    return gUnloading.load() && (gNewest == nullptr || ::getpid() == gMaker);
}

}  // namespace OrvelUtility
