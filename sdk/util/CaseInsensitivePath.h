// File look-up with the rules of a Windows file system, for configuration files named in INI
// files and pattern lists: backslashes separate folders and letter case does not matter.
#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

namespace OrvelPlatform {

// The regular file that `path` names, found as Windows would find it: "\" and "/" both separate
// components, and a component that does not exist with exactly its own spelling matches the
// directory entry whose name equals it ignoring ASCII case (the first such entry in byte order
// when several do). A relative path is taken from the working directory. Returns the path as
// spelled on disk, or nothing when no regular file matches (directories never match).
std::optional<std::filesystem::path> FindFileIgnoringCase(std::string_view path);

}  // namespace OrvelPlatform
