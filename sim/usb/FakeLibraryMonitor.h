// What the fake USB libraries tell the tests and take from them: misuse of a library that a real
// library would answer with a crash (null, stale or busy handles), how often each entry point was
// called, entry points made to throw or to fail, and the Cypress driver's version word. Lives in
// liborvelusbsim.so beside the bus port.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace OrvelSim {

class FakeLibraryMonitor {
public:
    // Misuse seen by a fake library, one text per event ("usb_close: handle closed while a
    // transfer is running").
    static void ReportMisuse(std::string text);
    static std::vector<std::string> Misuses();

    // Entry-point call counts, by exact entry-point name.
    static void CountCall(std::string_view entryPoint);
    static uint32_t CallCount(std::string_view entryPoint);

    // An entry point named here throws std::runtime_error when it is called.
    static void SetThrowing(std::string entryPoint, bool throws);
    static bool IsThrowing(std::string_view entryPoint);

    // An entry point named here answers `code` for its next `calls` calls (kEveryCall: until set
    // again) without doing its work, as libusb-1.0's event handling answers a round that a signal
    // interrupted. The fakes ask TakeFailure at each call; 0 calls clears it.
    static constexpr uint32_t kEveryCall = UINT32_MAX;
    static void SetFailing(std::string entryPoint, int code, uint32_t calls);
    static std::optional<int> TakeFailure(std::string_view entryPoint);

    // The version word the fake Cypress driver reports (major in bits 24-31, minor in bits 16-23,
    // build in bits 0-15).
    static void SetCyUserDriverVersion(uint32_t versionWord);
    static uint32_t CyUserDriverVersion();

    // Forgets misuse, counts, throwing and failing entry points; the version word returns to its
    // default.
    static void Reset();

    static constexpr uint32_t kDefaultCyUserDriverVersion = 0x01060600;
};

}  // namespace OrvelSim
