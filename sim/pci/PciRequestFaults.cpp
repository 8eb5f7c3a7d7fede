// Injected faults of the driver requests.
#include "sim/pci/PciRequestFaults.h"

namespace OrvelSim {

void PciRequestFaults::Set(uint32_t code, PciRequestFault fault) {
    std::lock_guard lock(mMutex);
    if (fault == PciRequestFault::None) {
        mFaults.erase(code);
        return;
    }
    mFaults[code] = fault;
}

PciRequestFault PciRequestFaults::FaultOf(uint32_t code) const {
    std::lock_guard lock(mMutex);
    const auto found = mFaults.find(code);
    return found == mFaults.end() ? PciRequestFault::None : found->second;
}

void PciRequestFaults::SetAnswerResult(uint32_t code, uint32_t result) {
    std::lock_guard lock(mMutex);
    mAnswerResults[code] = result;
}

std::optional<uint32_t> PciRequestFaults::AnswerResult(uint32_t code) const {
    std::lock_guard lock(mMutex);
    const auto found = mAnswerResults.find(code);
    if (found == mAnswerResults.end()) {
        return std::nullopt;
    }
    return found->second;
}

void PciRequestFaults::Clear() {
    std::lock_guard lock(mMutex);
    mFaults.clear();
    mAnswerResults.clear();
}

}  // namespace OrvelSim
