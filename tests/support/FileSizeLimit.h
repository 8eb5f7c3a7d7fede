// Makes file writes fail past a given size, in a child process: a way to make them fail that
// holds also for tests run as root (who pass every permission check).
#pragma once

#include <sys/resource.h>

#include <csignal>
#include <functional>

#include "support/ForkedChild.h"

namespace OrvelTest {

// From now on this process may not write any file past `maxFileBytes`: such writes fail with
// EFBIG instead of ending the process. Call it in a forked child only. False when refused.
inline bool LimitFileSize(rlim_t maxFileBytes) {
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit limit{};
    if (::getrlimit(RLIMIT_FSIZE, &limit) != 0) {
        return false;
    }
    limit.rlim_cur = maxFileBytes;
    return ::setrlimit(RLIMIT_FSIZE, &limit) == 0;
}

// Runs `body` in a child process under the limit. The child's exit status is the body's result;
// -1 when the child could not run it.
inline int RunWithFileSizeLimit(rlim_t maxFileBytes, const std::function<int()>& body) {
    return RunInChildProcess([&]() { return LimitFileSize(maxFileBytes) ? body() : -1; });
}

}  // namespace OrvelTest
