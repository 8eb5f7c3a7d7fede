/*
 * Counts entries in the directories Linux keeps for a process's threads, its descriptors and
 * shared memory, and polls such counts until they are back at an earlier snapshot.
 */
#include "support/ProcessResources.h"

#include <filesystem>
#include <string>
#include <system_error>

#include "support/WaitUntil.h"
#include "util/IpcName.h"

namespace OrvelTest {
namespace {

// The number of entries of `directory` whose names start with `prefix`.
std::size_t EntriesOf(const char* directory, const std::string& prefix = "") {
    std::error_code error;
    std::size_t count = 0;
    // A directory that cannot be opened gives 0, and an error while advancing ends the loop with
    // the count so far; neither throws.
    for (auto it = std::filesystem::directory_iterator(directory, error);
         !error && it != std::filesystem::directory_iterator(); it.increment(error)) {
        count += it->path().filename().string().starts_with(prefix) ? 1 : 0;
    }
    return count;
}

}  // namespace

ProcessResources CurrentProcessResources() {
    // Other programs on the machine name their shared blocks with prefixes of their own.
    const std::string mySharedMemory = OrvelPlatform::IpcName("").substr(1);
    // The listing of /proc/self/fd includes the descriptor opened for the listing itself, which
    // cancels out when two snapshots are compared.
    return {EntriesOf("/proc/self/task"), EntriesOf("/proc/self/fd"),
            EntriesOf("/dev/shm", mySharedMemory)};
}

bool ProcessReturnsTo(const ProcessResources& before) {
    return WaitUntilInRealTime([&] {
        const ProcessResources now = CurrentProcessResources();
        // Equality also catches a descriptor closed once too often.
        return now.threads <= before.threads && now.descriptors == before.descriptors &&
               now.sharedMemory == before.sharedMemory;
    });
}

std::ostream& operator<<(std::ostream& out, const ProcessResources& resources) {
    return out << resources.threads << " threads, " << resources.descriptors << " descriptors, "
               << resources.sharedMemory << " shared blocks";
}

}  // namespace OrvelTest
