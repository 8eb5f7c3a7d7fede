// The one line on stderr, and its log record, for a set-up problem the user must hear of.
#include "util/UserNotice.h"

#include <cstdio>
#include <mutex>
#include <string>

#include "util/Log.h"

namespace OrvelUtility {

void TellUser(std::string_view problem, std::source_location where) {
    static std::mutex lock;
    static std::string lastTold;
    {
        const std::scoped_lock guard(lock);
        if (problem.empty() || problem == lastTold) {
            return;
        }
        lastTold = problem;
        std::fprintf(stderr, "orvelsdk: %.*s\n", static_cast<int>(problem.size()), problem.data());
    }
    OrvelLog::Record(OrvelLog::Severity::warning, where) << problem;
}

}  // namespace OrvelUtility
