// The additional-data EEPROM of a camera head and the packed pattern files kept in it: the input
// is the storage (the 4-byte version record, then the data space), read through the same chain of
// container, record store, cache and unpacker the head controller builds. Every key found is
// loaded, as is one that is not there.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "settings/AdditionalData.h"
#include "settings/AdditionalDataDevice.h"
#include "settings/AdditionalDataPatternFile.h"
#include "settings/AdditionalDataPatternFileCache.h"
#include "settings/AdditionalDataPatternFileCompress.h"
#include "settings/ByteBuffer.h"
#include "util/ByteOrder.h"
#include "util/OrvelException.h"

namespace {

constexpr uint32_t kVersionBytes = 4;

// The storage: the input's bytes, fixed in size; what reaches past them fails as the EEPROM
// chain's reads past its end do.
class InputStorage final : public IAdditionalDataDevice {
public:
    InputStorage(const uint8_t* data, size_t size) : mBytes(data, data + size) {}

    int32_t GetVersion(TAdditionalDataVersion& version) override {
        if (mBytes.size() < kVersionBytes) {
            return 1;
        }
        version.first = OrvelUtility::LoadLittleEndian16(mBytes.data());
        version.second = OrvelUtility::LoadLittleEndian16(mBytes.data() + 2);
        return 0;
    }
    int32_t SetVersion(TAdditionalDataVersion) override { return 1; }
    int32_t Read(uint32_t offset, TByteBuffer& buffer) override {
        const uint64_t start = uint64_t{kVersionBytes} + offset;
        if (start + buffer.GetSize() > mBytes.size()) {
            return 1;
        }
        std::copy_n(mBytes.begin() + static_cast<std::ptrdiff_t>(start), buffer.GetSize(),
                    buffer.GetData());
        return 0;
    }
    int32_t Write(uint32_t, const TByteBuffer&) override { return 1; }

private:
    std::vector<uint8_t> mBytes;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    InputStorage storage(data, size);
    try {
        TAdditionalData container(&storage);
        TAdditionalDataPatternFile records(&container);
        TAdditionalDataPatternFileDecorator decorator(records);
        TAdditionalDataPatternFileCache cache(decorator);
        TAdditionalDataPatternFileCompress packed(cache);
        std::vector<TByteBuffer> keys;
        packed.GetKeys(keys);
        keys.emplace_back(TByteBuffer(TAdditionalDataPatternFile::kKeySize));
        for (const TByteBuffer& key : keys) {
            TByteBuffer content;
            packed.Load(key, content);
            records.Load(key, content);
        }
    } catch (const TOrvelException&) {
    }
    return 0;
}
