// Pattern-file records in the additional-data container: storing appends a field, loading and
// listing walk the fields in storage order.
#include "settings/AdditionalDataPatternFile.h"

#include <algorithm>
#include <limits>

#include "settings/AdditionalData.h"
#include "util/OrvelException.h"

namespace {

// Keeps pattern files as fields of the additional-data container, each one a 32-byte key area
// followed by the content. Store checks its input, builds the whole record in memory and appends
// it with a single AddField call. Load and GetKeys walk the field indexes from 0 up and let
// ReadRecordKey tell records from foreign fields and from failures. No index is kept between
// calls, so every search reads the container again.
bool IsValidKey(const TByteBuffer& key) {
    return key.GetSize() != 0 && key.GetSize() <= TAdditionalDataPatternFile::kKeySize;
}

// Gives a key the form it has inside a record, so Load can compare whole buffers: a 5-byte key
// becomes those 5 bytes and 27 zeros. The key must have passed IsValidKey first, since a longer
// one would be copied past the end.
TByteBuffer FillUpKey(const TByteBuffer& key) {
    TByteBuffer filled(TAdditionalDataPatternFile::kKeySize);
    std::copy_n(key.GetData(), key.GetSize(), filled.GetData());
    return filled;
}

}  // namespace

TAdditionalDataPatternFile::TAdditionalDataPatternFile(IAdditionalData* additionalData)
    : mAdditionalData(additionalData) {
    if (mAdditionalData == nullptr) {
        throw TOrvelException("TAdditionalDataPatternFile parameter (AdditionalData) is invalid",
                              100);
    }
}

int32_t TAdditionalDataPatternFile::Store(const TByteBuffer& key, const TByteBuffer& content) {
    if (!IsValidKey(key)) {
        return kPatternFileBadKey;
    }
    if (content.GetSize() == 0) {
        return kPatternFileEmptyContent;
    }
    // Keeps the 32-bit sum below from wrapping: the largest content let through is 4294967263
    // bytes, which with the key makes 4294967295.
    if (content.GetSize() > std::numeric_limits<uint32_t>::max() - kKeySize) {
        return kPatternFileFailed;
    }
    // The buffer starts out zeroed, so the gap between a short key and offset 32 needs no filling.
    TByteBuffer record(kKeySize + content.GetSize());
    std::copy_n(key.GetData(), key.GetSize(), record.GetData());
    std::copy_n(content.GetData(), content.GetSize(), record.GetData() + kKeySize);
    if (mAdditionalData->AddField(kAdditionalDataPatternFileField, kRecordVersion, record) !=
        kAdditionalDataOk) {
        return kPatternFileFailed;
    }
    return kPatternFileOk;
}

int32_t TAdditionalDataPatternFile::Load(const TByteBuffer& key, TByteBuffer& content) {
    if (!IsValidKey(key)) {
        return kPatternFileBadKey;
    }
    const TByteBuffer wanted = FillUpKey(key);
    TByteBuffer stored;
    for (uint16_t index = 0; index < mAdditionalData->GetFieldCount(); ++index) {
        switch (ReadRecordKey(index, stored)) {
            case TKeyRead::Failed:
                return kPatternFileFailed;
            case TKeyRead::NotARecord:
                // This continues the field loop, while the break below only leaves the switch and
                // goes on to the comparison.
                continue;
            case TKeyRead::Read:
                break;
        }
        if (!(stored == wanted)) {
            continue;
        }
        TByteBuffer loaded;
        // Starts at offset 32 to skip the key, and reads into a local so that a failed read cannot
        // disturb the caller's buffer.
        if (mAdditionalData->ReadField(index, loaded, kKeySize, 0) != kAdditionalDataOk) {
            return kPatternFileFailed;
        }
        content = std::move(loaded);
        return kPatternFileOk;
    }
    return kPatternFileNotFound;
}

int32_t TAdditionalDataPatternFile::GetKeys(std::vector<TByteBuffer>& keys) {
    TByteBuffer stored;
    for (uint16_t index = 0; index < mAdditionalData->GetFieldCount(); ++index) {
        switch (ReadRecordKey(index, stored)) {
            case TKeyRead::Failed:
                // Keys appended before the failure stay in the caller's list.
                return kPatternFileFailed;
            case TKeyRead::NotARecord:
                break;
            case TKeyRead::Read:
                keys.push_back(stored);
                break;
        }
    }
    return kPatternFileOk;
}

// A field of type 1 too short to hold a whole key cannot be a record: it is passed over, so one
// damaged field does not hide the records stored after it.
TAdditionalDataPatternFile::TKeyRead TAdditionalDataPatternFile::ReadRecordKey(
    uint16_t index, TByteBuffer& key) const {
    uint16_t type = 0;
    uint16_t version = 0;
    if (mAdditionalData->GetFieldInfo(index, type, version) != kAdditionalDataOk) {
        return TKeyRead::Failed;
    }
    if (type != kAdditionalDataPatternFileField || version != kRecordVersion) {
        return TKeyRead::NotARecord;
    }
    switch (mAdditionalData->ReadField(index, key, 0, kKeySize)) {
        case kAdditionalDataOk:
            return TKeyRead::Read;
        case kAdditionalDataBadSize:
            return TKeyRead::NotARecord;
        default:
            return TKeyRead::Failed;
    }
}
