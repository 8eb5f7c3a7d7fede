// The two downloads a PCI head gets before anything else: the head program (a big-endian COFF
// file; its text and data sections through mailbox commands 1 and 6) and the FPGA image (one
// opaque block through command 26). Both files come from disk or the configuration archive.
#include <limits>
#include <vector>

#include "device/Device.h"
#include "head/Micro.h"
#include "util/Clock.h"
#include "util/ConfigFile.h"

namespace {

constexpr uint32_t kProgramText = 1;
constexpr uint32_t kProgramData = 6;
constexpr uint32_t kFpgaImage = 26;
constexpr uint32_t kProgramNotLoaded = 20006;
constexpr uint32_t kFpgaRefused = 20052;
constexpr uint32_t kFpgaFileMissing = 20053;
// The FPGA of an EMCCD head needs this long after its configuration.
constexpr uint32_t kEMCCDFpgaSettleMs = 4000;
constexpr bool kCameraMemoryNotAllowed = false;

// The length of the stream's content; -1 when it cannot be told.
std::streamoff StreamLength(std::istream& stream) {
    stream.clear();
    stream.seekg(0, std::ios::end);
    const std::streamoff length = stream.tellg();
    stream.seekg(0, std::ios::beg);
    return stream ? length : -1;
}

bool LiesWithin(const TCoffSection& section, std::streamoff length) {
    return std::streamoff{section.rawDataOffset} + std::streamoff{section.size} <= length;
}

// The section's bytes; false when the stream does not deliver all of them.
bool ReadSection(std::istream& stream, const TCoffSection& section, std::vector<uint8_t>& bytes) {
    bytes.assign(section.size, 0);
    stream.clear();
    stream.seekg(section.rawDataOffset, std::ios::beg);
    stream.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(stream);
}

}  // namespace

// A section that reaches past the end of the file marks the file as broken: nothing is sent
// rather than a program with made-up bytes.
uint32_t Micro::LoadCodeFile(const char* path) {
    TConfigFile file(path, maIniPath.data());
    std::istream* const stream = file.Open(kCameraMemoryNotAllowed);
    if (stream == nullptr) {
        return kProgramNotLoaded;
    }
    ParseCodeFileHeaders(*stream);
    const TCoffSection& text = mCodeFile.Text();
    const TCoffSection& data = mCodeFile.Data();
    const std::streamoff length = StreamLength(*stream);
    if (length < 0 || !LiesWithin(text, length) || (data.size > 0 && !LiesWithin(data, length))) {
        return kProgramNotLoaded;
    }
    std::vector<uint8_t> bytes;
    if (!ReadSection(*stream, text, bytes)) {
        return kProgramNotLoaded;
    }
    uint32_t result = DownloadCodeText(bytes);
    if (result == kSuccess && data.size > 0) {
        if (!ReadSection(*stream, data, bytes)) {
            return kProgramNotLoaded;
        }
        result = DownloadCodeData(bytes);
    }
    return result;
}

uint32_t Micro::ParseCodeFileHeaders(std::istream& stream) {
    stream.clear();
    stream.seekg(0, std::ios::beg);
    mCodeFile.ReadHeaders(stream);
    return kSuccess;
}

// The mailbox sends each word byte-reversed, so it reaches the head with its value in the file.
uint32_t Micro::DownloadCodeText(std::span<uint8_t> text) {
    const TMailboxRecord command{kProgramText, static_cast<uint32_t>(text.size()),
                                 mCodeFile.Text().physicalAddress,
                                 mCodeFile.OptionalHeader().entryAddress};
    TMailboxRecord reply;
    return ExecuteMailboxCommand(command, reply, text);
}

uint32_t Micro::DownloadCodeData(std::span<uint8_t> data) {
    const TMailboxRecord command{kProgramData, static_cast<uint32_t>(data.size()),
                                 mCodeFile.Data().physicalAddress, 0};
    TMailboxRecord reply;
    return ExecuteMailboxCommand(command, reply, data);
}

// The image goes as whole words; the pad bytes that round it up are 0.
uint32_t Micro::LoadFlexFile(const char* path) {
    TConfigFile file(path, maIniPath.data());
    std::istream* const stream = file.Open(kCameraMemoryNotAllowed);
    if (stream == nullptr) {
        return kFpgaFileMissing;
    }
    const std::streamoff length = StreamLength(*stream);
    if (length < 0 || length > std::streamoff{std::numeric_limits<uint32_t>::max() - 3}) {
        return kFpgaFileMissing;
    }
    const auto fileSize = static_cast<uint32_t>(length);
    const uint32_t transferSize = (fileSize + 3) / 4 * 4;
    std::vector<uint8_t> buffer(transferSize, 0);
    stream->read(reinterpret_cast<char*>(buffer.data()), static_cast<std::streamsize>(fileSize));

    if (mp_device) {
        mp_device->PrepareFPGALoad();
    }
    const TMailboxRecord command{kFpgaImage, transferSize, 0, 0};
    TMailboxRecord reply;
    uint32_t result = ExecuteMailboxCommand(command, reply, buffer);
    if (result == kSuccess && reply.p1 != 0) {
        result = kFpgaRefused;
    }
    if (mbEMCCDHead && !mbDemoMode) {
        SleepMilliseconds(kEMCCDFpgaSettleMs);
    }
    if (mp_device) {
        mp_device->FinishFPGALoad();
    }
    return result;
}
