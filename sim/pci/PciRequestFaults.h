// Faults of a simulated card's driver requests, injected per request code by tests: a request the
// device fails, one that never completes (the host counts it as failed), one the driver does not
// know, or a status answer whose result word is replaced.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>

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

    // Status answers of `code` carry `result` as word 0 (the driver's own result code).
    void SetAnswerResult(uint32_t code, uint32_t result);
    std::optional<uint32_t> AnswerResult(uint32_t code) const;

    void Clear();

private:
    mutable std::mutex mMutex;
    std::map<uint32_t, PciRequestFault> mFaults;
    std::map<uint32_t, uint32_t> mAnswerResults;
};

}  // namespace OrvelSim
