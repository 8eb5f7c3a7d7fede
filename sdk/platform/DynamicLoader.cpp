// Run-time library binding over dlopen/dlsym. Library names are mapped to their Linux shared
// objects first; paths go to the system in their forward-slashed form.
#include "platform/DynamicLoader.h"

#include <dlfcn.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include "platform/LibraryNames.h"
#include "util/SystemErrorText.h"

namespace OrvelUtility {
namespace {

constexpr const char* kNoError = "No Error";
// The formatted error text is cut to this many characters plus a terminator.
constexpr std::size_t kErrorTextLimit = 255;

// Maps the file-name part of `libraryName`, keeping any directory part in front of it.
TPathString WithSharedObjectName(const TPathString& libraryName) {
    const std::string path = libraryName.ForwardSlashed();
    const std::size_t nameStart = path.find_last_of('/') + 1;  // 0 when there is no "/"
    const std::string mapped =
        path.substr(0, nameStart) + OrvelPlatform::SharedObjectName(path.substr(nameStart));
    return TPathString(mapped.c_str());
}

bool FileExists(const char* path) {
    std::error_code error;
    return std::filesystem::exists(path, error);
}

// dlopen searches the system's places for a name without "/"; a path of our own that has no
// directory part is meant relative to the current directory and must say so.
std::string AsPathForTheLoader(const std::string& path) {
    return path.find('/') == std::string::npos ? "./" + path : path;
}

}  // namespace

TOrvelDynamicLoader::TOrvelDynamicLoader(const TPathString& libraryName,
                                         const TPathString* directory, bool onlyFromDirectory)
    : mLibraryName(WithSharedObjectName(libraryName)), mOnlyFromDirectory(onlyFromDirectory) {
    SetErrorText(kNoError);
    if (directory != nullptr) {
        mDirectory = *directory;
        mDirectory.AppendSeparator();
    }
}

int TOrvelDynamicLoader::Open() {
    if (mModule != nullptr) {
        return kLoaded;
    }
    const TPathString fullPath = mDirectory + mLibraryName;
    const bool inDirectory = FileExists(fullPath.ForwardSlashed());
    if (inDirectory) {
        mModule = LoadFromPath(AsPathForTheLoader(fullPath.ForwardSlashed()).c_str(), true);
    }
    if (mModule == nullptr && !mOnlyFromDirectory) {
        mModule = LoadFromPath(mLibraryName.ForwardSlashed(), false);
    }
    if (mModule == nullptr) {
        // A file in the directory that would not load is a load failure with its error text,
        // also when only the directory may be used; 1 means the file was not there at all.
        return mOnlyFromDirectory && !inDirectory ? kNotInDirectory : kLoadFailed;
    }
    SetErrorText(kNoError);
    return kLoaded;
}

void* TOrvelDynamicLoader::GetFunction(const char* name) const {
    if (mModule == nullptr || name == nullptr) {
        return nullptr;
    }
    const std::lock_guard lock(mFoundLock);
    for (const auto& [foundName, entry] : mFound) {
        if (foundName == name) {
            return entry;
        }
    }
    void* const entry = ::dlsym(mModule, name);
    mFound.emplace_back(name, entry);
    return entry;
}

void TOrvelDynamicLoader::LookUpAll(std::span<const char* const> names) const {
    for (const char* name : names) {
        GetFunction(name);
    }
}

int TOrvelDynamicLoader::Close() {
    if (mModule != nullptr) {
        {
            const std::lock_guard lock(mFoundLock);
            mFound.clear();
        }
        ::dlclose(mModule);
        mModule = nullptr;
    }
    return 0;
}

// Loads one candidate; on failure records "Error <code> - <message>". dlopen sets no errno of
// its own, so the code says what we know: the file was there but is no loadable library
// (ENOEXEC), or the name was not found (ENOENT).
void* TOrvelDynamicLoader::LoadFromPath(const char* path, bool pathNamesAFile) {
    if (*path == '\0') {
        // dlopen("") would hand back the program itself, not a library.
        RecordLoadFailure(ENOENT, SystemErrorText(ENOENT));
        return nullptr;
    }
    errno = 0;
    void* const module = ::dlopen(path, RTLD_NOW | RTLD_LOCAL);
    if (module != nullptr) {
        return module;
    }
    const int systemCode = errno;
    const int code = systemCode != 0 ? systemCode : (pathNamesAFile ? ENOEXEC : ENOENT);
    RecordLoadFailure(static_cast<unsigned>(code), ::dlerror());
    return nullptr;
}

void TOrvelDynamicLoader::RecordLoadFailure(unsigned code, const char* message) {
    std::snprintf(mErrorText.data(), kErrorTextLimit + 1, "Error %u - %s", code,
                  message != nullptr ? message : "Unknown Error");
}

void TOrvelDynamicLoader::SetErrorText(const char* text) {
    std::snprintf(mErrorText.data(), kErrorTextLimit + 1, "%s", text);
}

}  // namespace OrvelUtility
