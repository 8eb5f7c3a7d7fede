// Transfers of the additional-data storage over the head's EEPROM chain: range check, split at
// EEPROM boundaries, 16-bit memory addresses in front, write protection around every write.
#include "settings/AdditionalDataEEPROM.h"

#include <algorithm>
#include <array>

#include "settings/I2CInterface.h"
#include "util/OrvelException.h"

namespace {

// The order of the entries is the order of the chain: stored bytes fill 0x52 first, then 0x53,
// 0x56 and 0x57. Reordering them would make data already on a head unreadable. Together they hold
// 262144 bytes, of which the version record takes the first 4.
constexpr TEepromInfo kAdditionalDataEeproms[] = {
    {0x52, 65536},
    {0x53, 65536},
    {0x56, 65536},
    {0x57, 65536},
};

constexpr int32_t kProductsWithAdditionalData[] = {17, 18, 21};

constexpr uint8_t kWriteProtectRegister = 0x00;
constexpr uint8_t kWriteProtectRelease = 0x00;
constexpr uint8_t kWriteProtectSet = 0xFF;

constexpr uint32_t kMemoryAddressSize = 2;

// The address goes out high byte first, unlike the little-endian data: 0x1234 becomes 0x12, 0x34.
// Bits above the lower 16 are dropped, so callers must pass an address below 65536.
void StoreMemoryAddress(uint8_t* bytes, uint32_t address) {
    bytes[0] = static_cast<uint8_t>(address >> 8);
    bytes[1] = static_cast<uint8_t>(address & 0xFF);
}

bool HasValidSizes(const EepromInfoList& eeproms) {
    // The emptiness test comes first because front() needs an element. The first EEPROM must hold
    // the whole version record, which is transferred in one piece and never split.
    if (eeproms.empty() || eeproms.front().size < TAdditionalDataEEPROM::kVersionRecordSize) {
        return false;
    }
    return std::all_of(eeproms.begin(), eeproms.end(), [](const TEepromInfo& eeprom) {
        return eeprom.size != 0 && eeprom.size <= TAdditionalDataEEPROM::kMaxEepromSize;
    });
}

}  // namespace

// A product not listed above gets an empty list, which the storage's constructor refuses with an
// exception, so callers must check for it first.
EepromInfoList MakeAdditionalDataEepromList(int32_t productId) {
    const bool carriesAdditionalData =
        std::find(std::begin(kProductsWithAdditionalData), std::end(kProductsWithAdditionalData),
                  productId) != std::end(kProductsWithAdditionalData);
    if (!carriesAdditionalData) {
        return {};
    }
    return {std::begin(kAdditionalDataEeproms), std::end(kAdditionalDataEeproms)};
}

TAdditionalDataEEPROM::TAdditionalDataEEPROM(TI2CInterface* i2cInterface,
                                             const EepromInfoList* eepromInfoList)
    : mI2C(i2cInterface) {
    if (mI2C == nullptr) {
        throw TOrvelException("TAdditionalDataEEPROM parameter (i2cInterface) is invalid", 100);
    }
    if (eepromInfoList == nullptr) {
        throw TOrvelException("TAdditionalDataEEPROM parameter (EepromInfoList) is invalid", 100);
    }
    // An EEPROM above 64 KiB cannot be addressed with 16 bits: its upper part would silently
    // overwrite the lower one.
    if (!HasValidSizes(*eepromInfoList)) {
        throw TOrvelException("TAdditionalDataEEPROM parameter (EepromInfoList) invalid size", 100);
    }
    // The list is copied, so the caller's may go away after construction; the I2C interface is
    // kept as a pointer and must outlive this object.
    mEeproms = *eepromInfoList;
    for (const TEepromInfo& eeprom : mEeproms) {
        mCapacity += eeprom.size;
    }
}

int32_t TAdditionalDataEEPROM::GetVersion(TAdditionalDataVersion& version) {
    std::array<uint8_t, kVersionRecordSize> bytes{};
    // Goes straight to address 0 of the first EEPROM without a range check, since the constructor
    // made sure the record fits. On failure `version` is left as it was.
    if (!ReadChunk(mEeproms.front(), 0, bytes.data(), kVersionRecordSize)) {
        return kEepromTransferFailed;
    }
    version.first = static_cast<uint16_t>(bytes[0] | (bytes[1] << 8));
    version.second = static_cast<uint16_t>(bytes[2] | (bytes[3] << 8));
    return kEepromOk;
}

int32_t TAdditionalDataEEPROM::SetVersion(TAdditionalDataVersion version) {
    const std::array<uint8_t, kVersionRecordSize> bytes{
        static_cast<uint8_t>(version.first), static_cast<uint8_t>(version.first >> 8),
        static_cast<uint8_t>(version.second), static_cast<uint8_t>(version.second >> 8)};
    return WriteChunk(mEeproms.front(), 0, bytes.data(), kVersionRecordSize)
               ? kEepromOk
               : kEepromTransferFailed;
}

