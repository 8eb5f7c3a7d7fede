// Folders of the source tree that tests read shipped files from (simulation descriptions, the
// resources of the embedded archive). The build names the tree's root; __FILE__ would not do, as
// the compiler cache may hand the compiler relative paths.
#pragma once

#include <filesystem>

namespace OrvelTest {

inline std::filesystem::path SourceTree() {
    return ORVEL_SOURCE_DIR;
}

inline std::filesystem::path ShippedSystems() {
    return SourceTree() / "sim" / "systems";
}

inline std::filesystem::path ResourcesFolder() {
    return SourceTree() / "resources";
}

// Small inputs kept in the repository that once showed a fault (damaged spool folders and the
// like), read by the tests that pin the mends.
inline std::filesystem::path TestData() {
    return SourceTree() / "tests" / "data";
}

}  // namespace OrvelTest
