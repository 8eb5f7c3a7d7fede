// A head's readout pattern files: the input is one file, loaded as a channel pattern file and as
// the master pattern file of a generator slot and read as the master file the capability record
// and the random-track check search. A detector.ini beside it lets the reads come from disk.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "ScratchFolder.h"
#include "pattern/PatternFile.h"
#include "pattern/PatternGenerator.h"

namespace {

// The detector.ini that lets configuration files come from disk.
std::string WriteDetectorIni() {
    const std::filesystem::path path = OrvelFuzz::ScratchFolder::Path() / "detector.ini";
    const std::string_view text = "[System]\r\nTryDir=1\r\n";
    OrvelFuzz::WriteFile(path, reinterpret_cast<const uint8_t*>(text.data()), text.size());
    return path.string();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::string ini = WriteDetectorIni();
    static const std::string path = (OrvelFuzz::ScratchFolder::Path() / "pattern.txt").string();
    OrvelFuzz::WriteFile(path, data, size);

    TPatternGenerator generator;
    generator.Allocate(0);
    generator.LoadChannelPatterns(0, path.c_str(), ini.c_str());
    generator.LoadMasterFile(path.c_str(), ini.c_str());
    const std::string block =
        generator.GetMasterCount() > 0 ? std::string(generator.GetMasterName(0)) : "SIHSIN";

    TPatternFile file(path.c_str(), ini.c_str(), nullptr, true);
    int32_t fileVersion = 0;
    int32_t structureVersion = 0;
    int32_t version = 0;
    file.GetVersions(fileVersion, structureVersion, version);
    std::string sensor;
    file.GetCCD(sensor);
    file.HasPattern(block);
    for (const int32_t level : {1, 2}) {
        for (const std::string_view subBlock : {"EXPOSE", "SHUTTER"}) {
            int32_t lines = 0;
            file.FindSubBlock(block, level, subBlock, lines);
            file.CountSubBlockLines(block, level, subBlock, lines);
        }
    }
    return 0;
}
