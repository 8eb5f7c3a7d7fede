// What a round of starting and ending the SDK could leak in this process: threads, descriptors
// and the shared memory blocks named with this process's prefix.
#pragma once

#include <cstddef>
#include <ostream>

namespace OrvelTest {

struct ProcessResources {
    std::size_t threads;
    std::size_t descriptors;
    std::size_t sharedMemory;
    bool operator==(const ProcessResources&) const = default;
};

// The process's resources now.
ProcessResources CurrentProcessResources();

// Whether the process is back to `before`, waiting a generous real-time limit for it. A joined
// thread stays listed in /proc/self/task for the moment the kernel takes to release it, which on
// a loaded machine can be long: a count above `before` is given time to fall, and a `before`
// taken in such a moment counts as reached once nothing is above it.
bool ProcessReturnsTo(const ProcessResources& before);

std::ostream& operator<<(std::ostream& out, const ProcessResources& resources);

}  // namespace OrvelTest
