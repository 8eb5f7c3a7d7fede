/*
 * Checks the field container against a storage in memory, down to the bytes and the order of the
 * writes. A test lays out raw bytes, opens a container, which walks the field list in its
 * constructor, and then appends, reads or formats. The outcome is judged by the result code, by
 * the bytes and writes the device recorded, and often by a second container opened on the same
 * device, which knows only what was really stored. The device must hold a version record and a
 * terminated list before a container is opened on it. Device addresses count from the version
 * record, while write offsets count from the data space 4 bytes further on.
 */
#include "settings/AdditionalData.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <numeric>
#include <string>
#include <vector>

#include "MemoryAdditionalDataDevice.h"
#include "util/OrvelException.h"

namespace {

using TWrite = TMemoryAdditionalDataDevice::TWrite;

TByteBuffer Bytes(std::initializer_list<uint8_t> bytes) {
    TByteBuffer buffer(static_cast<uint32_t>(bytes.size()));
    std::copy(bytes.begin(), bytes.end(), buffer.GetData());
    return buffer;
}

// size bytes counting up from `first`.
TByteBuffer Counting(uint32_t size, uint8_t first = 0) {
    // Each byte tells its own position, so a read from a wrong offset shows in the content.
    // Counting(20, 100) gives 100 to 119, and after 255 the values go on at 0.
    TByteBuffer buffer(size);
    std::iota(buffer.GetData(), buffer.GetData() + size, first);
    return buffer;
}

std::vector<uint8_t> ToVector(const TByteBuffer& buffer) {
    return {buffer.GetBytes().begin(), buffer.GetBytes().end()};
}

// A storage holding a valid version record and a terminator at data offset 0; the rest erased.
void MakeEmptyContainer(TMemoryAdditionalDataDevice& device) {
    // Two little-endian 16-bit ones form the version record. The zero type that follows stands
    // where the first field's header would begin and ends the list.
    device.SetBytes(0, {0x01, 0x00, 0x01, 0x00, 0x00, 0x00});
}

// Expects the constructor to throw TOrvelException with this text and code.
void ExpectRefused(TMemoryAdditionalDataDevice& device, const std::string& text, int32_t code) {
    // A container that opens does not throw, so the failure has to be added by hand inside the try
    // block.
    try {
        TAdditionalData container(&device);
        ADD_FAILURE() << "the container opened";
    } catch (const TOrvelException& exception) {
        EXPECT_EQ(exception.GetText(), text);
        EXPECT_EQ(exception.GetCode(), code);
    }
}

const std::string kBadVersion = "TAdditionalData invalid version information";
const std::string kBadHeaders = "TAdditionalData failed to get field header information";

class AdditionalDataTest : public testing::Test {
protected:
    void SetUp() override { MakeEmptyContainer(mDevice); }

    TMemoryAdditionalDataDevice mDevice;
};

}  // namespace

TEST_F(AdditionalDataTest, FormattedStorageOpensEmpty) {
    const TAdditionalData container(&mDevice);
    EXPECT_EQ(container.GetFieldCount(), 0);
}

TEST(AdditionalData, NullStorageIsABadArgument) {
    try {
        TAdditionalData container(nullptr);
        ADD_FAILURE() << "the container opened";
    } catch (const TOrvelException& exception) {
        EXPECT_STREQ(exception.GetText(),
                     "TAdditionalData parameter (AdditionalDataDevice) is invalid");
        // Code 100 marks a bad argument, in contrast to the code 5 given for storage contents that
        // cannot be used.
        EXPECT_EQ(exception.GetCode(), 100);
    }
}

TEST(AdditionalData, VersionOtherThanOneOneIsRefused) {
    // Read as 16-bit pairs these are 1, 2 then 2, 1 then 257, 1 and last the pattern of erased
    // storage. The third catches a check that looks only at the low byte.
    for (const auto& version : std::vector<std::vector<uint8_t>>{{0x01, 0x00, 0x02, 0x00},
                                                                 {0x02, 0x00, 0x01, 0x00},
                                                                 {0x01, 0x01, 0x01, 0x00},
                                                                 {0xFF, 0xFF, 0xFF, 0xFF}}) {
        TMemoryAdditionalDataDevice device;
        device.SetBytes(0, version);
        // A proper terminator follows, so the version record is the only reason left for refusing.
        device.SetBytes(4, {0x00, 0x00});
        ExpectRefused(device, kBadVersion, 5);
    }
}

