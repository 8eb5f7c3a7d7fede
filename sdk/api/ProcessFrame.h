// The SDK's one-time set-up and teardown of a process: the SDK log, the named initialisation
// semaphore that serialises camera start-up and shutdown across processes, the global SDK lock,
// the shared block of the registry of systems in use, the count of camera systems, and the current
// camera as the source of configuration files kept in cameras.
// Set-up runs one at a time and keeps the objects of a frame that is set up; teardown frees them
// and runs once no other thread uses the SDK (the program's last call).
#pragma once

#include <cstdint>
#include <string_view>

#include "api/GlobalSDKLock.h"
#include "util/Semaphore.h"
#include "util/SharedMemory.h"

inline constexpr std::string_view kInitialisationSemaphoreName = "kvcam32dInitSempahore";
// The registry block's own lock: every registry operation holds it, so a check and the claim
// that follows it are one step even for a process that went on without the semaphore.
inline constexpr std::string_view kSystemsInUseLockName = "kvcam32d0Lock";
// How long camera start-up, shutdown and the frame wait for the initialisation semaphore.
inline constexpr uint32_t kInitialisationWaitMs = 30000;

// Sets the frame up: rotates and starts the SDK log, creates the initialisation semaphore,
// initialises the global SDK lock, opens the registry block (clearing it under the semaphore when
// this process created it), counts the camera systems and installs the current camera slot as
// the configuration-file look-ups' camera. The first set-up also installs the process-end handler:
// when the process ends (or the library is unloaded) it stops the cameras' threads and closes
// their devices, leaving heads, coolers and registry lines as they are, once the calls in progress
// have left (a camera whose call is still in progress after kProcessEndWaitMs is left as it is); a
// call from then on answers 20075 and reaches no camera. Always 0. OpenSDKProcess
// runs it, the API's calls through EnsureSDKProcess; a second set-up keeps the semaphores and the
// registry block the frame has; after ShutdownSDKProcess it sets the frame up anew.
int32_t InitialiseSDKProcess();
// Sets the frame up unless it is: the calls that need the frame run this first, so the first calls
// of two threads set it up once.
void EnsureSDKProcess();

// Tears the frame down: switches off the coolers of cameras whose cooler mode is 0, ends the
// threads of every head controller's device and closes it, stops the temperature threads (each
// slot owned meanwhile, also while CloseSDKProcess keeps every other call out), removes this
// process's lines from the registry and releases the registry block and the semaphore. The global
// SDK lock stays, and the log stays open until process exit. Always 0.
int32_t ShutdownSDKProcess();

// The initialisation semaphore; null while the frame is not set up.
OrvelUtility::TOrvelSemaphore* GetInitialisationSemaphore();

// The global SDK lock every API function takes; it lives until process exit.
TGlobalSDKLock& GetGlobalSDKLock();

// The lock of the registry block; null while the frame is not set up.
OrvelUtility::TOrvelSemaphore* GetSystemsInUseLock();

// The shared memory of the registry; null while the frame is not set up.
OrvelUtility::TOrvelSharedMemory* GetSystemsInUseMemory();

// The registry's kSystemsInUseBlockSize bytes, or null while the frame is not set up or the
// block could not be opened.
uint8_t* GetSystemsInUseBlock();
