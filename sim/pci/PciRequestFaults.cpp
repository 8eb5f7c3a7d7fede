// Injected faults of the driver requests.
#include "sim/pci/PciRequestFaults.h"

namespace OrvelSim {

// Keeps what tests inject per request code (a fault, replaced answer words, a hold) behind one
// mutex, for the card to ask about while it serves a request. A hold is a wait on a condition
// variable that ends once the code has left the held set. ReleaseHolds and Clear therefore empty
// the set before they notify.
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

void PciRequestFaults::SetAnswerWord(uint32_t code, uint32_t word, uint32_t value) {
    std::lock_guard lock(mMutex);
    mAnswerWords[code][word] = value;
}

std::map<uint32_t, uint32_t> PciRequestFaults::AnswerWords(uint32_t code) const {
    std::lock_guard lock(mMutex);
    const auto found = mAnswerWords.find(code);
    return found == mAnswerWords.end() ? std::map<uint32_t, uint32_t>{} : found->second;
}

void PciRequestFaults::Hold(uint32_t code) {
    std::lock_guard lock(mMutex);
    mHeld.insert(code);
}

void PciRequestFaults::ReleaseHolds() {
    {
        std::lock_guard lock(mMutex);
        mHeld.clear();
    }
    // Notified once the scope has freed the mutex, so that a woken request can take it at once.
    mHoldsChanged.notify_all();
}

uint32_t PciRequestFaults::HeldRequests() const {
    std::lock_guard lock(mMutex);
    return mHeldRequests;
}

// Held without a time-out: the test that holds a request lets it go.
void PciRequestFaults::WaitWhileHeld(uint32_t code) {
    std::unique_lock lock(mMutex);
    if (!mHeld.contains(code)) {
        return;
    }
    ++mHeldRequests;
    // The wait gives up the mutex while it sleeps, so HeldRequests can report this request and
    // ReleaseHolds can let it go.
    mHoldsChanged.wait(lock, [&] { return !mHeld.contains(code); });
    --mHeldRequests;
}

void PciRequestFaults::Clear() {
    {
        std::lock_guard lock(mMutex);
        mFaults.clear();
        mAnswerWords.clear();
        mHeld.clear();
    }
    mHoldsChanged.notify_all();
}

}  // namespace OrvelSim
