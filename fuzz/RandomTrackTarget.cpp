// The random-track check the head controller runs at PrepareAcquisition, over a master file of
// one random-track block whose sub-blocks' lengths the input gives: byte 0's bit 0 asks for the
// sensor's full height, bit 1 for frame transfer; six bytes of sub-block lengths (PRE, READROWS,
// DUMPROWS, RTPART2R, RNDTRKS, BLOCK2, each modulo 40); four bytes of sensor height (modulo
// 65536, as no sensor is taller); then each
// track's first and last rows, four bytes each (little-endian, signed), as a caller may set them.
#include <cstddef>
#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include "ScratchFolder.h"
#include "pattern/RandomTrackCheck.h"
#include "settings/AcqData.h"

namespace {

int32_t Int32At(const uint8_t* bytes) {
    return static_cast<int32_t>(uint32_t{bytes[0]} | (uint32_t{bytes[1]} << 8) |
                                (uint32_t{bytes[2]} << 16) | (uint32_t{bytes[3]} << 24));
}

std::string SubBlock(const char* name, int lines) {
    std::string text = "<" + std::string(name) + ">\n";
    for (int line = 0; line < lines; ++line) {
        text += "HS\t1\t0\t0\t0\t0\n";
    }
    return text + "<\\" + name + ">\n";
}

std::string Master(const uint8_t* lengths) {
    const auto length = [&](int k) { return lengths[k] % 40; };
    return "<SIHCIN><random tracks>\n<LB1>\n" + SubBlock("PRE", length(0)) +
           SubBlock("READROWS", length(1)) + SubBlock("READROWSA", length(1)) +
           SubBlock("DUMPROWS", length(2)) + "<\\LB1>\n<LB2>\n" + SubBlock("RTPART2R", length(3)) +
           SubBlock("RTPART2RA", length(3)) + "<\\LB2>\n<LB3>\n" + SubBlock("RNDTRKS", length(4)) +
           SubBlock("RNDTRKSA", length(4)) + "<\\LB3>\n<LB4>\n" + SubBlock("BLOCK2", length(5)) +
           SubBlock("BLOCK2A", length(5)) + "<\\LB4>\n<\\SIHCIN>\n";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    constexpr size_t kHeader = 1 + 6 + 4;
    if (size < kHeader) {
        return 0;
    }
    static const std::string ini = [] {
        const std::string path = (OrvelFuzz::ScratchFolder::Path() / "detector.ini").string();
        std::ofstream(path) << "[System]\nTryDir=1\n";
        return path;
    }();
    static const std::string master = (OrvelFuzz::ScratchFolder::Path() / "master.txt").string();
    std::ofstream(master, std::ios::trunc) << Master(data + 1);
    TAcqData settings;
    settings.SetIniFileName(ini.c_str());
    settings.mMasterPatternFile = master;
    settings.no_vertical_pixels = static_cast<int32_t>(static_cast<uint32_t>(Int32At(data + 7)) % 65536);
    std::vector<TTrackRows> tracks;
    for (size_t at = kHeader; at + 8 <= size; at += 8) {
        tracks.push_back({Int32At(data + at), Int32At(data + at + 4)});
    }
    const TRandomTrackCheck check(settings, nullptr, tracks, (data[0] & 1) != 0, "SIHCIN",
                                  (data[0] & 2) != 0);
    (void)check.GetStatus();
    return 0;
}