TEST_F(AdditionalDataTest, FailingVersionReadIsRefused) {
    // The bytes on the device are valid here and only reading them fails. The caller sees the same
    // text and code as for a wrong version.
    mDevice.FailVersionRead();
    ExpectRefused(mDevice, kBadVersion, 5);
}

TEST_F(AdditionalDataTest, AppendedFieldsLieOnTheStorageByteForByte) {
    {
        TAdditionalData container(&mDevice);
        ASSERT_EQ(container.AddField(1, 1, Bytes({0xAA, 0xBB, 0xCC})), kAdditionalDataOk);
        ASSERT_EQ(container.AddField(1, 2, Bytes({0xDD, 0xEE})), kAdditionalDataOk);
        EXPECT_EQ(container.GetFieldCount(), 2);
    }
    const std::vector<uint8_t> image{
        0x01, 0x00, 0x01, 0x00,                          // version record 1, 1
        0x01, 0x00, 0x01, 0x00, 0x03, 0x00, 0x00, 0x00,  // type 1, version 1, 3 bytes
        0xAA, 0xBB, 0xCC,                                //
        0x01, 0x00, 0x02, 0x00, 0x02, 0x00, 0x00, 0x00,  // type 1, version 2, 2 bytes
        0xDD, 0xEE,                                      //
        0x00, 0x00,                                      // terminator
        0xFF};                                           // untouched
    // The image goes one byte past the terminator, and that byte must still be 0xFF: an append
    // writes nothing behind its new end.
    EXPECT_EQ(mDevice.GetBytes(0, image.size()), image);

    // A new container has to rebuild its field list from the stored bytes, so this checks the
    // format and not the memory of the first object.
    TAdditionalData reopened(&mDevice);
    ASSERT_EQ(reopened.GetFieldCount(), 2);
    uint16_t type = 0;
    uint16_t version = 0;
    ASSERT_EQ(reopened.GetFieldInfo(1, type, version), kAdditionalDataOk);
    EXPECT_EQ(type, 1);
    EXPECT_EQ(version, 2);
    TByteBuffer data;
    ASSERT_EQ(reopened.ReadField(0, data, 0, 0), kAdditionalDataOk);
    EXPECT_EQ(data, Bytes({0xAA, 0xBB, 0xCC}));
    ASSERT_EQ(reopened.ReadField(1, data, 0, 0), kAdditionalDataOk);
    EXPECT_EQ(data, Bytes({0xDD, 0xEE}));
    // With two fields the indices are 0 and 1, so 2 is the first one out of range.
    EXPECT_EQ(reopened.GetFieldInfo(2, type, version), kAdditionalDataBadIndex);
}

TEST_F(AdditionalDataTest, AppendWritesTerminatorThenDataThenHeader) {
    TAdditionalData container(&mDevice);
    ASSERT_EQ(container.AddField(1, 1, Counting(100)), kAdditionalDataOk);
    ASSERT_EQ(container.AddField(1, 1, Counting(5)), kAdditionalDataOk);
    // Each pair is offset and length in the data space. The first field has its header at 0, its
    // data at 8 and the new terminator at 8 + 100 = 108. The second puts its header over that
    // terminator at 108, its data at 116 and a terminator at 121. As the header goes last, the old
    // terminator ends the list until the field is complete.
    EXPECT_EQ(mDevice.GetWrites(), (std::vector<TWrite>{{108, 2},
                                                        {8, 100},
                                                        {0, 8},  //
                                                        {121, 2},
                                                        {116, 5},
                                                        {108, 8}}));
    // The second field's data starts at 8 + (8 + 100) + 8 on the data space.
    EXPECT_EQ(mDevice.GetBytes(4 + 116, 5), ToVector(Counting(5)));
}

struct TReadCase {
    std::string name;
    uint16_t index;
    uint32_t offset;
    // 0 asks for the rest of the field from the offset on.
    uint32_t length;
    int32_t result;
    uint32_t firstByte;  // of the bytes read, which count up from 0 in the stored field
    uint32_t size;
};

class AdditionalDataRead : public testing::TestWithParam<TReadCase> {};

