// The installed source of the global SDK lock.
#include "util/GlobalSDKLockSource.h"

#include <atomic>

namespace {

std::atomic<IGlobalSDKLockSource*> gSource{nullptr};

}  // namespace

void SetGlobalSDKLockSource(IGlobalSDKLockSource* source) {
    gSource.store(source);
}

OrvelUtility::TOrvelCriticalSection* InstalledGlobalSDKLock() {
    IGlobalSDKLockSource* const source = gSource.load();
    return source != nullptr ? &source->GlobalSDKLock() : nullptr;
}
