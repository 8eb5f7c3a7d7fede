// Objects that live until the process ends: made on first use, still there for the library's
// threads and a program's last calls while the process exits, and destroyed, newest first, when
// the library that made them is unloaded (after its other static objects, so after the SDK's
// process-end handler has joined the cameras' threads).
#pragma once

#include <atomic>
#include <cstddef>
#include <new>
#include <utility>

namespace OrvelUtility {

// An object's entry in the list of its library's objects held until the process ends.
struct TUntilProcessEndEntry {
    void (*mDestroy)(void* holder) = nullptr;
    void* mHolder = nullptr;
    TUntilProcessEndEntry* mNext = nullptr;
};

// Adds `entry` to the front of the list; made objects are destroyed front first.
void KeepUntilProcessEnd(TUntilProcessEndEntry& entry);
// Runs `build` under the list's lock (re-entrant: a build may use other such objects).
void BuildUntilProcessEndObject(void (*build)(void* holder), void* holder);

// Destroys every object made so far, newest first, in the process that made them (a forked child
// leaves its copies alone). The library runs it when it is unloaded; at the exit of the process it
// is not run, since a program's threads may still be calling in. A Get after it is a teardown-order
// mistake (nothing of the library may run after its last static destructor): see
// ReportUseAfterTeardown. Tests call it to show what an unload leaves behind.
void DestroyUntilProcessEndObjects();

// Called by a Get after DestroyUntilProcessEndObjects, before the object is built anew. A checked
// build (the sanitizers' builds, which the suite runs) writes what happened to the standard error
// and aborts, so that the mistake shows where it was made; any other build goes on with the new
// object, which then lives until the process ends.
void ReportUseAfterTeardown();
// Whether this build aborts in ReportUseAfterTeardown.
bool UseAfterTeardownAborts();

// True once the library that holds this code is being unloaded (dlclose), false while the process
// exits with the library loaded and in a forked child: unloaded code must leave no thread and
// nothing allocated behind, while an exiting process leaves what still runs as it is.
bool IsLibraryUnloading();

// For a library that is never unloaded (linked -z nodelete): its destructors run only at the exit
// of the process, whatever the exit witness found, so IsLibraryUnloading answers false from now on.
void MarkLibraryNeverUnloaded();

// Lets the library tell the exit of the process from its unload. Called from the library's entry
// points: never from the library's own static initialisation. An exit handler registered before
// the program started (before the loader registered its own finalisation) runs after the
// library's destructor functions, as at an unload: the first entry-point call of a process made
// from the constructor of another library loaded with the program leaves the exit taken for an
// unload. The public header states that limit; nothing a library can ask tells the two apart.
void WitnessProcessExit();

// Holds a T made by the constructor (or, in a build that does not abort there, by the first Get
// after DestroyUntilProcessEndObjects).
// Trivially destructible, so a function-local static of it registers no destructor of its own:
//     static TUntilProcessEnd<Tables> tables;
//     return tables.Get();
// Get is safe from any thread; the reference stays valid until the library is unloaded.
template <class T>
class TUntilProcessEnd {
public:
    TUntilProcessEnd() { Build(this); }
    ~TUntilProcessEnd() = default;
    TUntilProcessEnd(const TUntilProcessEnd&) = delete;
    TUntilProcessEnd& operator=(const TUntilProcessEnd&) = delete;

    T& Get() {
        if (!mBuilt.load(std::memory_order_acquire)) {
            BuildUntilProcessEndObject(&BuildIfDestroyed, this);
        }
        return *std::launder(reinterpret_cast<T*>(mStorage));
    }

private:
    static void Build(void* holder) {
        auto* const self = static_cast<TUntilProcessEnd*>(holder);
        ::new (static_cast<void*>(self->mStorage)) T();
        self->mEntry.mDestroy = &Destroy;
        self->mEntry.mHolder = self;
        KeepUntilProcessEnd(self->mEntry);
        self->mBuilt.store(true, std::memory_order_release);
    }
    static void BuildIfDestroyed(void* holder) {
        if (!static_cast<TUntilProcessEnd*>(holder)->mBuilt.load(std::memory_order_acquire)) {
            ReportUseAfterTeardown();
            Build(holder);
        }
    }
    static void Destroy(void* holder) {
        auto* const self = static_cast<TUntilProcessEnd*>(holder);
        self->mBuilt.store(false, std::memory_order_release);
        std::launder(reinterpret_cast<T*>(self->mStorage))->~T();
    }

    alignas(T) std::byte mStorage[sizeof(T)];
    TUntilProcessEndEntry mEntry;
    std::atomic<bool> mBuilt{false};
};

}  // namespace OrvelUtility
