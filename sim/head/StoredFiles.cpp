// Stored files through the SDK's own container and packing layers, over the EEPROM's cells.
#include "sim/head/StoredFiles.h"

#include <algorithm>
#include <stdexcept>

#include "settings/AdditionalData.h"
#include "settings/AdditionalDataDevice.h"
#include "settings/AdditionalDataPatternFile.h"
#include "settings/AdditionalDataPatternFileCompress.h"
#include "settings/ByteBuffer.h"
#include "util/ByteOrder.h"

namespace OrvelSim {
namespace {

// Lays files into an EEPROM by running the SDK's own container code over its cells, so that code
// decides the layout. WriteStoredFiles first stamps a version and an empty data space, then stacks
// container, pattern-file store and packing layer on an adapter that turns their reads and writes
// into cell accesses. Container offsets count from behind the version record.
constexpr size_t kVersionRecordBytes = 4;

// The container's storage over the cells of one EEPROM: the version record in its first four
// bytes, the data space behind them.
class EepromCells final : public IAdditionalDataDevice {
public:
    explicit EepromCells(EepromMemory& memory) : mMemory(memory) {}

    int32_t GetVersion(TAdditionalDataVersion& version) override {
        uint8_t bytes[kVersionRecordBytes];
        mMemory.ReadAt(0, bytes);
        version.first = OrvelUtility::LoadLittleEndian16(bytes);
        version.second = OrvelUtility::LoadLittleEndian16(bytes + 2);
        return 0;
    }
    int32_t SetVersion(TAdditionalDataVersion version) override {
        uint8_t bytes[kVersionRecordBytes];
        OrvelUtility::StoreLittleEndian16(bytes, version.first);
        OrvelUtility::StoreLittleEndian16(bytes + 2, version.second);
        mMemory.Load(bytes, 0);
        return 0;
    }
    int32_t Read(uint32_t offset, TByteBuffer& buffer) override {
        if (!Fits(offset, buffer.GetSize())) {
            return 1;
        }
        mMemory.ReadAt(kVersionRecordBytes + offset, buffer.GetBytes());
        return 0;
    }
    int32_t Write(uint32_t offset, const TByteBuffer& buffer) override {
        // An overrun throws here, while Read returns 1, to keep "does not fit" apart from a
        // refused file, which ends in std::invalid_argument.
        if (!Fits(offset, buffer.GetSize())) {
            throw std::length_error("the stored files do not fit the additional-data EEPROM");
        }
        mMemory.Load(buffer.GetBytes(), kVersionRecordBytes + offset);
        return 0;
    }

private:
    bool Fits(uint32_t offset, uint32_t size) const {
        // The offset is widened to 64 bits before adding, so a huge one cannot wrap round and
        // pass. In a 65536-byte EEPROM two bytes at offset 65530 end exactly at 65536 and fit;
        // three do not.
        return kVersionRecordBytes + uint64_t{offset} + size <= mMemory.Size();
    }

    EepromMemory& mMemory;
};

TByteBuffer BufferOf(std::span<const uint8_t> bytes, size_t extraZeros = 0) {
    TByteBuffer buffer(static_cast<uint32_t>(bytes.size() + extraZeros));
    // Nothing is copied into the extra tail, so its zeros come from TByteBuffer's constructor.
    std::copy(bytes.begin(), bytes.end(), buffer.GetBytes().begin());
    return buffer;
}

}  // namespace

void WriteStoredFiles(EepromMemory& memory, const std::vector<StoredFile>& files) {
    EepromCells cells(memory);
    // Both writes come before the container is built, so it starts on an empty data space whatever
    // the cells held.
    cells.SetVersion({TAdditionalData::kFormatVersion, TAdditionalData::kFormatVersion});
    cells.Write(0, TByteBuffer(TAdditionalData::kTerminatorSize));
    TAdditionalData container(&cells);
    TAdditionalDataPatternFile store(&container);
    TAdditionalDataPatternFileCompress packed(store);
    for (const StoredFile& file : files) {
        // The head's opener of stored files looks a file up by its name and one zero byte.
        const std::span<const uint8_t> name(reinterpret_cast<const uint8_t*>(file.name.data()),
                                            file.name.size());
        // The key is the name plus its zero byte, so the name must stay shorter than kKeySize.
        // Files stored before a refused one remain in the memory.
        if (file.name.empty() || file.name.size() >= TAdditionalDataPatternFile::kKeySize ||
            packed.Store(BufferOf(name, 1), BufferOf(file.content)) != kPatternFileOk) {
            throw std::invalid_argument("the head cannot keep the file \"" + file.name + "\"");
        }
    }
}

}  // namespace OrvelSim
