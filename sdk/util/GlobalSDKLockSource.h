// The global SDK lock as the floors below the API reach it. The API's process frame owns the lock
// and installs its source when the SDK is loaded; the head controller takes the lock around the
// sequences that API calls on other threads must not interleave with.
#pragma once

#include "util/CriticalSection.h"

class IGlobalSDKLockSource {
public:
    // The lock every API function takes; it lives until process exit.
    virtual OrvelUtility::TOrvelCriticalSection& GlobalSDKLock() = 0;

protected:
    ~IGlobalSDKLockSource() = default;
};

// Installs the process's source (null: none). It must outlive its installation.
void SetGlobalSDKLockSource(IGlobalSDKLockSource* source);
// The installed source's lock, or null while none is installed (no API call can run then).
OrvelUtility::TOrvelCriticalSection* InstalledGlobalSDKLock();
