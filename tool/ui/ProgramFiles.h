// Where the utility finds the files shipped beside it (its help text, detector.ini): in the
// program's own folder first, where a program started from its icon finds them whatever the
// working folder, then in the working folder.
#pragma once

#include <filesystem>
#include <string_view>

// `name` in `programFolder` when a file of that name is there; else `name` alone, taken
// relative to the working folder whether or not it is there.
std::filesystem::path FindProgramFile(std::string_view name,
                                      const std::filesystem::path& programFolder);
// The same beside the running program. Needs the application object.
std::filesystem::path FindProgramFile(std::string_view name);
