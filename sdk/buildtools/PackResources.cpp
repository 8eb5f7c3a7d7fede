// Build-time packer of resources/: writes the configuration archive as a ZIP file and as a C++
// source that holds the same bytes as an array, which the SDK links in as its "ConfigFiles"
// resource.
//   orvel_archive_packer <archive.zip> <archive.cpp> <member file>...
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "buildtools/ZipWriter.h"

namespace {

constexpr std::size_t kBytesPerLine = 16;

std::optional<std::vector<std::uint8_t>> ReadWholeFile(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        return std::nullopt;
    }
    std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(file),
                                    std::istreambuf_iterator<char>()};
    if (file.bad()) {
        return std::nullopt;
    }
    return bytes;
}

bool WriteWholeFile(const std::filesystem::path& path, std::span<const std::uint8_t> bytes) {
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
    file.close();
    return !file.fail();
}

bool WriteByteArraySource(const std::filesystem::path& path,
                          std::span<const std::uint8_t> archive) {
    std::ofstream source(path, std::ios::trunc);
    source << "// Generated at build time from resources/ by orvel_archive_packer; do not edit.\n"
              "// The configuration archive: a ZIP of deflated members.\n"
              "#include <cstdint>\n"
              "#include <span>\n\n"
              "namespace OrvelPlatform::Generated {\n"
              "namespace {\n"
              "constexpr std::uint8_t kConfigFilesArchive[] = {";
    static constexpr char kHexDigits[] = "0123456789abcdef";
    for (std::size_t i = 0; i < archive.size(); ++i) {
        source << (i % kBytesPerLine == 0 ? "\n    " : " ") << "0x" << kHexDigits[archive[i] >> 4]
               << kHexDigits[archive[i] & 0x0F] << ',';
    }
    source << "\n};\n"
              "}  // namespace\n\n"
              "std::span<const std::uint8_t> ConfigFilesArchive() { return kConfigFilesArchive; }\n"
              "}  // namespace OrvelPlatform::Generated\n";
    source.close();
    return !source.fail();
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::cerr << "usage: orvel_archive_packer <archive.zip> <archive.cpp> <member file>...\n";
        return 2;
    }
    const std::vector<std::string> arguments(argv + 1, argv + argc);
    ZipWriter writer;
    for (auto member = arguments.begin() + 2; member != arguments.end(); ++member) {
        const std::filesystem::path path(*member);
        if (!std::filesystem::is_regular_file(path)) {
            std::cerr << "orvel_archive_packer: not a file: " << path << '\n';
            return 1;
        }
        const auto content = ReadWholeFile(path);
        if (!content) {
            std::cerr << "orvel_archive_packer: cannot read " << path << '\n';
            return 1;
        }
        std::string error;
        if (!writer.Add(path.filename().string(), *content, error)) {
            std::cerr << "orvel_archive_packer: " << error << '\n';
            return 1;
        }
    }
    const std::vector<std::uint8_t> archive = writer.Finish();
    if (!WriteWholeFile(arguments[0], archive)) {
        std::cerr << "orvel_archive_packer: cannot write " << arguments[0] << '\n';
        return 1;
    }
    if (!WriteByteArraySource(arguments[1], archive)) {
        std::cerr << "orvel_archive_packer: cannot write " << arguments[1] << '\n';
        return 1;
    }
    return 0;
}
