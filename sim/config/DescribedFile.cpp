/*
 * Loads a whole file into a string in binary mode, turning each failure it detects into an
 * exception that quotes the path.
 */
#include "sim/config/DescribedFile.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <system_error>
#include <utility>

#include "util/SystemErrorText.h"

namespace OrvelSim {

std::string ReadDescribedFile(const std::filesystem::path& file) {
    const std::string name = "\"" + file.string() + "\"";
    std::error_code error;
    const std::filesystem::file_status status = std::filesystem::status(file, error);
    // Folders are caught first because opening one for reading can succeed on Linux.
    if (status.type() == std::filesystem::file_type::directory) {
        throw std::runtime_error(name + " is a folder, not a file");
    }
    std::ifstream stream(file, std::ios::binary);
    if (!stream) {
        // Saved at once, since building the message could change errno.
        const int reason = errno;
        throw std::runtime_error("cannot read " + name + ": " + SystemErrorText(reason));
    }
    // A read error sets the bad bit of the text it was copied into.
    std::ostringstream text;
    text << stream.rdbuf();
    // An empty file sets only the fail bit, so testing the bad bit lets it return an empty string.
    if (text.bad()) {
        throw std::runtime_error("cannot read " + name);
    }
    return std::move(text).str();
}

}  // namespace OrvelSim
