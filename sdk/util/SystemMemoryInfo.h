// The process-wide reporter of available physical memory, asked by the head controller before it
// builds a store that holds every image in memory.
#pragma once

#include <cstdint>

class TSystemMemoryInfo {
public:
    // The process's instance, made on first use. Stays valid until ReleaseInstance.
    static TSystemMemoryInfo* GetInstance();

    // Deletes the instance (at process exit; it is also released then on its own).
    static void ReleaseInstance();

    // Bytes of physical memory available to new allocations, as a 32-bit memory status reports
    // them: never above 4294967295.
    uint64_t GetAvailablePhysicalMemory() const;
    // The same without the 32-bit cap: what a store of several gigabytes is held against.
    uint64_t GetAvailablePhysicalMemory64() const;

    TSystemMemoryInfo(const TSystemMemoryInfo&) = delete;
    TSystemMemoryInfo& operator=(const TSystemMemoryInfo&) = delete;

private:
    TSystemMemoryInfo() = default;
};
