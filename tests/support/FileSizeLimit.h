// Runs a test body in a child process that may not write any file past a given size: a way to
// make file writes fail that holds also for tests run as root (who pass every permission check).
#pragma once

#include <sys/resource.h>

#include <csignal>
#include <functional>

#include "support/ForkedChild.h"

namespace OrvelTest {

// The child's exit status is the body's result; -1 when the child could not run it.
inline int RunWithFileSizeLimit(rlim_t maxFileBytes, const std::function<int()>& body) {
    return RunInChildProcess([&]() {
        // Writes past the limit then fail with EFBIG instead of ending the process.
        std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit{};
        if (::getrlimit(RLIMIT_FSIZE, &limit) != 0) {
            return -1;
        }
        limit.rlim_cur = maxFileBytes;
        if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) {
            return -1;
        }
        return body();
    });
}

}  // namespace OrvelTest
