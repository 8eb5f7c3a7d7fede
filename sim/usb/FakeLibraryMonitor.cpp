// What the fake libraries report and the tests set: process-wide state of liborvelusbsim.so.
#include "sim/usb/FakeLibraryMonitor.h"

#include <map>
#include <mutex>
#include <set>
#include <string>
#include <utility>

namespace OrvelSim {
namespace {

// Holds one process-wide record through which fake library entry points and tests talk to each
// other. The fakes report misuse, count calls and ask whether to throw or fail; the tests set
// those answers and read the reports. Each method locks the one mutex for its whole body, so calls
// may come from different threads. The record lasts between tests until Reset clears it.
struct MonitorState {
    std::mutex mutex;
    std::vector<std::string> misuses;
    std::map<std::string, uint32_t, std::less<>> callCounts;
    std::set<std::string, std::less<>> throwing;
    struct Failure {
        int code = 0;
        uint32_t calls = 0;
    };
    std::map<std::string, Failure, std::less<>> failing;
    uint32_t cyUserVersion = FakeLibraryMonitor::kDefaultCyUserDriverVersion;
};

MonitorState& Monitor() {
    // Constructed at the first call from any thread; each method reaches the mutex and the data
    // through this one object.
    static MonitorState state;
    return state;
}

}  // namespace

void FakeLibraryMonitor::ReportMisuse(std::string text) {
    std::lock_guard lock(Monitor().mutex);
    Monitor().misuses.push_back(std::move(text));
}

std::vector<std::string> FakeLibraryMonitor::Misuses() {
    std::lock_guard lock(Monitor().mutex);
    // The copy is made before the lock is released, so the caller's list is unaffected by later
    // reports.
    return Monitor().misuses;
}

void FakeLibraryMonitor::CountCall(std::string_view entryPoint) {
    std::lock_guard lock(Monitor().mutex);
    const auto found = Monitor().callCounts.find(entryPoint);
    if (found == Monitor().callCounts.end()) {
        // The map's std::less<> lets find compare a string_view directly; a std::string is built
        // just for the first call of an entry point.
        Monitor().callCounts.emplace(std::string(entryPoint), 1);
        return;
    }
    ++found->second;
}

uint32_t FakeLibraryMonitor::CallCount(std::string_view entryPoint) {
    std::lock_guard lock(Monitor().mutex);
    const auto found = Monitor().callCounts.find(entryPoint);
    return found == Monitor().callCounts.end() ? 0 : found->second;
}

void FakeLibraryMonitor::SetThrowing(std::string entryPoint, bool throws) {
    std::lock_guard lock(Monitor().mutex);
    if (throws) {
        Monitor().throwing.insert(std::move(entryPoint));
    } else {
        Monitor().throwing.erase(entryPoint);
    }
}

bool FakeLibraryMonitor::IsThrowing(std::string_view entryPoint) {
    std::lock_guard lock(Monitor().mutex);
    return Monitor().throwing.contains(entryPoint);
}

void FakeLibraryMonitor::SetFailing(std::string entryPoint, int code, uint32_t calls) {
    std::lock_guard lock(Monitor().mutex);
    if (calls == 0) {
        Monitor().failing.erase(entryPoint);
    } else {
        // Replaces what an earlier call left: a new count of 3 over a remaining 1 gives 3, not 4.
        Monitor().failing[std::move(entryPoint)] = {code, calls};
    }
}

std::optional<int> FakeLibraryMonitor::TakeFailure(std::string_view entryPoint) {
    std::lock_guard lock(Monitor().mutex);
    const auto found = Monitor().failing.find(entryPoint);
    if (found == Monitor().failing.end()) {
        return std::nullopt;
    }
    // Copied out first, because the erase below invalidates found.
    const int code = found->second.code;
    // With calls set to 2, the first call leaves 1 and the second reaches 0 and removes the entry,
    // so the third gets nullopt. The kEveryCall test comes first, so that count is never
    // decremented.
    if (found->second.calls != kEveryCall && --found->second.calls == 0) {
        Monitor().failing.erase(found);
    }
    return code;
}

void FakeLibraryMonitor::SetCyUserDriverVersion(uint32_t versionWord) {
    std::lock_guard lock(Monitor().mutex);
    Monitor().cyUserVersion = versionWord;
}

uint32_t FakeLibraryMonitor::CyUserDriverVersion() {
    std::lock_guard lock(Monitor().mutex);
    return Monitor().cyUserVersion;
}

void FakeLibraryMonitor::Reset() {
    // One lock spans all the clearing, so no other thread sees a half-reset record.
    std::lock_guard lock(Monitor().mutex);
    Monitor().misuses.clear();
    Monitor().callCounts.clear();
    Monitor().throwing.clear();
    Monitor().failing.clear();
    Monitor().cyUserVersion = kDefaultCyUserDriverVersion;
}

}  // namespace OrvelSim
