// Writes the seeds of the targets whose inputs the SDK itself produces, with the SDK's own
// writers: spool indexes, coded spool images, the files of a compressed series, delay-generator
// scripts, the calibration utility's compressed files, additional-data EEPROMs and the head
// structures the simulator builds with the SDK's page encoders. Run by hand
// (build target orvel_fuzz_seed_writer) with the seeds folder (fuzz/seeds, whose source tree also
// gives the simulation descriptions); its output is kept in the tree.
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "acquisition/SingleSpooler.h"
#include "acquisition/SpoolBlockCodec.h"
#include "acquisition/SpoolCompressor.h"
#include "acquisition/SpoolIndex.h"
#include "ddg/HighlandT564CommandGenerator.h"
#include "settings/AcqData.h"
#include "sim/config/FaultSwitches.h"
#include "sim/config/SimulationDescriptionReader.h"
#include "sim/head/HeadStructureImageBuilder.h"
#include "sim/head/StoredFiles.h"
#include "sim/i2c/EepromMemory.h"
#include "ui/ZlibFileStream.h"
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

// The t564_commands target's input: settings scripts as the USB intensified head's generator
// writes them, the first one (with its initialisation block), and a commented stepped series.
void WriteT564Scripts(const fs::path& seeds) {
    TAcqData settings;
    settings.trigger_level = 1.0f;
    THighlandT564CommandGenerator generator(settings, nullptr);
    TDDGSettings& ddg = settings.mDDGSettings;
    ddg.GetGate().GetTimes() = TDDGChannelTiming{TDDGTime(2500000), TDDGTime(12345000)};
    ddg.GetOutputs().SetEnabled(1, 1);
    ddg.GetOutputs().GetItem(1) = TDDGChannelTiming{TDDGTime(1500000000000), TDDGTime(20000)};
    ddg.GetIOC().SetEnabled(1);
    ddg.GetIOC().SetNumberPulses(12345);
    ddg.GetIOC().SetPulsePeriod(2010000);
    std::ostringstream first;
    generator.WriteSettingsCommands(first);
    const std::string firstText = first.str();
    WriteBytes(seeds / "written-first-script", {firstText.begin(), firstText.end()});

    settings.mode = 3;
    settings.no_of_accumulations = 2;
    settings.number_in_series = 3;
    ddg.GetDelaySteps().SetMode(TDDGStepSequence::kModeConstant);
    ddg.GetDelaySteps().SetCoefficients(TDDGStepSequence::kModeConstant, 1000.0, 0.0);
    generator.SetCommentsEnabled(true);
    std::ostringstream stepped;
    generator.WriteSettingsCommands(stepped);
    const std::string steppedText = stepped.str();
    WriteBytes(seeds / "written-stepped-series", {steppedText.begin(), steppedText.end()});
}

// The zlib_log target's input: files the calibration utility's own writer leaves, finished and
// flushed but still open (a log being written).
void WriteZlibFiles(const fs::path& scratch, const fs::path& seeds) {
    fs::remove_all(scratch);
    fs::create_directories(scratch);
    const std::string log = "13/12/2026 10:00:01 EM gain 300 measured 287.5\r\n";
    {
        TZlibFileWriter writer(scratch / "finished");
        writer.Write(log);
        writer.Write(log);
    }
    TZlibFileWriter open(scratch / "flushed");
    open.Write(log);
    open.Flush();
    WriteBytes(seeds / "written-finished", ReadBytes(scratch / "finished"));
    WriteBytes(seeds / "written-flushed-unfinished", ReadBytes(scratch / "flushed"));
}

// The additional_data target's input: an additional-data EEPROM as the simulated head stores its
// files in it (the SDK's own container and packing), cut after its last written byte.
void WriteAdditionalData(const fs::path& seed, const std::vector<OrvelSim::StoredFile>& files) {
    const OrvelSim::FaultSwitches faults;
    OrvelSim::EepromMemory memory(8192, faults);
    OrvelSim::WriteStoredFiles(memory, files);
    std::vector<uint8_t> bytes = memory.Contents();
    while (!bytes.empty() && bytes.back() == OrvelSim::EepromMemory::kBlank) {
        bytes.pop_back();
    }
    WriteBytes(seed, bytes);
}

// The head_structure target's input: the medium (0 USB, 1 device-80 pages, 2 device 81), the
// product id (255: none) and the structure image the simulator builds with the SDK's page
// encoders, for each camera of a shipped simulation description; trailing zero bytes cut.
void WriteHeadStructures(const fs::path& systems, const fs::path& seeds) {
    for (const char* name : {"default.ini", "usb-emccd.ini", "pci-srn285.ini", "usb-vexa-ultra.ini",
                             "usb-tirel.ini", "pci-795.ini"}) {
        const OrvelSim::SimulationDescription description =
            OrvelSim::SimulationDescriptionReader::ReadFile(systems / name);
        for (size_t k = 0; k < description.cameras.size(); ++k) {
            const OrvelSim::CameraDescription& camera = description.cameras[k];
            uint8_t medium = 0;
            switch (camera.eepromMedium) {
                case OrvelSim::EepromMedium::Device80Pages:
                    medium = 1;
                    break;
                case OrvelSim::EepromMedium::Device81Wide:
                    medium = 2;
                    break;
                case OrvelSim::EepromMedium::Usb81:
                case OrvelSim::EepromMedium::Usb82:
                    break;
                case OrvelSim::EepromMedium::IntensifierPages:
                    continue;
            }
            std::vector<uint8_t> bytes{medium, static_cast<uint8_t>(camera.productId)};
            const std::vector<uint8_t> image =
                OrvelSim::HeadStructureImageBuilder::BuildImage(camera);
            bytes.insert(bytes.end(), image.begin(), image.end());
            while (bytes.size() > 2 && bytes.back() == 0) {
                bytes.pop_back();
            }
            const std::string stem = fs::path(name).stem().string();
            WriteBytes(seeds / ("built-" + stem + "-" + std::to_string(k + 1)), bytes);
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <seeds folder>\n", argv[0]);
        return 2;
    }
    const fs::path seeds = fs::canonical(argv[1]);
    const fs::path scratch = fs::temp_directory_path() / "orvel-fuzz-seeds";
    for (const char* target : {"spool_index", "spool_codec", "compressed_spool", "raw_inflate",
                               "t564_commands", "zlib_log", "additional_data", "head_structure"}) {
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
    WriteT564Scripts(seeds / "t564_commands");
    WriteZlibFiles(scratch, seeds / "zlib_log");
    const std::string pattern = "; a stored pattern\r\nLINE 1 2 3\r\nLINE 4 5 6\r\n";
    WriteAdditionalData(seeds / "additional_data" / "written-empty", {});
    WriteAdditionalData(seeds / "additional_data" / "written-two-files",
                        {{"patc97_1b.txt", {pattern.begin(), pattern.end()}},
                         {"mstr.mst", std::vector<uint8_t>(600, 'A')}});
    WriteHeadStructures(seeds.parent_path().parent_path() / "sim" / "systems",
                        seeds / "head_structure");
    fs::remove_all(scratch);
    return 0;
}
