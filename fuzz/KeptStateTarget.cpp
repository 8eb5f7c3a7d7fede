// A simulated camera's kept memories through a kill: what earlier processes left (a good kept-state
// file or raw bytes in its place, good journal records and raw bytes after them), then a process
// whose writes are acknowledged and which is killed, then a new head of the same camera. The new
// head must hold every byte the killed one acknowledged; anything else aborts.
//
// Input: byte 0: bits 0-1 the count of memories less one (0-2), bit 2 a good file first, bit 3
// raw file bytes (in place of the file); per memory two bytes of size (little-endian, taken
// modulo 2048, plus 1); with bit 3, a two-byte length and the file's bytes; a count of good
// journal records (at most 8) and each record; a two-byte length and the bytes after them; then
// the killed process's writes until the end. A record or write: one byte memory, two bytes
// address, one byte count, the bytes.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "ScratchFolder.h"
#include "sim/config/FaultSwitches.h"
#include "sim/head/KeptHeadState.h"
#include "sim/head/KeptStateFile.h"
#include "sim/head/KeptStateJournal.h"
#include "sim/i2c/EepromMemory.h"

namespace {

using OrvelSim::EepromMemory;
using OrvelSim::KeptHeadState;
using OrvelSim::KeptStateFile;
using OrvelSim::KeptStateJournal;
using Bytes = std::vector<uint8_t>;

constexpr uint32_t kSerial = 9801;
constexpr const char* kIdentity = "fuzzed";

class Input {
public:
    explicit Input(std::span<const uint8_t> bytes) : mBytes(bytes) {}

    bool Empty() const { return mBytes.empty(); }
    uint8_t Byte() { return TakeByte(); }
    uint32_t Word() {
        const uint32_t low = TakeByte();
        return low | (uint32_t{TakeByte()} << 8);
    }
    Bytes Run(size_t count) {
        const std::span<const uint8_t> run = Take(count);
        return Bytes(run.begin(), run.end());
    }
    KeptStateJournal::Write Write(size_t memories) {
        KeptStateJournal::Write write;
        write.memory = TakeByte() % memories;
        write.address = Word();
        write.bytes = Run(TakeByte());
        return write;
    }

private:
    uint8_t TakeByte() {
        const std::span<const uint8_t> one = Take(1);
        return one.empty() ? 0 : one[0];
    }
    std::span<const uint8_t> Take(size_t count) {
        const std::span<const uint8_t> run = mBytes.first(std::min(count, mBytes.size()));
        mBytes = mBytes.subspan(run.size());
        return run;
    }

    std::span<const uint8_t> mBytes;
};

void Replace(const std::filesystem::path& path, const Bytes& bytes) {
    OrvelFuzz::WriteFile(path, bytes.data(), bytes.size());
}

Bytes Contents(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

class Camera {
public:
    Camera(const std::vector<size_t>& sizes, std::filesystem::path folder)
        : mFolder(std::move(folder)) {
        for (const size_t size : sizes) {
            mMemories.emplace_back("memory " + std::to_string(mMemories.size()),
                                   std::make_shared<EepromMemory>(size, mFaults));
        }
    }

    // A process's head: the memories start blank (their factory state), then what is kept.
    std::unique_ptr<KeptHeadState> Head() {
        for (const auto& [name, memory] : mMemories) {
            memory->Load(Bytes(memory->Size(), EepromMemory::kBlank), 0);
        }
        return std::make_unique<KeptHeadState>(kSerial, kIdentity, mMemories, mFolder, false);
    }
    uint64_t Fingerprint() const {
        std::vector<KeptStateFile::Memory> factory;
        for (const auto& [name, memory] : mMemories) {
            factory.push_back({name, Bytes(memory->Size(), EepromMemory::kBlank)});
        }
        return KeptStateFile::Fingerprint(kIdentity, factory);
    }
    EepromMemory& Memory(uint32_t index) { return *mMemories[index].second; }
    size_t Count() const { return mMemories.size(); }
    std::vector<Bytes> Memories() const {
        std::vector<Bytes> contents;
        for (const auto& [name, memory] : mMemories) {
            contents.push_back(memory->Contents());
        }
        return contents;
    }

private:
    const OrvelSim::FaultSwitches mFaults;
    const std::filesystem::path mFolder;
    std::vector<KeptHeadState::NamedMemory> mMemories;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Input input({data, size});
    const uint8_t flags = input.Byte();
    std::vector<size_t> sizes((flags & 3) % 3 + 1);
    for (size_t& memorySize : sizes) {
        memorySize = input.Word() % 2048 + 1;
    }
    const std::filesystem::path folder = OrvelFuzz::ScratchFolder::Path() / "kept";
    std::filesystem::remove_all(folder);
    Camera camera(sizes, folder);

    std::filesystem::path file;
    {
        const auto first = camera.Head();
        file = first->File();
        if ((flags & 4) != 0) {
            const uint8_t mark[] = {0x77};
            camera.Memory(0).WriteAt(1, mark);
        }
    }
    if ((flags & 8) != 0) {
        Replace(file, input.Run(input.Word()));
    }
    Bytes journal;
    const size_t records = input.Byte() % 9;
    for (size_t k = 0; k < records; ++k) {
        const Bytes record = KeptStateJournal::Encode(input.Write(camera.Count()), camera.Fingerprint());
        journal.insert(journal.end(), record.begin(), record.end());
    }
    const Bytes tail = input.Run(input.Word());
    journal.insert(journal.end(), tail.begin(), tail.end());
    Replace(KeptStateJournal::PathOf(file), journal);

    std::vector<Bytes> acknowledged;
    std::vector<std::pair<std::filesystem::path, Bytes>> disk;
    {
        const auto killed = camera.Head();
        while (!input.Empty()) {
            const KeptStateJournal::Write write = input.Write(camera.Count());
            camera.Memory(write.memory).WriteAt(write.address, write.bytes);
        }
        acknowledged = camera.Memories();
        for (const auto& entry : std::filesystem::directory_iterator(folder)) {
            disk.emplace_back(entry.path(), Contents(entry.path()));
        }
    }
    // What the kill left is the disk as it was after the last write, not as the head left it.
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    for (const auto& [path, bytes] : disk) {
        Replace(path, bytes);
    }
    const auto again = camera.Head();
    if (camera.Memories() != acknowledged) {
        std::abort();
    }
    return 0;
}
