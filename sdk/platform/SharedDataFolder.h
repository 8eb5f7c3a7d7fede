// The SDK's own folder in the machine's shared application-data folder, where the readout pattern
// generator writes its debug copies.
#pragma once

#include <filesystem>

namespace OrvelPlatform {

// The user's data folder ($XDG_DATA_HOME, else $HOME/.local/share; see OrvelUtility::UserFolder)
// and "OrvelAurix" in it; empty when the data folder is unknown. Nothing here creates it: only
// code that writes a file there may.
std::filesystem::path DebugCopyFolder();

}  // namespace OrvelPlatform
