// Packing and unpacking of pattern files with raw deflate streams (zlib, window bits -15).
#include "settings/AdditionalDataPatternFileCompress.h"

#include "util/ByteOrder.h"
#include "util/RawDeflate.h"

#include <algorithm>
#include <limits>
#include <optional>
#include <span>
#include <vector>

namespace {

using OrvelUtility::LoadLittleEndian16;
using OrvelUtility::LoadLittleEndian32;
using OrvelUtility::StoreLittleEndian16;
using OrvelUtility::StoreLittleEndian32;

}  // namespace

// Puts a packing step in front of the wrapped store: Store deflates the content, writes an 8-byte
// header before the stream and forwards the result, and Load undoes this in reverse order. The key
// passes through unchanged, so the wrapped store is the one that judges it.
int32_t TAdditionalDataPatternFileCompress::Store(const TByteBuffer& key,
                                                  const TByteBuffer& content) {
    // Has to be tested here, because the packed file includes a header and would not look empty to
    // the wrapped store.
    if (content.GetSize() == 0) {
        return kPatternFileEmptyContent;
    }
    std::optional<std::vector<uint8_t>> packed =
        OrvelUtility::RawDeflate(content.GetBytes(), kHeaderSize);
    if (!packed) {
        return kPatternFileFailed;
    }
    TByteBuffer output(static_cast<uint32_t>(packed->size()));
    std::copy(packed->begin(), packed->end(), output.GetData());
    // The header fills the 8 bytes kept free in front of the stream. For 1000 bytes of content it
    // reads 4C 5A 01 00 E8 03 00 00.
    StoreLittleEndian16(output.GetData(), kMagic);
    StoreLittleEndian16(output.GetData() + 2, kPackingVersion);
    StoreLittleEndian32(output.GetData() + 4, content.GetSize());
    return TAdditionalDataPatternFileDecorator::Store(key, output);
}

int32_t TAdditionalDataPatternFileCompress::Load(const TByteBuffer& key, TByteBuffer& content) {
    TByteBuffer packed;
    const int32_t result = TAdditionalDataPatternFileDecorator::Load(key, packed);
    if (result != kPatternFileOk) {
        return result;
    }
    // A record shorter than the header is damaged; its header is never read past its end.
    if (packed.GetSize() < kHeaderSize) {
        return kPatternFileFailed;
    }
    const uint8_t* header = packed.GetData();
    if (LoadLittleEndian16(header) != kMagic || LoadLittleEndian16(header + 2) != kPackingVersion) {
        return kPatternFileFailed;
    }
    const uint32_t size = LoadLittleEndian32(header + 4);
    std::optional<std::vector<uint8_t>> unpacked =
        OrvelUtility::RawInflate(packed.GetBytes().subspan(kHeaderSize), size);
    if (!unpacked) {
        return kPatternFileFailed;
    }
    // The caller's buffer is first touched here, after every check has passed.
    content.Resize(size);
    std::copy(unpacked->begin(), unpacked->end(), content.GetData());
    return kPatternFileOk;
}
