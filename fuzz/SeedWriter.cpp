// Writes the seeds of the targets whose inputs the SDK itself produces, with the SDK's own
// writers: spool indexes, coded spool images and the files of a compressed series. Run by hand
// (build target orvel_fuzz_seed_writer) with the seeds folder; its output is kept in the tree.
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "acquisition/SingleSpooler.h"
#include "acquisition/SpoolBlockCodec.h"
#include "acquisition/SpoolCompressor.h"
#include "acquisition/SpoolIndex.h"
#include "util/RawDeflate.h"

namespace fs = std::filesystem;

namespace {

std::vector<uint8_t> ReadBytes(const fs::path& path) {
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

void WriteBytes(const fs::path& path, const std::vector<uint8_t>& bytes) {
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
}

// An index of `images` images of `bytes` bytes each from `first` on, as the spooler writes it
// (data files of 800 bytes, the spool_index target's).
void WriteIndex(const fs::path& scratch, const fs::path& seed, int32_t first, int32_t images,
                uint32_t bytes, bool close) {
    fs::remove_all(scratch);
    fs::create_directories(scratch);
    {
        TSpoolIndex index(scratch.c_str(), 800);
        for (int32_t image = first; image < first + images; ++image) {
            index.AppendImage(image, bytes);
        }
        if (close) {
            index.Close();
        }
    }
    WriteBytes(seed, ReadBytes(scratch / "Header.dat"));
}

template <typename T>
std::vector<T> Image(uint32_t pixels, uint32_t seed) {
    std::vector<T> image(pixels);
    for (uint32_t k = 0; k < pixels; ++k) {
        image[k] = static_cast<T>(seed * 977u + k * k * 31u);
    }
    return image;
}

// The spool_codec target's input: the pixel count in two bytes, then the coded image.
template <typename T>
void WriteCoded(const fs::path& seed, uint32_t pixels, bool difference) {
    TSpoolBlockCodec<T> codec(pixels);
    const std::vector<T> image = Image<T>(pixels, 3);
    const std::vector<T> predecessor(pixels, static_cast<T>(0x8001));
    std::vector<uint8_t> bytes(2 + codec.GetMaxCompressedSize());
    bytes[0] = static_cast<uint8_t>(pixels);
    bytes[1] = static_cast<uint8_t>(pixels >> 8);
    const uint32_t size = codec.Encode(image.data(), pixels, bytes.data() + 2,
                                       static_cast<uint32_t>(bytes.size() - 2),
                                       difference ? predecessor.data() : nullptr);
    bytes.resize(2 + size);
    WriteBytes(seed, bytes);
}

// The compressed_spool target's input: which image file to replace, then its new bytes; here
// the file the compressor itself wrote for that image (a key image and a difference image).
void WriteCompressedFiles(const fs::path& scratch, const fs::path& seeds) {
    fs::remove_all(scratch);
    fs::create_directories(scratch);
    const std::string stem = (scratch / "c").string();
    TSingleSpooler<uint8_t, uint8_t> files(stem.c_str(), false);
    TSpoolCompressor<uint16_t> compressor(&files, 130, 2);
    for (uint32_t image = 0; image < 10; ++image) {
        const std::vector<uint16_t> pixels = Image<uint16_t>(130, image);
        compressor.WriteImage(image, pixels.data(), 130);
    }
    for (const uint32_t image : {0u, 1u, 9u}) {
        std::vector<uint8_t> bytes{static_cast<uint8_t>(image)};
        const std::vector<uint8_t> file = ReadBytes(files.FileName(image));
        bytes.insert(bytes.end(), file.begin(), file.end());
        WriteBytes(seeds / ("written-image-" + std::to_string(image)), bytes);
    }
}

// The raw_inflate target's input: the size the stream yields, then the stream as the SDK's own
// deflate writes it.
void WriteDeflated(const fs::path& seed, const std::vector<uint8_t>& content) {
    const auto stream = OrvelUtility::RawDeflate(content, 4);
    std::vector<uint8_t> bytes = stream.value_or(std::vector<uint8_t>(4));
    const auto size = static_cast<uint32_t>(content.size());
    for (int k = 0; k < 4; ++k) {
        bytes[k] = static_cast<uint8_t>(size >> (8 * k));
    }
    WriteBytes(seed, bytes);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <seeds folder>\n", argv[0]);
        return 2;
    }
    const fs::path seeds = argv[1];
    const fs::path scratch = fs::temp_directory_path() / "orvel-fuzz-seeds";
    for (const char* target : {"spool_index", "spool_codec", "compressed_spool", "raw_inflate"}) {
        fs::create_directories(seeds / target);
    }
    WriteIndex(scratch, seeds / "spool_index" / "written-series", 0, 6, 200, true);
    WriteIndex(scratch, seeds / "spool_index" / "written-unclosed", 0, 3, 200, false);
    WriteIndex(scratch, seeds / "spool_index" / "written-first-image-not-0", 1, 3, 16, true);
    WriteIndex(scratch, seeds / "spool_index" / "written-odd-byte-count", 0, 2, 201, true);
    WriteCoded<uint16_t>(seeds / "spool_codec" / "written-key-16", 130, false);
    WriteCoded<uint16_t>(seeds / "spool_codec" / "written-difference-16", 130, true);
    WriteCoded<uint32_t>(seeds / "spool_codec" / "written-key-32", 70, false);
    WriteCoded<uint32_t>(seeds / "spool_codec" / "written-difference-32", 3, true);
    WriteCompressedFiles(scratch, seeds / "compressed_spool");
    const std::string text = "[System]\r\nHead=DV887\r\n[Operation]\r\nOperation=4\r\n";
    WriteDeflated(seeds / "raw_inflate" / "written-text", {text.begin(), text.end()});
    WriteDeflated(seeds / "raw_inflate" / "written-zeros", std::vector<uint8_t>(3000, 0));
    fs::remove_all(scratch);
    return 0;
}
