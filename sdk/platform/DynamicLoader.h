// Binds an optional library at run time: loads it from a given directory or through the
// system's library search, hands out its entry points by name and describes the last failure.
#pragma once

#include <array>
#include <mutex>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "util/PathString.h"

namespace OrvelUtility {

class TOrvelDynamicLoader {
public:
    // Result codes of Open.
    static constexpr int kLoaded = 0;
    static constexpr int kNotInDirectory = 1;
    static constexpr int kLoadFailed = 2;

    // `libraryName` is the library's file name (or a path), Windows names such as "libusb0.dll"
    // standing for their Linux shared objects. `directory` (may be null) is tried first; a
    // non-empty directory gets a trailing "/". With `onlyFromDirectory` the system search is
    // never used. Loads nothing yet.
    TOrvelDynamicLoader(const TPathString& libraryName, const TPathString* directory,
                        bool onlyFromDirectory);

    // Leaves a loaded library loaded: entry points handed out may still be in use, so owners
    // call Close themselves when they are done with them.
    ~TOrvelDynamicLoader() = default;
    TOrvelDynamicLoader(const TOrvelDynamicLoader&) = delete;
    TOrvelDynamicLoader& operator=(const TOrvelDynamicLoader&) = delete;

    // Loads the library: 0 loaded (now or before; the error text becomes "No Error"), 1 no such
    // file in the directory while only the directory may be used (error text unchanged), 2 the
    // load failed (the error text says why).
    int Open();

    // The address of the named entry point of the loaded library; null when it is missing or
    // no library is loaded. Each name is looked up in the library once: the system's look-up
    // takes the loader's lock, which an unload of the SDK holds while it ends the threads that
    // call through these entry points.
    void* GetFunction(const char* name) const;
    // Looks up each of `names` now, so that a thread that calls through them later never asks the
    // system's look-up: a binding runs it once the library is loaded.
    void LookUpAll(std::span<const char* const> names) const;

    // Unloads the library when one is loaded and forgets it, so a later Open loads it again.
    // Always 0.
    int Close();

    // "No Error", or "Error <code> - <message>" of the last failed load (at most 255 characters).
    const char* ErrorText() const { return mErrorText.data(); }

private:
    void* LoadFromPath(const char* path, bool pathNamesAFile);
    void RecordLoadFailure(unsigned code, const char* message);
    void SetErrorText(const char* text);

    TPathString mLibraryName;
    void* mModule = nullptr;
    // The entry points looked up so far, by name; emptied when the library is unloaded.
    mutable std::mutex mFoundLock;
    mutable std::vector<std::pair<std::string, void*>> mFound;
    TPathString mDirectory;
    bool mOnlyFromDirectory;
    std::array<char, 257> mErrorText{};
};

}  // namespace OrvelUtility
