// Runs a test body in a child process whose address space may grow only so far: a way to see
// that code takes no table sized by an outside number, without the machine paying for it.
#pragma once

#include <sys/resource.h>

#include <cstdint>
#include <fstream>
#include <functional>
#include <new>
#include <string>

#include "support/ForkedChild.h"

namespace OrvelTest {

// The sanitizers reserve terabytes of address space up front: no limit can be set under them.
inline constexpr bool kAddressSpaceLimitUsable =
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    false;
#else
    true;
#endif

// The process's mapped bytes (VmSize); 0 when unknown.
inline uint64_t MappedBytes() {
    std::ifstream status("/proc/self/status");
    std::string key;
    while (status >> key) {
        if (key == "VmSize:") {
            uint64_t kibibytes = 0;
            status >> kibibytes;
            return kibibytes * 1024;
        }
        status.ignore(1 << 16, '\n');
    }
    return 0;
}

// The child's exit status is the body's result: 2 when an allocation failed (std::bad_alloc
// left the body), -1 when the child could not run it.
inline int RunWithAddressSpaceLimit(uint64_t extraBytes, const std::function<int()>& body) {
    return RunInChildProcess([&]() {
        const uint64_t mapped = MappedBytes();
        if (mapped == 0) {
            return -1;
        }
        const rlimit limit{mapped + extraBytes, mapped + extraBytes};
        if (::setrlimit(RLIMIT_AS, &limit) != 0) {
            return -1;
        }
        try {
            return body();
        } catch (const std::bad_alloc&) {
            return 2;
        }
    });
}

}  // namespace OrvelTest
