// The installed per-slot tables the head controllers read.
#include "head/MicroSlotTables.h"

#include <atomic>

namespace {

std::atomic<IMicroSlotTables*> gSlotTables{nullptr};

}  // namespace

void SetMicroSlotTables(IMicroSlotTables* tables) {
    gSlotTables.store(tables);
}

IMicroSlotTables* GetMicroSlotTables() {
    return gSlotTables.load();
}