TEST_P(AdditionalDataRead, OfAHundredByteField) {
    const TReadCase& read = GetParam();
    TMemoryAdditionalDataDevice device;
    MakeEmptyContainer(device);
    TAdditionalData container(&device);
    ASSERT_EQ(container.AddField(1, 1, Counting(100)), kAdditionalDataOk);
    // Taken after opening and appending, so that only reads made by ReadField count.
    const int readsBefore = device.GetReadCount();

    TByteBuffer out;
    EXPECT_EQ(container.ReadField(read.index, out, read.offset, read.length), read.result);
    if (read.result != kAdditionalDataOk) {
        EXPECT_EQ(device.GetReadCount(), readsBefore);  // refused before the storage
        return;
    }
    EXPECT_EQ(out, Counting(read.size, static_cast<uint8_t>(read.firstByte)));
}

// The cases walk along the limits of a 100-byte field. Offset 100 with length 0 is a valid empty
// read, while offset 101 is refused. 0xFFFFFFFF + 2 wraps to 1 in 32 bits, so a check on the plain
// sum would let that case through.
INSTANTIATE_TEST_SUITE_P(
    AdditionalData, AdditionalDataRead,
    testing::Values(TReadCase{"Whole", 0, 0, 0, kAdditionalDataOk, 0, 100},
                    TReadCase{"RestFromOffset", 0, 32, 0, kAdditionalDataOk, 32, 68},
                    TReadCase{"PartFromOffset", 0, 32, 10, kAdditionalDataOk, 32, 10},
                    TReadCase{"UpToTheEnd", 0, 50, 50, kAdditionalDataOk, 50, 50},
                    TReadCase{"EmptyRestAtTheEnd", 0, 100, 0, kAdditionalDataOk, 0, 0},
                    TReadCase{"LongerThanTheField", 0, 0, 101, kAdditionalDataBadSize, 0, 0},
                    TReadCase{"PastTheEndFromOffset", 0, 90, 20, kAdditionalDataBadSize, 0, 0},
                    TReadCase{"OffsetBeyondTheField", 0, 101, 0, kAdditionalDataBadSize, 0, 0},
                    TReadCase{"HugeOffsetAndLength", 0, 0xFFFFFFFF, 2, kAdditionalDataBadSize, 0,
                              0},
                    TReadCase{"NoSuchField", 1, 0, 0, kAdditionalDataBadIndex, 0, 0}),
    [](const testing::TestParamInfo<TReadCase>& info) { return info.param.name; });

TEST_F(AdditionalDataTest, UnknownTypeAndEmptyDataAreRefusedWithoutWriting) {
    TAdditionalData container(&mDevice);
    EXPECT_EQ(container.AddField(2, 1, Counting(4)), kAdditionalDataBadFieldType);
    // Type 0 marks the end of the list, so a field stored with it would hide itself and whatever
    // comes after it.
    EXPECT_EQ(container.AddField(0, 1, Counting(4)), kAdditionalDataBadFieldType);
    EXPECT_EQ(container.AddField(1, 1, TByteBuffer()), kAdditionalDataBadSize);
    EXPECT_TRUE(mDevice.GetWrites().empty());
    EXPECT_EQ(container.GetFieldCount(), 0);
}

TEST(AdditionalData, FailedAppendLeavesTheStoredFieldsIntact) {
    // Each of the three writes of the second append fails in turn: terminator, data, header.
    for (const size_t failingWrite : {4u, 5u, 6u}) {
        SCOPED_TRACE(failingWrite);
        TMemoryAdditionalDataDevice device;
        MakeEmptyContainer(device);
        // Writes are counted from 1. The first append uses 1 to 3, so 4, 5 and 6 belong to the
        // second.
        device.FailWrite(failingWrite);
        TAdditionalData container(&device);
        ASSERT_EQ(container.AddField(1, 1, Counting(10)), kAdditionalDataOk);

        EXPECT_EQ(container.AddField(1, 1, Counting(20, 100)), kAdditionalDataStorageFailed);
        EXPECT_EQ(container.GetFieldCount(), 1);
        // The failed attempt is recorded as well, so a count equal to its number means that the
        // append stopped right there.
        EXPECT_EQ(device.GetWrites().size(), failingWrite);  // nothing written after the failure

        // The second header would have gone to offset 18, where the first field's terminator lies.
        // Since that write comes last and did not succeed, the list still ends there.
        TAdditionalData reopened(&device);
        ASSERT_EQ(reopened.GetFieldCount(), 1);
        TByteBuffer data;
        ASSERT_EQ(reopened.ReadField(0, data, 0, 0), kAdditionalDataOk);
        EXPECT_EQ(data, Counting(10));
    }
}

