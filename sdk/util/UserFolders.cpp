// The XDG base-directory variables and their defaults below the home folder.
#include "util/UserFolders.h"

#include <array>
#include <cstdlib>

namespace OrvelUtility {
namespace {

// Pairs a folder kind with the variable that overrides it and its default, which must stay
// relative: a leading slash would make the path join drop the home folder.
struct BaseFolder {
    UserFolder folder;
    const char* variable;
    const char* belowHome;
};

constexpr std::array<BaseFolder, 3> kBaseFolders = {{
    {UserFolder::kConfig, "XDG_CONFIG_HOME", ".config"},
    {UserFolder::kData, "XDG_DATA_HOME", ".local/share"},
    {UserFolder::kState, "XDG_STATE_HOME", ".local/state"},
}};

const BaseFolder& BaseFolderOf(UserFolder folder) {
    for (const BaseFolder& base : kBaseFolders) {
        if (base.folder == folder) {
            return base;
        }
    }
    // A value without a row falls back to the first one, kConfig.
    return kBaseFolders.front();
}

}  // namespace

std::filesystem::path UserFolderPath(UserFolder folder) {
    const BaseFolder& base = BaseFolderOf(folder);
    const char* const chosen = std::getenv(base.variable);
    // An unset, empty or relative value is ignored, as the XDG specification asks for absolute
    // paths.
    if (chosen != nullptr && chosen[0] == '/') {
        return chosen;
    }
    const char* const home = std::getenv("HOME");
    if (home != nullptr && home[0] != '\0') {
        // With HOME=/home/u, kData gives /home/u/.local/share.
        return std::filesystem::path(home) / base.belowHome;
    }
    // Callers must expect an empty path when neither variable is usable.
    return {};
}

}  // namespace OrvelUtility
