// Named shared memory on POSIX shared-memory objects with the lifetime of a Windows paging-file
// mapping. Every user holds a shared lock on the object for as long as it has it open; so an
// exclusive lock means "nobody else has it": the opener that gets one (re)initialises the block,
// and the closer that gets one is the last user and removes the name.
#include "util/SharedMemory.h"

#include <sys/mman.h>

#include <string>

#include "util/IpcName.h"

namespace OrvelUtility {
namespace {

// The name is re-created under a new opener only when a last user removes it at that very moment;
// a few rounds settle that.
constexpr int kMaxOpenRounds = 100;

}  // namespace

TOrvelSharedMemory::TOrvelSharedMemory(std::string_view name, int32_t number, uint32_t size) {
    // The name as "%s%d" forms it.
    const std::string objectName =
        std::string(name.substr(0, name.find('\0'))) + std::to_string(number);
    if (!OrvelPlatform::FitsSdkObjectName(objectName) || size == 0) {
        return;
    }
    for (int round = 0; round < kMaxOpenRounds; ++round) {
        if (TryOpen(objectName, size) != OpenOutcome::kNameReplaced) {
            return;
        }
    }
}

TOrvelSharedMemory::OpenOutcome TOrvelSharedMemory::TryOpen(std::string_view objectName,
                                                            uint32_t size) {
    OrvelPlatform::TIpcObjectFile file = OrvelPlatform::TIpcObjectFile::OpenOrCreate(objectName);
    if (!file.IsOpen()) {
        return OpenOutcome::kFailed;
    }
    bool existed = false;
    if (file.TryLockExclusive()) {
        if (!InitialiseAsNew(file, size)) {
            Leave(file);
            return OpenOutcome::kFailed;
        }
        if (!file.IsStillNamed()) {
            return OpenOutcome::kNameReplaced;
        }
        // Atomic conversion: no other opener can slip in as a second creator.
        if (!file.LockShared()) {
            Leave(file);
            return OpenOutcome::kFailed;
        }
    } else {
        // Blocks while a creator is still initialising the block.
        if (!file.LockShared()) {
            return OpenOutcome::kFailed;
        }
        if (!file.IsStillNamed()) {
            return OpenOutcome::kNameReplaced;
        }
        // Mapping past the end of a smaller block would fault on access.
        if (file.Size() < size) {
            Leave(file);
            return OpenOutcome::kFailed;
        }
        existed = true;
    }
    mFile = std::move(file);
    if (!Map(size)) {
        Leave(mFile);
        mFile = OrvelPlatform::TIpcObjectFile();
        return OpenOutcome::kFailed;
    }
    mAlreadyExisted = existed;
    return OpenOutcome::kOpened;
}

bool TOrvelSharedMemory::InitialiseAsNew(OrvelPlatform::TIpcObjectFile& file, uint32_t size) {
    // Left over by users that all died: cut to nothing first so it reads as all zero again.
    return file.Resize(0) && file.Resize(size);
}

bool TOrvelSharedMemory::Map(uint32_t size) {
    void* view = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, mFile.Descriptor(), 0);
    if (view == MAP_FAILED) {
        return false;
    }
    mView = static_cast<uint8_t*>(view);
    mViewSize = size;
    return true;
}

TOrvelSharedMemory::~TOrvelSharedMemory() {
    if (mView != nullptr) {
        ::munmap(mView, mViewSize);
    }
    Leave(mFile);
}

void TOrvelSharedMemory::Leave(OrvelPlatform::TIpcObjectFile& file) {
    file.UnlinkIfLastUser();
}

}  // namespace OrvelUtility
