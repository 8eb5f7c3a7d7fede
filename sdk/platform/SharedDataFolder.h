// The machine's shared application-data folder and the SDK's own folder in it, where the
// readout pattern generator writes its debug copies.
#pragma once

#include <filesystem>

namespace OrvelPlatform {

// $XDG_DATA_HOME when it is an absolute path, else $HOME/.local/share; empty when neither is
// known.
std::filesystem::path SharedDataFolder();

// SharedDataFolder()/"OrvelAurix"; empty when the shared folder is unknown. Nothing here creates
// it: only code that writes a file there may.
std::filesystem::path DebugCopyFolder();

}  // namespace OrvelPlatform
