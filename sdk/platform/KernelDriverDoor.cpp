// The kernel-driver door over the run-time bound driver stand-in.
#include "platform/KernelDriverDoor.h"

#include <array>
#include <cstdio>
#include <limits>

#include "platform/SimulatedLibraries.h"
#include "util/Log.h"

namespace OrvelPlatform {
namespace {

namespace Abi = KernelDriverAbi;

// The driver interface carries lengths and counts as 32-bit words, so Control and WaitForAnyEvent
// check here before narrowing a size_t. Without the check a size of 4294967296 would be passed on
// as 0.
bool FitsInWord(size_t length) {
    return length <= std::numeric_limits<uint32_t>::max();
}

}  // namespace

TKernelDriverDoor& TKernelDriverDoor::Instance() {
    // The lambda runs once, while the static door is being built. The directory string is static
    // as well, because the pointer handed to the constructor must outlive the lambda's return.
    static TKernelDriverDoor door([] {
        static const std::optional<std::string> directory = SimulatedLibrariesDirectory();
        return directory ? directory->c_str() : nullptr;
    }());
    return door;
}

TKernelDriverDoor::TKernelDriverDoor(const char* directory) {
    // Returning here leaves mLoader empty and mBound false, and the calls below test mBound before
    // they use an entry pointer.
    if (directory == nullptr || *directory == '\0') {
        return;
    }
    const TPathString path(directory);
    mLoader.emplace(TPathString(Abi::kLibraryName), &path, /*onlyFromDirectory=*/true);
    if (mLoader->Open() != OrvelUtility::TOrvelDynamicLoader::kLoaded) {
        return;
    }
    // The chain stops at the first missing entry, so some pointers may be set while others stay
    // null. That is why callers must test mBound and not a single pointer.
    mBound = Bind(mOpen, Abi::kOpenEntry) && Bind(mControl, Abi::kControlEntry) &&
             Bind(mClose, Abi::kCloseEntry) && Bind(mCreateEvent, Abi::kCreateEventEntry) &&
             Bind(mSetEvent, Abi::kSetEventEntry) && Bind(mResetEvent, Abi::kResetEventEntry) &&
             Bind(mCloseEvent, Abi::kCloseEventEntry) && Bind(mWaitEvents, Abi::kWaitEventsEntry);
    // Bound outside the chain with its result ignored: a library without this entry still counts
    // as bound, and LogSimulationError tests the pointer itself.
    Bind(mSimulationError, Abi::kSimulationErrorEntry);
    if (!mBound) {
        if (OrvelLog::Record record{OrvelLog::Severity::warning}) {
            record << "Kernel driver stand-in in '" << directory << "' lacks entry points";
        }
    }
}

template <class Function>
bool TKernelDriverDoor::Bind(Function& function, const char* name) {
    // Needs mLoader to be filled already. The look-up gives an untyped address, so nothing checks
    // the signature: the pointer type of the member must match what the library exports under that
    // name.
    function = reinterpret_cast<Function>(mLoader->GetFunction(name));
    return function != nullptr;
}

std::string TKernelDriverDoor::DeviceName(uint32_t deviceNumber) {
    char name[32] = {};
    // Device 3 gives "\\.\KVCAM3". The longest number, 4294967295, makes 19 characters and the
    // closing zero, which fits the 32 bytes.
    std::snprintf(name, sizeof name, "\\\\.\\KVCAM%lu", static_cast<unsigned long>(deviceNumber));
    return name;
}

TDriverOpenResult TKernelDriverDoor::Open(uint32_t deviceNumber) const {
    if (!mBound) {
        return {TDriverOpenStatus::FileNotFound, 0, Abi::kFileNotFound};
    }
    TDriverHandle handle = 0;
    const int32_t error = mOpen(deviceNumber, &handle);
    if (error == Abi::kOk) {
        return {TDriverOpenStatus::Opened, handle, Abi::kOk};
    }
    // Other errors, such as kAccessDenied, keep their number and are reported as Failed without
    // asking for the simulation's message, which only explains absent devices.
    if (error != Abi::kFileNotFound) {
        return {TDriverOpenStatus::Failed, 0, error};
    }
    LogSimulationError();
    return {TDriverOpenStatus::FileNotFound, 0, error};
}

void TKernelDriverDoor::LogSimulationError() const {
    if (mSimulationError == nullptr) {
        return;
    }
    // Zero-filled, so an entry that answers kOk but writes nothing reads as an empty message and
    // logs nothing.
    std::array<char, 1024> text{};
    if (mSimulationError(text.data(), static_cast<uint32_t>(text.size())) != Abi::kOk ||
        text[0] == '\0') {
        return;
    }
    if (OrvelLog::Record record{OrvelLog::Severity::error}) {
        record << "Kernel driver stand-in serves no simulated cards: " << text.data();
    }
}

TDriverControlResult TKernelDriverDoor::Control(TDriverHandle handle, uint32_t code,
                                                std::span<const uint8_t> input,
                                                std::span<uint8_t> output) const {
    if (!mBound) {
        return {Abi::kInvalidHandle, 0};
    }
    if (!FitsInWord(input.size()) || !FitsInWord(output.size())) {
        return {Abi::kInvalidParameter, 0};
    }
    // Starts at 0 so that a request that fails without storing a count reports no bytes.
    uint32_t returned = 0;
    // An empty span is passed as null with length 0, whatever its data pointer holds.
    const int32_t error = mControl(
        handle, code, input.empty() ? nullptr : input.data(), static_cast<uint32_t>(input.size()),
        output.empty() ? nullptr : output.data(), static_cast<uint32_t>(output.size()), &returned);
    // A driver never reports more than the room it was given.
    return {error, returned > output.size() ? static_cast<uint32_t>(output.size()) : returned};
}

void TKernelDriverDoor::Close(TDriverHandle handle) const {
    if (mBound) {
        mClose(handle);
    }
}

uint32_t TKernelDriverDoor::CreateEvent() const {
    uint32_t event = 0;
    if (!mBound || mCreateEvent(&event) != Abi::kOk) {
        // Event ids are never 0, so 0 can stand for failure; CloseEvent ignores it, and a caller
        // may pass on a failed result.
        return 0;
    }
    return event;
}

bool TKernelDriverDoor::SetEvent(uint32_t event) const {
    return mBound && mSetEvent(event) == Abi::kOk;
}

bool TKernelDriverDoor::ResetEvent(uint32_t event) const {
    return mBound && mResetEvent(event) == Abi::kOk;
}

void TKernelDriverDoor::CloseEvent(uint32_t event) const {
    if (mBound && event != 0) {
        mCloseEvent(event);
    }
}

TDriverEventWait TKernelDriverDoor::WaitForAnyEvent(std::span<const uint32_t> events,
                                                    uint32_t timeoutMs) const {
    using Outcome = TDriverEventWait::Outcome;
    if (!mBound || events.empty() || !FitsInWord(events.size())) {
        return {Outcome::Failed, 0};
    }
    uint32_t index = 0;
    const int32_t error =
        mWaitEvents(events.data(), static_cast<uint32_t>(events.size()), timeoutMs, &index);
    // Tested before the general error check, since kWaitTimeout is non-zero too and would
    // otherwise come out as Failed.
    if (error == Abi::kWaitTimeout) {
        return {Outcome::TimedOut, 0};
    }
    // The index is checked against the list so that a caller can use it on its own array: with 3
    // events, a stored index of 3 becomes Failed.
    if (error != Abi::kOk || index >= events.size()) {
        return {Outcome::Failed, 0};
    }
    return {Outcome::Signalled, index};
}

}  // namespace OrvelPlatform
