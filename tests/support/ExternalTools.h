// Outside programs a test may check its files with: whether one is installed, running a command
// for its output, and whether /usr/bin/python3 has Pillow.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>

namespace OrvelTest {

inline bool HaveProgram(const std::string& name) {
    return std::system(("command -v " + name + " >/dev/null 2>&1").c_str()) == 0;
}

// The output of `command` (stdout and stderr) and its exit status.
inline std::pair<int, std::string> Run(const std::string& command) {
    std::string output;
    FILE* pipe = popen((command + " 2>&1").c_str(), "r");
    if (pipe == nullptr) {
        return {-1, output};
    }
    char buffer[4096];
    std::size_t read = 0;
    while ((read = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) {
        output.append(buffer, read);
    }
    return {pclose(pipe), output};
}

inline bool HavePillow() {
    return Run("/usr/bin/python3 -c 'import PIL'").first == 0;
}

}  // namespace OrvelTest
