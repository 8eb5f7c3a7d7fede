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
// is not run, since a program's threads may still be calling in. A Get after it builds the object
// anew. Tests call it to show what an unload leaves behind.
void DestroyUntilProcessEndObjects();

// True once the library that holds this code is being unloaded (dlclose), false while the process
// exits with the library loaded and in a forked child: unloaded code must leave no thread and
// nothing allocated behind, while an exiting process leaves what still runs as it is.
bool IsLibraryUnloading();

// Lets the library tell the exit of the process from its unload. Called from the library's entry
// points, which a program runs once it has started: never from the library's own static
// initialisation, whose exit handlers the loader may run after the library's destructor functions.
void WitnessProcessExit();

// Holds a T made by the constructor, or by the first Get after DestroyUntilProcessEndObjects.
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
