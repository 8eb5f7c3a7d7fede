// The additional-data storage over the simulated head's EEPROM chain: addressing, transfers split
// at EEPROM boundaries, the write protection around every write as the bus sees it, and the
// container's round trip through the EEPROMs.
#include "settings/AdditionalDataEEPROM.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "SimulatedAdditionalDataHead.h"
#include "settings/AdditionalData.h"
#include "util/OrvelException.h"

namespace {

using OrvelSim::I2CResult;
using OrvelSim::I2CTransfer;
using OrvelTest::SimulatedAdditionalDataHead;
using Bytes = std::vector<uint8_t>;

// The tests tell protection traffic from EEPROM traffic by this bus address. It is not in the
// EEPROM list, so a fault set on it blocks the protection writes and leaves the EEPROMs themselves
// answering.
constexpr uint8_t kProtect = 0x2F;
constexpr uint32_t kEepromSize = 65536;
// Four EEPROMs form one chain of 262144 bytes, and the version record takes the first 4. Data
// offset n therefore lies at chain address n + 4, and the last valid data offset is 262139.
constexpr uint32_t kDataSpaceSize = 4 * kEepromSize - 4;

// The result is part of the comparison with the recorded traffic, so a write the bus is expected
// to refuse must name its nack here.
I2CTransfer Sent(uint8_t address, Bytes bytes, I2CResult result = I2CResult::Ack) {
    return {I2CTransfer::Direction::Write, address, std::move(bytes), result};
}

I2CTransfer Received(uint8_t address, Bytes bytes) {
    return {I2CTransfer::Direction::Read, address, std::move(bytes), I2CResult::Ack};
}

// The version record and a terminator at data offset 0: what a container can be opened on.
const Bytes kEmptyContainer{0x01, 0x00, 0x01, 0x00, 0x00, 0x00};

// These two writes bracket each data write. They differ only in the second byte, so a swapped
// order shows up in the traffic comparison.
const I2CTransfer kRelease = Sent(kProtect, {0x00, 0x00});
const I2CTransfer kSetProtection = Sent(kProtect, {0x00, 0xFF});

// `size` bytes of a sequence that does not repeat within 251 bytes.
Bytes Pattern(uint32_t size, uint8_t seed = 0) {
    // 251 divides neither 256 nor 65536, so data stored a page or a whole EEPROM away from its
    // place does not match by chance. For example, the byte 65536 places later differs by 65536 %
    // 251 = 25 steps.
    Bytes bytes(size);
    for (uint32_t i = 0; i < size; ++i) {
        bytes[i] = static_cast<uint8_t>((i + seed) % 251);
    }
    return bytes;
}

TByteBuffer ToBuffer(const Bytes& bytes) {
    TByteBuffer buffer(static_cast<uint32_t>(bytes.size()));
    std::copy(bytes.begin(), bytes.end(), buffer.GetData());
    return buffer;
}

Bytes ToBytes(const TByteBuffer& buffer) {
    return {buffer.GetBytes().begin(), buffer.GetBytes().end()};
}

Bytes Concat(Bytes front, const Bytes& back) {
    front.insert(front.end(), back.begin(), back.end());
    return front;
}

// The range is not checked: from + count must not exceed the size of bytes, or the iterators run
// past the end.
Bytes Slice(const Bytes& bytes, size_t from, size_t count) {
    return {bytes.begin() + static_cast<std::ptrdiff_t>(from),
            bytes.begin() + static_cast<std::ptrdiff_t>(from + count)};
}

// The high byte goes first, so 65534 becomes 0xFF, 0xFE. The address is the one within a single
// EEPROM and must be below 65536, since the casts drop the higher bits.
Bytes MemoryAddress(uint32_t address) {
    return {static_cast<uint8_t>(address >> 8), static_cast<uint8_t>(address & 0xFF)};
}

class AdditionalDataEEPROMTest : public testing::Test {
protected:
    // GoogleTest builds a new fixture for each test, so stored bytes, recorded traffic and
    // injected faults do not carry over from one test to the next.
    SimulatedAdditionalDataHead sim;
};

TEST_F(AdditionalDataEEPROMTest, ReadAtDataOffsetZeroIsOneTransferAtMemoryAddressFour) {
    const Bytes stored = Pattern(8, 0x10);
    sim.LoadChain(4, stored);
    TByteBuffer buffer(8);
    ASSERT_EQ(sim.storage.Read(0, buffer), kEepromOk);
    EXPECT_EQ(ToBytes(buffer), stored);
    // A read is two transfers to the same EEPROM: a write of the two address bytes, then the read
    // of the data. It needs no protection writes. Loading the chain beforehand leaves no trace in
    // the traffic.
    EXPECT_EQ(sim.Traffic(), (std::vector{Sent(0x52, {0x00, 0x04}), Received(0x52, stored)}));
}

// One EEPROM's part of a transfer: its address, the memory address and the byte count.
struct Chunk {
    uint8_t eeprom;
    uint32_t address;
    uint32_t count;
};

TEST(AdditionalDataEEPROM, TransfersAreSplitAtEepromBoundariesOneTransactionPerEeprom) {
    struct Case {
        std::string name;
        uint32_t offset;
        uint32_t size;
        std::vector<Chunk> chunks;
    };
    // The chunks follow from offset + 4. In the third case 65000 + 4 = 65004 leaves 65536 - 65004
    // = 532 bytes in the first EEPROM; the second takes 65536, and 131072 - 532 - 65536 = 65004
    // remain for the third. The counts of a case must add up to its size, because the loops below
    // cut the data by them.
    const Case cases[] = {
        {"across the first boundary", 65530, 4, {{0x52, 65534, 2}, {0x53, 0, 2}}},
        {"the last 4 bytes of the data space", kDataSpaceSize - 4, 4, {{0x57, 65532, 4}}},
        {"a whole EEPROM and parts of two",
         65000,
         2 * kEepromSize,
         {{0x52, 65004, 532}, {0x53, 0, kEepromSize}, {0x56, 0, 65004}}},
        {"the whole data space",
         0,
         kDataSpaceSize,
         {{0x52, 4, kEepromSize - 4},
          {0x53, 0, kEepromSize},
          {0x56, 0, kEepromSize},
          {0x57, 0, kEepromSize}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes data = Pattern(c.size, 7);
        {
            // Reading and writing each get their own head, so the write check cannot pass on bytes
            // loaded for the read, and each traffic list starts empty.
            SimulatedAdditionalDataHead sim;
            sim.LoadChain(uint64_t{c.offset} + 4, data);
            TByteBuffer buffer(c.size);
            ASSERT_EQ(sim.storage.Read(c.offset, buffer), kEepromOk);
            EXPECT_EQ(ToBytes(buffer), data);
            std::vector<I2CTransfer> expected;
            size_t done = 0;
            for (const Chunk& chunk : c.chunks) {
                expected.push_back(Sent(chunk.eeprom, MemoryAddress(chunk.address)));
                expected.push_back(Received(chunk.eeprom, Slice(data, done, chunk.count)));
                done += chunk.count;
            }
            EXPECT_EQ(sim.Traffic(), expected);
        }
        {
            SimulatedAdditionalDataHead sim;
            ASSERT_EQ(sim.storage.Write(c.offset, ToBuffer(data)), kEepromOk);
            EXPECT_EQ(sim.ChainBytes(uint64_t{c.offset} + 4, c.size), data);
            std::vector<I2CTransfer> expected;
            size_t done = 0;
            for (const Chunk& chunk : c.chunks) {
                // Protection is released and set again around each chunk, not once around the
                // whole transfer. A write over four EEPROMs thus gives twelve transfers.
                expected.push_back(kRelease);
                expected.push_back(Sent(chunk.eeprom, Concat(MemoryAddress(chunk.address),
                                                             Slice(data, done, chunk.count))));
                expected.push_back(kSetProtection);
                done += chunk.count;
            }
            EXPECT_EQ(sim.Traffic(), expected);
        }
    }
}

TEST_F(AdditionalDataEEPROMTest, TransfersOutsideTheChainAreRefusedWithoutBusTraffic) {
    struct Case {
        std::string name;
        uint32_t offset;
        uint32_t size;
    };
    const uint32_t last = std::numeric_limits<uint32_t>::max();
    // The first case ends at 262141, one past the data space. The last two catch a bounds check
    // done in 32 bits: last - 3 + 4 wraps to 0 and last + 4 wraps to 3, both inside the version
    // record.
    const Case cases[] = {
        {"one byte past the end", kDataSpaceSize - 3, 4},
        {"starting at the end", kDataSpaceSize, 1},
        {"an offset that would wrap onto the version record", last - 3, 8},
        {"the last 32-bit offset", last, 1},
    };
    const Bytes versionRecord{0x01, 0x00, 0x01, 0x00};
    // A known record is stored first, so that a write wrapping round to chain address 0 would be
    // seen in the final check.
    sim.LoadChain(0, versionRecord);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TByteBuffer buffer(c.size);
        EXPECT_EQ(sim.storage.Read(c.offset, buffer), kEepromOutOfRange);
        EXPECT_EQ(sim.storage.Write(c.offset, ToBuffer(Pattern(c.size))), kEepromOutOfRange);
    }
    EXPECT_TRUE(sim.Traffic().empty());
    EXPECT_EQ(sim.ChainBytes(0, 4), versionRecord);
}

TEST_F(AdditionalDataEEPROMTest, EmptyBuffersAreRefusedWithoutBusTraffic) {
    // Offset 0 is valid, so the refusal can only come from the buffer's size, and it has its own
    // code, distinct from the out-of-range one.
    TByteBuffer empty;
    EXPECT_EQ(sim.storage.Read(0, empty), kEepromEmptyBuffer);
    EXPECT_EQ(sim.storage.Write(0, empty), kEepromEmptyBuffer);
    EXPECT_TRUE(sim.Traffic().empty());
}

TEST_F(AdditionalDataEEPROMTest, OneByteReadHandsTheBusATwoByteAreaWithTheAddress) {
    sim.LoadChain(4 + 0x1234, Bytes{0xA5});
    TByteBuffer buffer(1);
    // The memory address needs two bytes although the buffer holds one. Offset 0x1234 + 4 gives
    // 0x1238, and both bytes must reach the bus while just one data byte comes back.
    ASSERT_EQ(sim.storage.Read(0x1234, buffer), kEepromOk);
    EXPECT_EQ(buffer.GetData()[0], 0xA5);
    EXPECT_EQ(sim.Traffic(), (std::vector{Sent(0x52, {0x12, 0x38}), Received(0x52, {0xA5})}));
}

TEST_F(AdditionalDataEEPROMTest, WriteReleasesTheProtectionWritesTheDataAndSetsItAgain) {
    const Bytes data = Pattern(10, 0x30);
    ASSERT_EQ(sim.storage.Write(0, ToBuffer(data)), kEepromOk);
    EXPECT_EQ(sim.Traffic(),
              (std::vector{kRelease, Sent(0x52, Concat({0x00, 0x04}, data)), kSetProtection}));
    EXPECT_EQ(sim.ChainBytes(4, 10), data);
    EXPECT_TRUE(sim.head.WriteProtect().IsSet());
}

TEST_F(AdditionalDataEEPROMTest, FailedDataWriteLeavesTheEepromsWriteProtected) {
    // This fault hits the data write alone; the protection writes around it are still
    // acknowledged. The call must report the failed data write even though the transfer after it
    // succeeds.
    sim.head.Faults().eepromWriteFails = true;
    const Bytes data = Pattern(10);
    EXPECT_EQ(sim.storage.Write(0, ToBuffer(data)), kEepromTransferFailed);
    EXPECT_EQ(sim.Traffic(),
              (std::vector{kRelease, Sent(0x52, Concat({0x00, 0x04}, data), I2CResult::DataNack),
                           kSetProtection}));
    EXPECT_TRUE(sim.head.WriteProtect().IsSet());
}

TEST_F(AdditionalDataEEPROMTest, FailingChunkEndsTheWriteAndKeepsTheChunksBeforeIt) {
    // Offset 65530 puts 2 bytes at the end of 0x52 and the other 4 at the start of 0x53, so the
    // first chunk succeeds and the second is refused. There is no rollback: the first 2 bytes
    // stay, and the 4 after them keep the erased value 0xFF.
    sim.head.Faults().SetI2CNack(0x53, true);
    const Bytes data = Pattern(6, 0x40);
    EXPECT_EQ(sim.storage.Write(65530, ToBuffer(data)), kEepromTransferFailed);
    EXPECT_EQ(sim.ChainBytes(65534, 2), Slice(data, 0, 2));
    EXPECT_EQ(sim.ChainBytes(kEepromSize, 4), Bytes(4, 0xFF));
    const std::vector<I2CTransfer> traffic = sim.Traffic();
    // Calling back() on an empty vector is undefined, so the test must stop here if nothing was
    // recorded.
    ASSERT_FALSE(traffic.empty());
    EXPECT_EQ(traffic.back(), kSetProtection);
    EXPECT_TRUE(sim.head.WriteProtect().IsSet());
}

TEST_F(AdditionalDataEEPROMTest, RefusedReleaseWritesNoData) {
    sim.head.Faults().SetI2CNack(kProtect, true);
    EXPECT_EQ(sim.storage.Write(0, ToBuffer(Pattern(10))), kEepromTransferFailed);
    EXPECT_EQ(sim.storage.SetVersion({1, 1}), kEepromTransferFailed);
    // Only the address is checked, so the test leaves open how many protection writes are tried
    // after the refusal. What matters is that no transfer goes to an EEPROM.
    for (const I2CTransfer& transfer : sim.Traffic()) {
        EXPECT_EQ(transfer.address, kProtect);
    }
    // The 14 bytes cover both refused writes: 4 of the version record and 10 of data.
    EXPECT_EQ(sim.ChainBytes(0, 14), Bytes(14, 0xFF));
}

TEST_F(AdditionalDataEEPROMTest, VersionRecordIsTwoLittleEndianWordsAtTheStartOfTheFirstEeprom) {
    sim.LoadChain(0, Bytes{0x01, 0x00, 0x01, 0x00});
    TAdditionalDataVersion version;
    // The version calls address the chain from 0, without the 4-byte shift that Read and Write
    // apply.
    ASSERT_EQ(sim.storage.GetVersion(version), kEepromOk);
    EXPECT_EQ(version.first, 1);
    EXPECT_EQ(version.second, 1);
    EXPECT_EQ(sim.Traffic(),
              (std::vector{Sent(0x52, {0x00, 0x00}), Received(0x52, {0x01, 0x00, 0x01, 0x00})}));

    sim.ClearTraffic();
    // Four different bytes make a swap of the words, or of the bytes within a word, visible.
    ASSERT_EQ(sim.storage.SetVersion({0x0201, 0x0403}), kEepromOk);
    EXPECT_EQ(sim.ChainBytes(0, 4), (Bytes{0x01, 0x02, 0x03, 0x04}));
    EXPECT_EQ(
        sim.Traffic(),
        (std::vector{kRelease, Sent(0x52, {0x00, 0x00, 0x01, 0x02, 0x03, 0x04}), kSetProtection}));
}

TEST_F(AdditionalDataEEPROMTest, FailedVersionReadLeavesTheRecordAlone) {
    sim.head.Faults().SetI2CNack(0x52, true);
    // Values that the EEPROM did not supply show whether a failed read touches the caller's
    // record.
    TAdditionalDataVersion version{7, 9};
    EXPECT_EQ(sim.storage.GetVersion(version), kEepromTransferFailed);
    EXPECT_EQ(version.first, 7);
    EXPECT_EQ(version.second, 9);
}

TEST(AdditionalDataEEPROM, ConstructionRefusesMissingOrUnusableParts) {
    SimulatedAdditionalDataHead sim;
    const std::string badList = "TAdditionalDataEEPROM parameter (EepromInfoList) invalid size";
    struct Case {
        std::string name;
        TI2CInterface* i2c;
        // An absent list is passed as a null pointer, while an empty list is a valid pointer to no
        // entries. The constructor reports the two with different texts.
        std::optional<EepromInfoList> list;
        std::string text;
    };
    // The size limits are tested just outside their bounds: the first EEPROM must hold the 4-byte
    // record, so 3 is refused, and 65537 bytes would need an address above 0xFFFF.
    const Case cases[] = {
        {"no bus interface", nullptr, EepromInfoList{{0x52, 65536}},
         "TAdditionalDataEEPROM parameter (i2cInterface) is invalid"},
        {"no list", &sim.i2c, std::nullopt,
         "TAdditionalDataEEPROM parameter (EepromInfoList) is invalid"},
        {"empty list", &sim.i2c, EepromInfoList{}, badList},
        {"first EEPROM smaller than the version record", &sim.i2c, EepromInfoList{{0x52, 3}},
         badList},
        {"an EEPROM beyond 16-bit addresses", &sim.i2c,
         EepromInfoList{{0x52, 65536}, {0x53, 65537}}, badList},
        {"an EEPROM of no bytes", &sim.i2c, EepromInfoList{{0x52, 65536}, {0x53, 0}}, badList},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            TAdditionalDataEEPROM storage(c.i2c, c.list ? &*c.list : nullptr);
            // Reached only when the constructor did not throw, so a missing refusal fails the case
            // instead of passing unnoticed.
            ADD_FAILURE() << "constructed";
        } catch (const TOrvelException& exception) {
            EXPECT_EQ(exception.GetText(), c.text);
            EXPECT_EQ(exception.GetCode(), 100);
        }
    }
}

TEST(AdditionalDataEEPROM, OnlyVexaUltraAndYsoltHeadsHaveTheFourEepromChain) {
    for (const int32_t product : {17, 18, 21}) {
        const EepromInfoList list = MakeAdditionalDataEepromList(product);
        ASSERT_EQ(list.size(), 4u) << product;
        // The order matters as well as the set: it is the order in which the chain runs, with 0x56
        // following 0x53.
        const uint8_t addresses[] = {0x52, 0x53, 0x56, 0x57};
        for (size_t i = 0; i < list.size(); ++i) {
            EXPECT_EQ(list[i].address, addresses[i]);
            EXPECT_EQ(list[i].size, kEepromSize);
        }
    }
    // 19 lies between the accepted 18 and 21, so a plain range check on the product number would
    // fail here.
    for (const int32_t product : {-1, 0, 12, 19, 22}) {
        EXPECT_TRUE(MakeAdditionalDataEepromList(product).empty()) << product;
    }
}

TEST_F(AdditionalDataEEPROMTest, ContainerRoundTripsThroughTheSimulatedEeproms) {
    EXPECT_THROW(TAdditionalData blank(&sim.storage), TOrvelException)
        << "erased EEPROMs hold no container";

    // The container reads the storage when it is constructed, so a valid empty one must be in
    // place even though Format is called right after.
    sim.LoadChain(0, kEmptyContainer);
    const Bytes large = Pattern(70000, 3);  // runs from 0x52 into 0x53
    const Bytes small = Pattern(100, 9);
    {
        // The inner scope ends this container before the reopening, so the fields found later can
        // come only from the EEPROMs.
        TAdditionalData container(&sim.storage);
        ASSERT_EQ(container.Format(), kAdditionalDataOk);
        ASSERT_EQ(container.AddField(1, 1, ToBuffer(large)), kAdditionalDataOk);
        ASSERT_EQ(container.AddField(1, 2, ToBuffer(small)), kAdditionalDataOk);
    }
    EXPECT_TRUE(sim.head.WriteProtect().IsSet());

    TAdditionalDataEEPROM reopenedStorage(&sim.i2c, &sim.eeproms);
    TAdditionalData reopened(&reopenedStorage);
    ASSERT_EQ(reopened.GetFieldCount(), 2);
    uint16_t type = 0;
    uint16_t version = 0;
    ASSERT_EQ(reopened.GetFieldInfo(1, type, version), kAdditionalDataOk);
    EXPECT_EQ(version, 2);
    TByteBuffer field;
    ASSERT_EQ(reopened.ReadField(0, field, 0, 0), kAdditionalDataOk);
    EXPECT_EQ(ToBytes(field), large);
    // The same buffer is used again after holding 70000 bytes; the comparison also checks that it
    // comes back with 100.
    ASSERT_EQ(reopened.ReadField(1, field, 0, 0), kAdditionalDataOk);
    EXPECT_EQ(ToBytes(field), small);
    // The second field's header and data follow the first without a gap, then the terminator.
    EXPECT_EQ(sim.ChainBytes(4 + 8 + 70000, 8), (Bytes{0x01, 0x00, 0x02, 0x00, 100, 0, 0, 0}));
    // The terminator lies right after the second field's data: 4 + 8 + 70000 + 8 + 100 = chain
    // address 70120.
    EXPECT_EQ(sim.ChainBytes(4 + 8 + 70000 + 8 + 100, 2), (Bytes{0x00, 0x00}));
}

// The container's append writes its header last, over the old terminator. Here the header
// falls into the first EEPROM and the new data into the second, so refusing the first EEPROM
// fails just the header write, and the stored list must read back as it was.
TEST_F(AdditionalDataEEPROMTest, AppendWhoseHeaderWriteFailsLeavesTheStoredFieldsIntact) {
    sim.LoadChain(0, kEmptyContainer);
    // 65536 - 4 - 8 - 8 = 65516 data bytes. After the version record and the first header they end
    // at 4 + 8 + 65516 = 65528, which leaves exactly one 8-byte header in 0x52, and the next
    // field's data starts at byte 0 of 0x53.
    const Bytes first = Pattern(kEepromSize - 4 - 8 - 8, 1);  // next header at 65528..65535
    {
        TAdditionalData container(&sim.storage);
        ASSERT_EQ(container.Format(), kAdditionalDataOk);
        ASSERT_EQ(container.AddField(1, 1, ToBuffer(first)), kAdditionalDataOk);
        // The fault must be set only after the first field is stored, since that field lies in
        // 0x52 too.
        sim.head.Faults().SetI2CNack(0x52, true);
        sim.ClearTraffic();
        EXPECT_EQ(container.AddField(1, 1, ToBuffer(Pattern(50))), kAdditionalDataStorageFailed);
        EXPECT_EQ(container.GetFieldCount(), 1);
        // Reopening reads the list from 0x52, so the EEPROM has to answer again.
        sim.head.Faults().SetI2CNack(0x52, false);
    }
    const std::vector<I2CTransfer> traffic = sim.Traffic();
    // Three writes of three transfers each: release, data, set protection. The data writes are
    // therefore at indices 1, 4 and 7, and the assertion keeps those accesses within the vector.
    ASSERT_EQ(traffic.size(), 9u) << "terminator and data into 0x53, then the refused header";
    EXPECT_EQ(traffic[1].address, 0x53);
    EXPECT_EQ(traffic[4].address, 0x53);
    EXPECT_EQ(traffic[7],
              Sent(0x52, Concat(MemoryAddress(65528), {0x01, 0x00, 0x01, 0x00, 50, 0, 0, 0}),
                   I2CResult::AddressNack));
    EXPECT_TRUE(sim.head.WriteProtect().IsSet());

    // The refused header left the old terminator at 65528 in place, so the list still ends after
    // the first field and the 50 bytes already written to 0x53 are not reached.
    TAdditionalData reopened(&sim.storage);
    ASSERT_EQ(reopened.GetFieldCount(), 1);
    TByteBuffer field;
    ASSERT_EQ(reopened.ReadField(0, field, 0, 0), kAdditionalDataOk);
    EXPECT_EQ(ToBytes(field), first);
}

}  // namespace
