// The additional-data container over its storage: opening, formatting, appending and reading
// fields. The container keeps only the field headers; field data is always read from storage.
#include "settings/AdditionalData.h"

#include "util/ByteOrder.h"

#include <limits>

#include "util/OrvelException.h"

namespace {

using OrvelUtility::LoadLittleEndian16;
using OrvelUtility::LoadLittleEndian32;
using OrvelUtility::StoreLittleEndian16;
using OrvelUtility::StoreLittleEndian32;

// Offsets into the data space are 32 bits wide; every field and the terminator lie within it.
constexpr uint64_t kDataSpaceSize = uint64_t{std::numeric_limits<uint32_t>::max()} + 1;

bool TerminatorFitsAt(uint64_t offset) {
    return offset + TAdditionalData::kTerminatorSize <= kDataSpaceSize;
}

TAdditionalDataFieldHeader DecodeFieldHeader(const TByteBuffer& bytes) {
    const uint8_t* data = bytes.GetData();
    return {LoadLittleEndian16(data), LoadLittleEndian16(data + 2), LoadLittleEndian32(data + 4)};
}

TByteBuffer EncodeFieldHeader(const TAdditionalDataFieldHeader& header) {
    TByteBuffer bytes(TAdditionalData::kFieldHeaderSize);
    StoreLittleEndian16(bytes.GetData(), header.type);
    StoreLittleEndian16(bytes.GetData() + 2, header.version);
    StoreLittleEndian32(bytes.GetData() + 4, header.size);
    return bytes;
}

uint64_t FieldExtent(const TAdditionalDataFieldHeader& header) {
    return uint64_t{TAdditionalData::kFieldHeaderSize} + header.size;
}

}  // namespace

TAdditionalData::TAdditionalData(IAdditionalDataDevice* device) : mDevice(device) {
    if (mDevice == nullptr) {
        throw TOrvelException("TAdditionalData parameter (AdditionalDataDevice) is invalid", 100);
    }
    if (!HasValidVersion()) {
        throw TOrvelException("TAdditionalData invalid version information", 5);
    }
    if (LoadHeaders() != kAdditionalDataOk) {
        throw TOrvelException("TAdditionalData failed to get field header information", 5);
    }
}

bool TAdditionalData::HasValidVersion() {
    TAdditionalDataVersion version;
    return mDevice->GetVersion(version) == 0 && version.first == kFormatVersion &&
           version.second == kFormatVersion;
}

// Walks the field headers up to the terminator. A damaged list is refused rather than followed:
// a size that carries the next field past the 32-bit data space (it would wrap around to an
// earlier offset and loop), or more fields than a 16-bit index can reach.
int32_t TAdditionalData::LoadHeaders() {
    mHeaders.clear();
    TByteBuffer bytes(kFieldHeaderSize);
    uint64_t offset = 0;
    while (true) {
        if (mDevice->Read(static_cast<uint32_t>(offset), bytes) != 0) {
            // A field that ends just short of the storage's end leaves room for the two
            // terminator bytes only; accept the terminator there too.
            if (IsTerminatorAt(static_cast<uint32_t>(offset))) {
                return kAdditionalDataOk;
            }
            mHeaders.clear();
            return kAdditionalDataHeaderReadFailed;
        }
        const TAdditionalDataFieldHeader header = DecodeFieldHeader(bytes);
        if (header.type == 0) {
            return kAdditionalDataOk;
        }
        offset += FieldExtent(header);
        if (!TerminatorFitsAt(offset) || mHeaders.size() == kMaxFieldCount) {
            mHeaders.clear();
            return kAdditionalDataHeaderReadFailed;
        }
        mHeaders.push_back(header);
    }
}

bool TAdditionalData::IsTerminatorAt(uint32_t offset) {
    TByteBuffer terminator(kTerminatorSize);
    return mDevice->Read(offset, terminator) == 0 && LoadLittleEndian16(terminator.GetData()) == 0;
}

int32_t TAdditionalData::Format() {
    mHeaders.clear();
    if (mDevice->SetVersion({kFormatVersion, kFormatVersion}) != 0) {
        return kAdditionalDataStorageFailed;
    }
    if (mDevice->Write(0, TByteBuffer(kTerminatorSize)) != 0) {
        return kAdditionalDataStorageFailed;
    }
    return kAdditionalDataOk;
}

int32_t TAdditionalData::AddField(uint16_t type, uint16_t version, const TByteBuffer& data) {
    if (data.GetSize() == 0) {
        return kAdditionalDataBadSize;
    }
    const TAdditionalDataFieldHeader header{type, version, data.GetSize()};
    if (type != kAdditionalDataPatternFileField) {
        return kAdditionalDataBadFieldType;
    }
    const uint64_t headerOffset = GetUsedSize();
    const uint64_t dataOffset = headerOffset + kFieldHeaderSize;
    const uint64_t terminatorOffset = dataOffset + data.GetSize();
    if (mHeaders.size() == kMaxFieldCount || !TerminatorFitsAt(terminatorOffset)) {
        return kAdditionalDataFull;
    }
    // Until the header lands on the old terminator, a reader still sees the old field list.
    if (mDevice->Write(static_cast<uint32_t>(terminatorOffset), TByteBuffer(kTerminatorSize)) !=
            0 ||
        mDevice->Write(static_cast<uint32_t>(dataOffset), data) != 0 ||
        mDevice->Write(static_cast<uint32_t>(headerOffset), EncodeFieldHeader(header)) != 0) {
        return kAdditionalDataStorageFailed;
    }
    mHeaders.push_back(header);
    return kAdditionalDataOk;
}

int32_t TAdditionalData::ReadField(uint16_t index, TByteBuffer& out, uint32_t offset,
                                   uint32_t length) {
    if (index >= mHeaders.size()) {
        return kAdditionalDataBadIndex;
    }
    const uint32_t fieldSize = mHeaders[index].size;
    // The range must lie within the field: reading past it would return the next field's bytes,
    // and a size below the offset would wrap into a huge read.
    if (offset > fieldSize || length > fieldSize - offset) {
        return kAdditionalDataBadSize;
    }
    out.Resize(length == 0 ? fieldSize - offset : length);
    if (out.GetSize() == 0) {
        return kAdditionalDataOk;
    }
    const uint64_t start = GetDataOffset(index) + offset;
    return mDevice->Read(static_cast<uint32_t>(start), out) == 0 ? kAdditionalDataOk
                                                                 : kAdditionalDataStorageFailed;
}

int32_t TAdditionalData::GetFieldInfo(uint16_t index, uint16_t& type, uint16_t& version) const {
    if (index >= mHeaders.size()) {
        return kAdditionalDataBadIndex;
    }
    type = mHeaders[index].type;
    version = mHeaders[index].version;
    return kAdditionalDataOk;
}

uint64_t TAdditionalData::GetUsedSize() const {
    uint64_t used = 0;
    for (const TAdditionalDataFieldHeader& header : mHeaders) {
        used += FieldExtent(header);
    }
    return used;
}

uint64_t TAdditionalData::GetDataOffset(uint16_t index) const {
    uint64_t offset = kFieldHeaderSize;
    for (uint16_t i = 0; i < index; ++i) {
        offset += FieldExtent(mHeaders[i]);
    }
    return offset;
}
