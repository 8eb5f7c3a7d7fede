// A named block of memory shared by every process of the SDK, such as the registry of systems in
// use. It lives while any process has it open; a block that nobody had open starts all zero.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "util/IpcObjectFile.h"

namespace OrvelUtility {

class TOrvelSharedMemory {
public:
    // Opens the block named `name` immediately followed by `number` in decimal, creating it with
    // `size` zero bytes when nobody has it open. Every user of a name passes the same size; an
    // existing block smaller than `size` is refused. On any failure GetData is null.
    TOrvelSharedMemory(std::string_view name, int32_t number, uint32_t size);
    // Unmaps the view; the last user of the block removes it.
    ~TOrvelSharedMemory();
    TOrvelSharedMemory(const TOrvelSharedMemory&) = delete;
    TOrvelSharedMemory& operator=(const TOrvelSharedMemory&) = delete;

    // The mapped block, or null when opening or mapping failed.
    uint8_t* GetData() const { return mView; }
    // True when the block was in use by someone (this or another process) before this object.
    bool AlreadyExisted() const { return mAlreadyExisted; }

private:
    enum class OpenOutcome { kOpened, kNameReplaced, kFailed };

    OpenOutcome TryOpen(std::string_view objectName, uint32_t size);
    static bool InitialiseAsNew(OrvelPlatform::TIpcObjectFile& file, uint32_t size);
    bool Map(uint32_t size);
    // Called before a file of this block is closed: the last user removes the name.
    static void Leave(OrvelPlatform::TIpcObjectFile& file);

    OrvelPlatform::TIpcObjectFile mFile;
    uint8_t* mView = nullptr;
    std::size_t mViewSize = 0;
    bool mAlreadyExisted = false;
};

}  // namespace OrvelUtility
