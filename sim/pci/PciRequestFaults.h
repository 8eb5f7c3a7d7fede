// Faults of a simulated card's driver requests, injected per request code by tests: a request the
// device fails, one that never completes (the host counts it as failed), one the driver does not
// know, an answer with a word replaced (a status answer's result code, a value out of range), or
// a request the driver keeps its caller in until the test lets it go.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <set>

namespace OrvelSim {

enum class PciRequestFault : uint8_t {
    None,
    Fails,     // the device fails the request
    NoAnswer,  // the request stays pending
    Unknown,   // the driver rejects the code as unknown
};

class PciRequestFaults {
public:
    void Set(uint32_t code, PciRequestFault fault);
    PciRequestFault FaultOf(uint32_t code) const;

    // Answers of `code` carry `value` as word `word` (0 of a status answer: its result code; 1:
    // its value).
    void SetAnswerWord(uint32_t code, uint32_t word, uint32_t value);
    std::map<uint32_t, uint32_t> AnswerWords(uint32_t code) const;

    // Requests of `code` are kept waiting, before the card takes them, until ReleaseHolds: a
    // driver that keeps its caller inside a request. The card's other requests go on meanwhile.
    void Hold(uint32_t code);
    // Lets every held request go on, and holds none from now on.
    void ReleaseHolds();
    // How many requests wait in a hold now.
    uint32_t HeldRequests() const;
    // The card's side: returns once requests of `code` are not held.
    void WaitWhileHeld(uint32_t code);

    // Every fault off, held requests let go.
    void Clear();

private:
    mutable std::mutex mMutex;
    std::condition_variable mHoldsChanged;
    std::map<uint32_t, PciRequestFault> mFaults;
    std::map<uint32_t, std::map<uint32_t, uint32_t>> mAnswerWords;
    std::set<uint32_t> mHeld;
    uint32_t mHeldRequests = 0;
};

}  // namespace OrvelSim