TEST_F(AdditionalDataTest, FormatEmptiesAFilledContainer) {
    TAdditionalData container(&mDevice);
    ASSERT_EQ(container.AddField(1, 1, Counting(10)), kAdditionalDataOk);
    ASSERT_EQ(container.Format(), kAdditionalDataOk);
    EXPECT_EQ(container.GetFieldCount(), 0);
    EXPECT_EQ(mDevice.GetBytes(0, 6), (std::vector<uint8_t>{0x01, 0x00, 0x01, 0x00, 0x00, 0x00}));
    // The container object has already dropped its fields. Reopening shows that the storage is
    // empty too.
    EXPECT_EQ(TAdditionalData(&mDevice).GetFieldCount(), 0);
}

TEST_F(AdditionalDataTest, FormatReportsAFailingStorage) {
    {
        TMemoryAdditionalDataDevice device;
        MakeEmptyContainer(device);
        TAdditionalData container(&device);
        device.FailVersionWrite();
        EXPECT_EQ(container.Format(), kAdditionalDataStorageFailed);
        EXPECT_TRUE(device.GetWrites().empty());  // no terminator after a failed version write
    }
    TAdditionalData container(&mDevice);
    ASSERT_EQ(container.AddField(1, 1, Counting(10)), kAdditionalDataOk);
    // The append took three writes, so the next one, the fourth, is made to fail.
    mDevice.FailWrite(mDevice.GetWrites().size() + 1);
    EXPECT_EQ(container.Format(), kAdditionalDataStorageFailed);
    // Even though Format failed, this object no longer offers the old field.
    EXPECT_EQ(container.GetFieldCount(), 0);
}

TEST(AdditionalData, FieldFillingTheStorageToItsLastByteCanBeReopened) {
    // Room for the version record, one 8-byte header, 10 data bytes and the 2 terminator bytes:
    // the terminator cannot be read as a whole header there, yet the container must open.
    TMemoryAdditionalDataDevice device(4 + 8 + 10 + 2);
    MakeEmptyContainer(device);
    {
        TAdditionalData container(&device);
        ASSERT_EQ(container.AddField(1, 1, Counting(10)), kAdditionalDataOk);
        // Its terminator would lie at 18 + 8 + 1 = 27, beyond the 20 bytes of data space. That is
        // the first write of an append, so the stored field is not touched.
        EXPECT_EQ(container.AddField(1, 1, Counting(1)), kAdditionalDataStorageFailed);
    }
    TAdditionalData reopened(&device);
    ASSERT_EQ(reopened.GetFieldCount(), 1);
    TByteBuffer data;
    ASSERT_EQ(reopened.ReadField(0, data, 0, 0), kAdditionalDataOk);
    EXPECT_EQ(data, Counting(10));
}

TEST(AdditionalData, FieldThatDoesNotFitFailsInTheStorage) {
    // One byte less than the field needs: the terminator at data offset 18 takes two bytes, but
    // the data space has only 19. It is written first, so no header reaches the storage and the
    // list stays empty.
    TMemoryAdditionalDataDevice device(4 + 8 + 10 + 1);
    MakeEmptyContainer(device);
    TAdditionalData container(&device);
    EXPECT_EQ(container.AddField(1, 1, Counting(10)), kAdditionalDataStorageFailed);
    EXPECT_EQ(TAdditionalData(&device).GetFieldCount(), 0);
}