int32_t TAdditionalDataEEPROM::Read(uint32_t offset, TByteBuffer& buffer) {
    if (buffer.GetSize() == 0) {
        return kEepromEmptyBuffer;
    }
    uint8_t* destination = buffer.GetData();
    // Data offset 0 lies at chain byte 4, just behind the version record, so no data offset can
    // reach the record.
    return ForEachChunk(
        uint64_t{offset} + kVersionRecordSize, buffer.GetSize(),
        [&](const TEepromInfo& eeprom, uint32_t address, uint32_t done, uint32_t length) {
            return ReadChunk(eeprom, address, destination + done, length);
        });
}

int32_t TAdditionalDataEEPROM::Write(uint32_t offset, const TByteBuffer& buffer) {
    if (buffer.GetSize() == 0) {
        return kEepromEmptyBuffer;
    }
    const uint8_t* source = buffer.GetData();
    // Parts already written stay written when a later EEPROM fails; nothing is rolled back.
    return ForEachChunk(
        uint64_t{offset} + kVersionRecordSize, buffer.GetSize(),
        [&](const TEepromInfo& eeprom, uint32_t address, uint32_t done, uint32_t length) {
            return WriteChunk(eeprom, address, source + done, length);
        });
}

// Offsets are taken in 64 bits, so a data offset near 4 GiB cannot wrap round onto the version
// record. Each EEPROM the transfer touches gets one transaction for its whole part.
template <typename ChunkStep>
int32_t TAdditionalDataEEPROM::ForEachChunk(uint64_t chainByte, uint32_t count,
                                            ChunkStep&& step) const {
    TChainPosition position;
    // The whole range is checked before the first transfer, so a request running past the end
    // moves nothing. With 262144 bytes in the chain, 8 bytes at data offset 262136 are refused
    // (262140 + 8), while 2 bytes there still fit.
    if (chainByte + count > mCapacity || !Locate(chainByte, position)) {
        return kEepromOutOfRange;
    }
    uint32_t done = 0;
    while (done < count) {
        if (position.eepromIndex >= mEeproms.size()) {
            return kEepromOutOfRange;
        }
        const TEepromInfo& eeprom = mEeproms[position.eepromIndex];
        // Ten bytes at data offset 65530 start at chain byte 65534: 2 go to the end of the first
        // EEPROM and the other 8 to address 0 of the second.
        const uint32_t length = std::min(eeprom.size - position.address, count - done);
        if (!step(eeprom, position.address, done, length)) {
            return kEepromTransferFailed;
        }
        done += length;
        position = {position.eepromIndex + 1, 0};
    }
    return kEepromOk;
}

// Takes off the size of each EEPROM passed over: chain byte 70000 becomes address 4464 of the
// second when the first holds 65536.
bool TAdditionalDataEEPROM::Locate(uint64_t chainByte, TChainPosition& position) const {
    for (size_t index = 0; index < mEeproms.size(); ++index) {
        if (chainByte < mEeproms[index].size) {
            position = {index, static_cast<uint32_t>(chainByte)};
            return true;
        }
        chainByte -= mEeproms[index].size;
    }
    return false;
}

// The read area must hold the two address bytes, so a one-byte read goes through a scratch pair.
bool TAdditionalDataEEPROM::ReadChunk(const TEepromInfo& eeprom, uint32_t address,
                                      uint8_t* destination, uint32_t count) {
    std::array<uint8_t, kMemoryAddressSize> scratch{};
    uint8_t* area = count < kMemoryAddressSize ? scratch.data() : destination;
    // The address bytes overwrite the start of the caller's buffer before the transfer, so a
    // failed read can leave it changed.
    StoreMemoryAddress(area, address);
    if (mI2C->BlockRead(eeprom.address, static_cast<int32_t>(count), area) !=
        TI2CInterface::kSuccess) {
        return false;
    }
    if (area != destination) {
        std::copy_n(area, count, destination);
    }
    return true;
}

// Every release of the protection is followed by setting it again, whatever happened in between:
// a failed data write must not leave the EEPROMs writable.
bool TAdditionalDataEEPROM::WriteChunk(const TEepromInfo& eeprom, uint32_t address,
                                       const uint8_t* source, uint32_t count) {
    // Address and data travel as one block, so the 4-byte version record is sent as 6 bytes.
    std::vector<uint8_t> block(kMemoryAddressSize + count);
    StoreMemoryAddress(block.data(), address);
    std::copy_n(source, count, block.data() + kMemoryAddressSize);

    const bool released = SetWriteProtection(false);
    // If the release fails, the data is not sent at all.
    const bool written =
        released && mI2C->BlockWrite(eeprom.address, static_cast<int32_t>(block.size()),
                                     block.data()) == TI2CInterface::kSuccess;
    // Called as a statement of its own: inside the && below it would be skipped after a failed
    // write. Data that arrived still counts as failed when the protection could not be set again.
    const bool protectedAgain = SetWriteProtection(true);
    return written && protectedAgain;
}

bool TAdditionalDataEEPROM::SetWriteProtection(bool set) {
    const std::array<uint8_t, 2> command{kWriteProtectRegister,
                                         set ? kWriteProtectSet : kWriteProtectRelease};
    return mI2C->BlockWrite(kWriteProtectAddress, static_cast<int32_t>(command.size()),
                            command.data()) == TI2CInterface::kSuccess;
}
