// The user's base folders by the XDG base-directory rules: where programs keep a user's settings,
// data and state on this platform.
#pragma once

#include <filesystem>

namespace OrvelUtility {

enum class UserFolder {
    kConfig,  // XDG_CONFIG_HOME, else ~/.config
    kData,    // XDG_DATA_HOME, else ~/.local/share
    kState,   // XDG_STATE_HOME, else ~/.local/state
};

// The folder's variable when it holds an absolute path; else (unset, empty or relative) its
// default below $HOME; empty when HOME is unset or empty too.
std::filesystem::path UserFolderPath(UserFolder folder);

}  // namespace OrvelUtility
