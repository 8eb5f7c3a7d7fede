// The GPIB wrapper binding: entry points looked up once when the library loads, the process-wide
// instance shared through a weak reference.
#include "ddg/GPIBBinding.h"

#include <cstdlib>
#include <mutex>
#include <vector>

#include "platform/SimulatedLibraries.h"
#include "util/PathString.h"

namespace {

using OrvelGpib::TGpibEntry;

// Loads the GPIB library, fills a table of function addresses and forwards each ov_ call through
// it. Two flags steer this: mLibraryOpen decides whether the destructor closes the library, and
// mLoaded, set only when the whole table is filled, decides whether calls are forwarded. Without
// mLoaded the calls do nothing or yield 0, so users can run without the library. Acquire hands out
// the shared instance.
constexpr const char* kLibraryName = "ovgpib.dll";

// With the simulated libraries' directory set, the wrapper comes only from there, like the other
// run-time bound libraries; otherwise the system finds it by name.
std::unique_ptr<OrvelUtility::TOrvelDynamicLoader> MakeLoader() {
    const char* const simulated = std::getenv(OrvelPlatform::kSimulatedLibrariesVariable);
    // An empty variable counts as unset.
    if (simulated != nullptr && *simulated != '\0') {
        const TPathString directory(simulated);
        return std::make_unique<OrvelUtility::TOrvelDynamicLoader>(TPathString(kLibraryName),
                                                                   &directory, true);
    }
    return std::make_unique<OrvelUtility::TOrvelDynamicLoader>(TPathString(kLibraryName), nullptr,
                                                               false);
}

}  // namespace

TGPIBBinding::TGPIBBinding() : mLoader(MakeLoader()) {
    mLibraryOpen = mLoader->Open() == OrvelUtility::TOrvelDynamicLoader::kLoaded;
    // The && keeps the lookup from running on a library that did not open.
    mLoaded = mLibraryOpen && BindEntryPoints();
}

TGPIBBinding::~TGPIBBinding() {
    // Tests mLibraryOpen rather than mLoaded, because a library that opened but lacks an entry
    // point still has to be closed.
    if (mLibraryOpen) {
        mLoader->Close();
    }
}

std::shared_ptr<TGPIBBinding> TGPIBBinding::Acquire() {
    static std::mutex mutex;
    static std::weak_ptr<TGPIBBinding> live;
    // Held over both the check and the creation, so two threads cannot each build a binding.
    std::scoped_lock lock(mutex);
    if (std::shared_ptr<TGPIBBinding> binding = live.lock()) {
        return binding;
    }
    auto binding = std::make_shared<TGPIBBinding>();
    // The weak reference does not keep the binding alive. When the last holder lets go the library
    // is closed, and the next Acquire loads it afresh.
    live = binding;
    return binding;
}

// Every name is looked up, also after one is missing; the binding is usable only with all.
bool TGPIBBinding::BindEntryPoints() {
    bool all = true;
    for (size_t i = 0; i < mEntryPoints.size(); ++i) {
        // Slot i takes the address of name i, so the name table must keep the order of the slots
        // and be at least as long.
        mEntryPoints[i] = mLoader->GetFunction(OrvelGpib::kGpibEntryPointNames[i]);
        all = all && mEntryPoints[i] != nullptr;
    }
    return all;
}

void TGPIBBinding::ov_SendIFC(int32_t board) const {
    if (!mLoaded) {
        return;
    }
    Entry<GpibSendIFCFunction>(TGpibEntry::SendIFC)(board);
}

int32_t TGPIBBinding::ov_ibconfig(int32_t board, int32_t option, int32_t value) const {
    if (!mLoaded) {
        // A caller cannot tell this 0 from a 0 returned by the library.
        return 0;
    }
    return Entry<GpibConfigFunction>(TGpibEntry::Config)(board, option, value);
}

void TGPIBBinding::ov_EnableRemote(int32_t board, std::span<const uint16_t> addresses) const {
    if (!mLoaded) {
        return;
    }
    // The span is read-only and carries no end mark, so the addresses are copied and the mark
    // appended: two addresses make a list of three entries, and an empty span a list holding just
    // the mark.
    std::vector<uint16_t> list(addresses.begin(), addresses.end());
    list.push_back(OrvelGpib::kAddressListEnd);
    Entry<GpibEnableRemoteFunction>(TGpibEntry::EnableRemote)(board, list.data());
}

void TGPIBBinding::ov_Send(int32_t board, uint16_t address, std::string_view text,
                           int32_t endMode) const {
    if (!mLoaded) {
        return;
    }
    // The length is passed explicitly, as a string_view need not end in a null character.
    Entry<GpibSendFunction>(TGpibEntry::Send)(board, address, text.data(),
                                              static_cast<uint32_t>(text.size()), endMode);
}

void TGPIBBinding::ov_Receive(int32_t board, uint16_t address, std::span<uint8_t> buffer,
                              int32_t termination) const {
    // Without the library the buffer keeps its old contents.
    if (!mLoaded) {
        return;
    }
    Entry<GpibReceiveFunction>(TGpibEntry::Receive)(
        board, address, buffer.data(), static_cast<uint32_t>(buffer.size()), termination);
}

void TGPIBBinding::ov_ReadStatusByte(int32_t board, uint16_t address, int16_t& status) const {
    // Cleared first, so the caller gets a defined status even when nothing is called.
    status = 0;
    if (!mLoaded) {
        return;
    }
    Entry<GpibReadStatusByteFunction>(TGpibEntry::ReadStatusByte)(board, address, &status);
}

int32_t TGPIBBinding::ov_getibsta() const {
    if (!mLoaded) {
        return 0;
    }
    return Entry<GpibGetIbstaFunction>(TGpibEntry::GetIbsta)();
}
