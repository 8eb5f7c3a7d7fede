// The trigger-board manager's process-wide instance and board look-up.
#include "device/TriggerBoard.h"

#include <memory>
#include <mutex>

namespace {

struct TInstanceHolder {
    std::mutex mMutex;
    std::unique_ptr<TTriggerBoard> mManager;
};

// Function-local, so it exists before any static object that asks for the manager.
TInstanceHolder& Instance() {
    static TInstanceHolder holder;
    return holder;
}

}  // namespace

TTriggerBoard& TTriggerBoard::GetInstance() {
    TInstanceHolder& holder = Instance();
    std::lock_guard lock(holder.mMutex);
    if (!holder.mManager) {
        holder.mManager = std::make_unique<TTriggerBoard>();
    }
    return *holder.mManager;
}

void TTriggerBoard::ReleaseInstance() {
    TInstanceHolder& holder = Instance();
    std::lock_guard lock(holder.mMutex);
    holder.mManager.reset();
}

int32_t TTriggerBoard::GetPortNumber(uint32_t boardIndex) const {
    if (boardIndex >= mBoardPorts.size()) {
        return -1;
    }
    return mBoardPorts[boardIndex];
}
