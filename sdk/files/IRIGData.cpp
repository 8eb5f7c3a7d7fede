// Entries and text form of the IRIG time-code record.
#include "files/IRIGData.h"

#include <algorithm>

namespace {

const char kEmptyText[] = "";
constexpr char kHexDigits[] = "0123456789abcdef";

}  // namespace

void TIRIGData::SetEntries(std::span<const Entry> entries) {
    mEntries.assign(entries.begin(), entries.end());
    miEntryCount = static_cast<int32_t>(mEntries.size());
    mbAvailable = true;
    mText.clear();
}

void TIRIGData::Clear(int32_t count) {
    // The count is left alone, so after a release it can exceed the entries held; GetEntry and
    // GetText therefore check the vector's size too.
    if (mEntries.empty() || count <= 0) {
        return;
    }
    mEntries.clear();
    mEntries.shrink_to_fit();
    mText.clear();
    mText.shrink_to_fit();
}

bool TIRIGData::IsValidIndex(int32_t index) const {
    return index >= 0 && index < miEntryCount;
}

const uint8_t* TIRIGData::GetEntry(int32_t index) const {
    if (!IsValidIndex(index) || static_cast<std::size_t>(index) >= mEntries.size()) {
        return reinterpret_cast<const uint8_t*>(kEmptyText);
    }
    return mEntries[static_cast<std::size_t>(index)].data();
}

const char* TIRIGData::GetText() {
    if (miEntryCount <= 0) {
        return kEmptyText;
    }
    mText.clear();
    // After Clear the count may still be 3 with no entries held; the smaller number, 0, then gives
    // an empty text.
    const std::size_t held = std::min(mEntries.size(), static_cast<std::size_t>(miEntryCount));
    for (std::size_t i = 0; i < held; ++i) {
        // Bytes 0x0A, 0x1F and 0x00 become "a,1f,0,": the high digit is written only from 16 up,
        // so the comma is what separates one byte from the next.
        for (const uint8_t byte : mEntries[i]) {
            // Lower-case hexadecimal without a leading zero.
            if (byte >= 16) {
                mText += kHexDigits[byte >> 4];
            }
            mText += kHexDigits[byte & 0xF];
            mText += ',';
        }
        mText += '|';
    }
    return mText.c_str();
}
