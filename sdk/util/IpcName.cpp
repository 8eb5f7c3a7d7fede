// The naming rule of the SDK's machine-wide objects.
#include "util/IpcName.h"

#include <cstdlib>

namespace OrvelPlatform {
namespace {

// Builds one POSIX object name from the environment's prefix and an SDK name, replacing the
// separators in both.
char PosixNameCharacter(char c) {
    return (c == '/' || c == '\\') ? '_' : c;
}

}  // namespace

std::string IpcPrefix() {
    const char* prefix = std::getenv("ORVEL_IPC_PREFIX");
    // A std::string cannot be made from a null pointer, so an unset variable becomes empty text.
    return prefix == nullptr ? std::string() : std::string(prefix);
}

std::string IpcName(std::string_view sdkName, std::string_view prefix) {
    std::string name;
    name.reserve(1 + prefix.size() + sdkName.size());
    name.push_back('/');
    // Nothing separates prefix and name: prefix "t/1" with name "a\b" gives "/t_1a_b".
    for (const char c : prefix) {
        name.push_back(PosixNameCharacter(c));
    }
    for (const char c : sdkName) {
        name.push_back(PosixNameCharacter(c));
    }
    return name;
}

std::string IpcName(std::string_view sdkName) {
    return IpcName(sdkName, IpcPrefix());
}

}  // namespace OrvelPlatform
