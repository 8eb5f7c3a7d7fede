// Available physical memory from the kernel's own estimate (MemAvailable), or its free memory when
// the kernel is too old to give one; also capped to what a 32-bit memory status can hold.
#include "util/SystemMemoryInfo.h"

#include <sys/sysinfo.h>

#include <algorithm>
#include <fstream>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>

namespace {

constexpr uint64_t kLargestReport = std::numeric_limits<uint32_t>::max();

// Reads the kernel's "name: number kB" lines one by one and stops at the first MemAvailable, so a
// line with 2048 gives 2097152 bytes. When the file cannot be opened or has no such line, the loop
// runs out and the empty result sends the caller to sysinfo.
std::optional<uint64_t> MemAvailableFromProc() {
    std::ifstream meminfo("/proc/meminfo");
    std::string line;
    while (std::getline(meminfo, line)) {
        std::istringstream fields(line);
        std::string key;
        uint64_t kibibytes = 0;
        if (fields >> key >> kibibytes && key == "MemAvailable:") {
            // Capping before the multiplication keeps the byte count from wrapping to a small
            // number.
            constexpr uint64_t kLargestKibibytes = std::numeric_limits<uint64_t>::max() / 1024;
            return std::min(kibibytes, kLargestKibibytes) * 1024;
        }
    }
    return std::nullopt;
}

uint64_t FreeMemoryFromSysinfo() {
    struct sysinfo info {};
    if (::sysinfo(&info) != 0) {
        return 0;
    }
    // freeram counts units of mem_unit bytes; a unit of 0 is taken as 1, which also keeps the
    // division below valid.
    const uint64_t unit = std::max<uint64_t>(info.mem_unit, 1);
    const uint64_t pages = info.freeram;
    if (pages > std::numeric_limits<uint64_t>::max() / unit) {
        return std::numeric_limits<uint64_t>::max();
    }
    return pages * unit;
}

struct InstanceHolder {
    std::mutex mutex;
    std::unique_ptr<TSystemMemoryInfo> instance;
};

// The local static is built on first use and destroyed at process exit, taking any remaining
// instance with it.
InstanceHolder& Holder() {
    static InstanceHolder holder;
    return holder;
}

}  // namespace

TSystemMemoryInfo* TSystemMemoryInfo::GetInstance() {
    InstanceHolder& holder = Holder();
    std::lock_guard lock(holder.mutex);
    if (!holder.instance) {
        holder.instance.reset(new TSystemMemoryInfo());
    }
    return holder.instance.get();
}

// Pointers handed out earlier dangle after this; a later GetInstance makes a fresh instance.
void TSystemMemoryInfo::ReleaseInstance() {
    InstanceHolder& holder = Holder();
    std::lock_guard lock(holder.mutex);
    holder.instance.reset();
}

uint64_t TSystemMemoryInfo::GetAvailablePhysicalMemory() const {
    // With 8 GiB available this gives 4294967295, not a wrapped 0.
    return std::min(GetAvailablePhysicalMemory64(), kLargestReport);
}

uint64_t TSystemMemoryInfo::GetAvailablePhysicalMemory64() const {
    const std::optional<uint64_t> available = MemAvailableFromProc();
    return available ? *available : FreeMemoryFromSysinfo();
}
