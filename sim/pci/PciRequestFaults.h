// Faults of a simulated card's driver requests, injected per request code by tests: a request the
// device fails, one that never completes (the host counts it as failed), one the driver does not
// know, or an answer with a word replaced (a status answer's result code, a value out of range).
#pragma once

#include <cstdint>
#include <map>
#include <mutex>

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

    void Clear();

private:
    mutable std::mutex mMutex;
    std::map<uint32_t, PciRequestFault> mFaults;
    std::map<uint32_t, std::map<uint32_t, uint32_t>> mAnswerWords;
};

}  // namespace OrvelSim
