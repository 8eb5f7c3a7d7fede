// An additional-data storage in memory for the container tests, laid out as the head's EEPROM
// chain lays it out: the version record in bytes 0-3 and data offset d at byte d + 4. Unwritten
// bytes read as 0xFF (an erased EEPROM); transfers past the end fail; chosen operations can be
// made to fail. Sparse, so a storage can span the whole 32-bit data space.
#pragma once

#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <map>
#include <span>
#include <vector>

#include "settings/AdditionalDataDevice.h"

class TMemoryAdditionalDataDevice final : public IAdditionalDataDevice {
public:
    static constexpr uint64_t kVersionSize = 4;

    // A data write as the container issued it.
    struct TWrite {
        uint32_t offset;
        uint32_t size;
        bool operator==(const TWrite&) const = default;
    };

    // `capacity` bytes in all, the version record included.
    explicit TMemoryAdditionalDataDevice(uint64_t capacity = 65536) : mCapacity(capacity) {}

    int32_t GetVersion(TAdditionalDataVersion& version) override {
        if (mFailVersionRead || mCapacity < kVersionSize) {
            return 1;
        }
        const std::vector<uint8_t> bytes = GetBytes(0, kVersionSize);
        version.first = static_cast<uint16_t>(bytes[0] | (bytes[1] << 8));
        version.second = static_cast<uint16_t>(bytes[2] | (bytes[3] << 8));
        return 0;
    }

    int32_t SetVersion(TAdditionalDataVersion version) override {
        if (mFailVersionWrite || mCapacity < kVersionSize) {
            return 1;
        }
        SetBytes(0,
                 {static_cast<uint8_t>(version.first), static_cast<uint8_t>(version.first >> 8),
                  static_cast<uint8_t>(version.second), static_cast<uint8_t>(version.second >> 8)});
        return 0;
    }

    int32_t Read(uint32_t offset, TByteBuffer& buffer) override {
        ++mReadCount;
        if (!Fits(offset, buffer.GetSize())) {
            return 2;
        }
        const std::vector<uint8_t> bytes = GetBytes(offset + kVersionSize, buffer.GetSize());
        std::copy(bytes.begin(), bytes.end(), buffer.GetData());
        return 0;
    }

    int32_t Write(uint32_t offset, const TByteBuffer& buffer) override {
        mWrites.push_back({offset, buffer.GetSize()});
        if (mWrites.size() == mFailingWrite) {
            return 1;
        }
        if (!Fits(offset, buffer.GetSize())) {
            return 2;
        }
        SetBytes(offset + kVersionSize, buffer.GetBytes());
        return 0;
    }

    // Raw bytes of the storage, the version record at 0.
    std::vector<uint8_t> GetBytes(uint64_t at, uint64_t count) const {
        std::vector<uint8_t> bytes(count);
        for (uint64_t i = 0; i < count; ++i) {
            const auto page = mPages.find((at + i) / kPageSize);
            bytes[i] = page == mPages.end() ? kErased : page->second[(at + i) % kPageSize];
        }
        return bytes;
    }

    void SetBytes(uint64_t at, std::span<const uint8_t> bytes) {
        for (const uint8_t byte : bytes) {
            std::vector<uint8_t>& page = mPages[at / kPageSize];
            if (page.empty()) {
                page.assign(kPageSize, kErased);
            }
            page[at % kPageSize] = byte;
            ++at;
        }
    }

    void SetBytes(uint64_t at, std::initializer_list<uint8_t> bytes) {
        SetBytes(at, std::span<const uint8_t>(bytes.begin(), bytes.size()));
    }

    void FailVersionRead() { mFailVersionRead = true; }
    void FailVersionWrite() { mFailVersionWrite = true; }
    // The data write with this 1-based number, counted over the storage's life, fails.
    void FailWrite(size_t number) { mFailingWrite = number; }

    const std::vector<TWrite>& GetWrites() const { return mWrites; }
    int GetReadCount() const { return mReadCount; }

private:
    bool Fits(uint32_t offset, uint32_t size) const {
        return size != 0 && offset + kVersionSize + size <= mCapacity;
    }

    uint64_t mCapacity;
    static constexpr uint64_t kPageSize = 4096;
    static constexpr uint8_t kErased = 0xFF;

    std::map<uint64_t, std::vector<uint8_t>> mPages;  // written pages by number
    bool mFailVersionRead = false;
    bool mFailVersionWrite = false;
    size_t mFailingWrite = 0;
    std::vector<TWrite> mWrites;
    int mReadCount = 0;
};
