// The shared application-data folder from the XDG base-directory variables.
#include "platform/SharedDataFolder.h"

#include <cstdlib>

namespace OrvelPlatform {

namespace {

constexpr const char* kSdkFolderName = "OrvelAurix";

}  // namespace

std::filesystem::path SharedDataFolder() {
    const char* const dataHome = std::getenv("XDG_DATA_HOME");
    if (dataHome != nullptr && dataHome[0] == '/') {
        return dataHome;
    }
    const char* const home = std::getenv("HOME");
    if (home != nullptr && home[0] != '\0') {
        return std::filesystem::path(home) / ".local" / "share";
    }
    return {};
}

std::filesystem::path DebugCopyFolder() {
    const std::filesystem::path shared = SharedDataFolder();
    return shared.empty() ? shared : shared / kSdkFolderName;
}

}  // namespace OrvelPlatform
