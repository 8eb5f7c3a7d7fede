// How the SDK's machine-wide object names (the initialisation semaphore, the registry block) become
// POSIX shared-memory names. The one place for the rule, so every named object carries the
// ORVEL_IPC_PREFIX that keeps separate runs (tests in parallel) from meeting.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace OrvelPlatform {

// Longest SDK object name, after formatting, that the named objects accept (a 256-byte buffer).
inline constexpr std::size_t kMaxSdkObjectNameLength = 255;

// True when a formatted SDK object name fits the name buffer.
constexpr bool FitsSdkObjectName(std::string_view formattedName) {
    return formattedName.size() <= kMaxSdkObjectNameLength;
}

// The prefix of this process's named objects: ORVEL_IPC_PREFIX, empty when unset.
std::string IpcPrefix();

// "/" + prefix + sdkName, where every "/" or "\" of prefix and name becomes "_" (a POSIX name
// has exactly one slash, the leading one).
std::string IpcName(std::string_view sdkName, std::string_view prefix);

// IpcName with this process's prefix.
std::string IpcName(std::string_view sdkName);

}  // namespace OrvelPlatform
