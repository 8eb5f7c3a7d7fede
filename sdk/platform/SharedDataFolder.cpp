// The SDK's debug-copy folder in the shared application-data folder, which is the user's data
// folder of the XDG base-directory rules.
#include "platform/SharedDataFolder.h"

#include "util/UserFolders.h"

namespace OrvelPlatform {

namespace {

constexpr const char* kSdkFolderName = "OrvelAurix";

}  // namespace

std::filesystem::path DebugCopyFolder() {
    const std::filesystem::path shared =
        OrvelUtility::UserFolderPath(OrvelUtility::UserFolder::kData);
    return shared.empty() ? shared : shared / kSdkFolderName;
}

}  // namespace OrvelPlatform