TEST(AdditionalData, DamagedFieldListsAreRefused) {
    struct TDamage {
        std::string name;
        std::vector<uint8_t> dataSpace;  // from data offset 0
        uint64_t capacity;
    };
    // The next header lies 8 bytes plus the stated size further on. In the first case 8 +
    // 0xFFFFFFF8 is 2^32, which is 0 in 32 bits. In the second 8 + 65536 passes the end of the
    // device. In the third the next header is due at 10 and only one erased byte is left there. In
    // the last the data space is a single byte.
    const std::vector<TDamage> damages{
        // A size that carries the next header past the 32-bit data space; followed naively it
        // wraps around to offset 0 and the list never ends.
        {"SizeWrappingToTheStart", {0x01, 0x00, 0x01, 0x00, 0xF8, 0xFF, 0xFF, 0xFF}, 65536},
        // A size that points past the end of the storage.
        {"SizeBeyondTheStorage", {0x01, 0x00, 0x01, 0x00, 0x00, 0x00, 0x01, 0x00}, 65536},
        // The list runs into erased bytes that end at the storage's end without a terminator.
        {"NoTerminator", {0x01, 0x00, 0x01, 0x00, 0x02, 0x00, 0x00, 0x00, 0xAA, 0xBB}, 4 + 10 + 1},
        // A data space too small for any header.
        {"UnreadableDataSpace", {}, 5},
    };
    for (const TDamage& damage : damages) {
        SCOPED_TRACE(damage.name);
        TMemoryAdditionalDataDevice device(damage.capacity);
        // The version record is valid in every case, so the refusal must come from walking the
        // headers.
        device.SetBytes(0, {0x01, 0x00, 0x01, 0x00});
        device.SetBytes(4, damage.dataSpace);
        ExpectRefused(device, kBadHeaders, 5);
    }
}

TEST(AdditionalData, FieldCountIsBoundedBySixteenBitIndices) {
    // Empty fields cannot be appended, but a storage can hold their headers.
    const std::vector<uint8_t> emptyField{0x01, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00};
    TMemoryAdditionalDataDevice device(1 << 20);
    device.SetBytes(0, {0x01, 0x00, 0x01, 0x00});
    // 0x10000 headers of 8 bytes fill 524288 bytes, well inside the device, so the refusal is
    // about the number of fields and not about space.
    for (uint64_t field = 0; field < 0x10000; ++field) {
        device.SetBytes(4 + 8 * field, emptyField);
    }
    device.SetBytes(4 + 8 * 0x10000, {0x00, 0x00});
    ExpectRefused(device, kBadHeaders, 5);

    // Puts the terminator over the last header. 0xFFFF fields remain, the largest count that fits
    // 16 bits, and the highest index is 0xFFFE.
    device.SetBytes(4 + 8 * 0xFFFF, {0x00, 0x00});
    TAdditionalData container(&device);
    EXPECT_EQ(container.GetFieldCount(), 0xFFFF);
    TByteBuffer data;
    EXPECT_EQ(container.ReadField(0xFFFE, data, 0, 0), kAdditionalDataOk);
    EXPECT_EQ(data.GetSize(), 0u);
    // The device has room for this field, but its count would no longer fit, so the answer is full
    // and not a storage failure.
    EXPECT_EQ(container.AddField(1, 1, Counting(1)), kAdditionalDataFull);
}

TEST(AdditionalData, FieldEndingBeyondTheThirtyTwoBitDataSpaceIsNotAppended) {
    // One field reaching nearly to the end of the 32-bit data space: the next one's terminator
    // offset would wrap and overwrite the start of the container.
    TMemoryAdditionalDataDevice device(uint64_t{1} << 33);
    device.SetBytes(0, {0x01, 0x00, 0x01, 0x00});
    // The next header is due at 8 + 0xFFFFFFE8 = 0xFFFFFFF0, where the terminator is placed.
    device.SetBytes(4, {0x01, 0x00, 0x01, 0x00, 0xE8, 0xFF, 0xFF, 0xFF});  // 0xFFFFFFE8 bytes
    device.SetBytes(4 + 0xFFFFFFF0ull, {0x00, 0x00});
    TAdditionalData container(&device);
    ASSERT_EQ(container.GetFieldCount(), 1);

    // Header at 0xFFFFFFF0, data from 0xFFFFFFF8: 6 bytes leave the terminator the last two.
    EXPECT_EQ(container.AddField(1, 1, Counting(7)), kAdditionalDataFull);
    EXPECT_TRUE(device.GetWrites().empty());
    EXPECT_EQ(container.AddField(1, 1, Counting(6)), kAdditionalDataOk);
    EXPECT_EQ(device.GetWrites().front(), (TWrite{0xFFFFFFFE, 2}));
    // Walking the list again must accept a terminator in the very last two bytes of the data
    // space.
    EXPECT_EQ(TAdditionalData(&device).GetFieldCount(), 2);
}
