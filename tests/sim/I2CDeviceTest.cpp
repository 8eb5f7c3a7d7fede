// The simulated head's I2C bus and its plain devices: register maps, EEPROMs with their address
// pointers, boundaries and write protection, DAC frames, NACK and the traffic log.
#include <gtest/gtest.h>

#include <memory>
#include <numeric>

#include "sim/config/FaultSwitches.h"
#include "sim/i2c/DacDevice.h"
#include "sim/i2c/EepromDevice.h"
#include "sim/i2c/EepromMemory.h"
#include "sim/i2c/I2CBus.h"
#include "sim/i2c/RegisterMapDevice.h"
#include "sim/i2c/WriteProtectLatch.h"

namespace {

using namespace OrvelSim;
using Bytes = std::vector<uint8_t>;

// Shared bus for the tests below. The fault switches are declared before the bus because it is
// constructed with them, and a test can flip them later to change how the attached devices answer.
class I2CBusTest : public ::testing::Test {
protected:
    // The buffer starts as 0xEE so that a byte the bus failed to fill stands out. The outcome goes
    // to lastResult, since the return value is taken by the data.
    Bytes Read(uint8_t address, size_t count) {
        Bytes bytes(count, 0xEE);
        lastResult = bus.Read(address, bytes);
        return bytes;
    }
    // Sends the pointer bytes and reads in one combined transfer, so the read starts at the
    // address just set.
    Bytes ReadAt(uint8_t address, Bytes pointer, size_t count) {
        Bytes bytes(count, 0xEE);
        lastResult = bus.WriteRead(address, pointer, bytes);
        return bytes;
    }

    FaultSwitches faults;
    I2CBus bus{faults};
    I2CResult lastResult = I2CResult::Ack;
};

TEST_F(I2CBusTest, RegisterMapReturnsTheStringWrittenAtTheRegister) {
    auto device = std::make_shared<RegisterMapDevice>();
    bus.Attach(112, device);
    // The first byte names the register and the rest becomes its string, so both 0x34 and 0x12
    // belong to register 199 and nothing spills into 200.
    EXPECT_EQ(bus.Write(112, Bytes{199, 0x34, 0x12}), I2CResult::Ack);
    EXPECT_EQ(bus.Write(112, Bytes{242, 9}), I2CResult::Ack);

    EXPECT_EQ(ReadAt(112, {199}, 2), (Bytes{0x34, 0x12}));
    // Reading again starts at the beginning of the string, because a register map's pointer does
    // not advance with reads as an EEPROM's does.
    EXPECT_EQ(Read(112, 3), (Bytes{0x34, 0x12, 0})) << "zeros past the string";
    EXPECT_EQ(Read(112, 1), (Bytes{0x34})) << "the pointer stays on its register";
    EXPECT_EQ(ReadAt(112, {200}, 1), (Bytes{0})) << "a neighbour is untouched";
    EXPECT_EQ(device->RegisterByte(242), 9);
}

TEST_F(I2CBusTest, PointerWriteDoesNotChangeTheRegister) {
    auto device = std::make_shared<RegisterMapDevice>();
    bus.Attach(112, device);
    bus.Write(112, Bytes{5, 7});
    // A write of one byte only selects the register. If it counted as a write of an empty string,
    // the 7 stored before would be lost.
    bus.Write(112, Bytes{5});
    EXPECT_EQ(device->Register(5), (Bytes{7}));
    EXPECT_EQ(device->Pointer(), 5);
}

TEST_F(I2CBusTest, RegisterHooksGiveLiveRegisters) {
    auto device = std::make_shared<RegisterMapDevice>();
    bus.Attach(112, device);
    std::vector<Bytes> seen;
    // The hook receives the bytes after the register number, so writing 176, 1 delivers just 1.
    device->SetWriteHook(176, [&](std::span<const uint8_t> written) {
        seen.emplace_back(written.begin(), written.end());
    });
    // The hook's return value is what the host reads, although nothing was ever written to
    // register 128.
    device->SetReadHook(128, [](const Bytes&) { return Bytes{0x80}; });
    bus.Write(112, Bytes{176, 1});
    EXPECT_EQ(seen, (std::vector<Bytes>{{1}}));
    EXPECT_EQ(ReadAt(112, {128}, 1), (Bytes{0x80}));
}

TEST_F(I2CBusTest, AbsentAndFailingDevicesDoNotAcknowledge) {
    bus.Attach(112, std::make_shared<RegisterMapDevice>());
    EXPECT_EQ(bus.Write(20, Bytes{1}), I2CResult::AddressNack);
    // The buffer held 0xEE, so the zeros show that the bus clears it when no device answers.
    EXPECT_EQ(Read(20, 2), (Bytes{0, 0}));
    EXPECT_EQ(lastResult, I2CResult::AddressNack);
    // Attached devices use addresses 1 to 127; 0 and anything from 128 up get no acknowledgement.
    for (const uint8_t reserved : {0, 128, 255}) {
        EXPECT_EQ(bus.Write(reserved, Bytes{1}), I2CResult::AddressNack) << int{reserved};
    }
    // The switch acts on a device that stays attached, and clearing it brings the device back
    // without attaching it again.
    faults.SetI2CNack(112, true);
    EXPECT_EQ(bus.Write(112, Bytes{1, 2}), I2CResult::AddressNack);
    faults.SetI2CNack(112, false);
    EXPECT_EQ(bus.Write(112, Bytes{1, 2}), I2CResult::Ack);
}

TEST_F(I2CBusTest, TrafficLogRecordsEveryTransferWithItsOutcome) {
    bus.Attach(112, std::make_shared<RegisterMapDevice>());
    bus.Write(112, Bytes{3, 4});
    Read(112, 1);
    bus.Write(21, Bytes{9});
    using D = I2CTransfer::Direction;
    // The first write leaves the pointer at register 3, so the read is logged with the 4 it
    // returned. A refused write is logged too, with the data that was offered.
    EXPECT_EQ(bus.Log().Transfers(),
              (std::vector<I2CTransfer>{{D::Write, 112, {3, 4}, I2CResult::Ack},
                                        {D::Read, 112, {4}, I2CResult::Ack},
                                        {D::Write, 21, {9}, I2CResult::AddressNack}}));
    bus.Log().Clear();
    EXPECT_TRUE(bus.Log().Transfers().empty());
}

TEST(I2CTrafficLog, KeepsTheNewestEntriesWhenFull) {
    // With room for two, the third entry pushes out address 1. What remains is listed oldest
    // first.
    I2CTrafficLog log(2);
    for (uint8_t address = 1; address <= 3; ++address) {
        log.Add(I2CTransfer::Direction::Write, address, {}, I2CResult::Ack);
    }
    const auto transfers = log.Transfers();
    ASSERT_EQ(transfers.size(), 2u);
    EXPECT_EQ(transfers[0].address, 2);
    EXPECT_EQ(transfers[1].address, 3);
}

TEST(I2CBus, RefusesDevicesAtReservedAddresses) {
    FaultSwitches faults;
    I2CBus bus(faults);
    EXPECT_THROW(bus.Attach(0, std::make_shared<RegisterMapDevice>()), std::invalid_argument);
    EXPECT_THROW(bus.Attach(128, std::make_shared<RegisterMapDevice>()), std::invalid_argument);
    EXPECT_THROW(bus.Attach(5, nullptr), std::invalid_argument);
}

// A paged medium: devices 80..83, one 256-byte page each, one address byte.
class PagedEepromTest : public I2CBusTest {
protected:
    // Gives every page the same content: the byte at offset n of any page is n, so an expected
    // value can be read off the address. The four devices share one memory but each keeps its own
    // pointer.
    void SetUp() override {
        Bytes image(memory->Size());
        std::iota(image.begin(), image.end(), 0);  // byte i holds i mod 256
        memory->Load(image);
        for (uint8_t page = 0; page < 4; ++page) {
            bus.Attach(80 + page, std::make_shared<EepromDevice>(memory, page * 256u, 256, 1));
        }
    }
    std::shared_ptr<EepromMemory> memory = std::make_shared<EepromMemory>(1024, faults);
};

TEST_F(PagedEepromTest, RandomReadSetsThePointerAndBurstsContinueFromIt) {
    // Reading one byte at 16 leaves the pointer at 17. The next burst returns 17 to 19 and leaves
    // it at 20.
    EXPECT_EQ(ReadAt(81, {16}, 1), (Bytes{16}));
    EXPECT_EQ(Read(81, 3), (Bytes{17, 18, 19})) << "burst from the current address";
    EXPECT_EQ(Read(81, 2), (Bytes{20, 21}));
    EXPECT_EQ(Read(80, 1), (Bytes{0})) << "each address keeps its own pointer";
}

TEST_F(PagedEepromTest, RowWriteLandsInItsPage) {
    // The braces make a vector with the single element 32, the row's address within the page;
    // parentheses would make 32 zeros.
    Bytes row{32};
    for (uint8_t i = 0; i < 16; ++i) {
        row.push_back(static_cast<uint8_t>(0xA0 + i));
    }
    EXPECT_EQ(bus.Write(82, row), I2CResult::Ack);
    const Bytes contents = memory->Contents();
    // Device 82 is the third page and starts at 512, so the sixteen bytes land in cells 544 to
    // 559.
    EXPECT_EQ(contents[512 + 32], 0xA0);
    EXPECT_EQ(contents[512 + 47], 0xAF);
    EXPECT_EQ(contents[512 + 48], 48) << "nothing beyond the row";
    EXPECT_EQ(ReadAt(82, {32}, 2), (Bytes{0xA0, 0xA1}));
}

TEST_F(PagedEepromTest, TransfersPastTheEndOfADeviceWrapInsideIt) {
    // The pointer wraps at the device's 256 bytes, not at the end of the shared memory. The same
    // holds for writes: 0xAA goes to 255 and 0xBB to cell 0, not 256.
    EXPECT_EQ(ReadAt(80, {254}, 4), (Bytes{254, 255, 0, 1}));
    EXPECT_EQ(bus.Write(80, Bytes{255, 0xAA, 0xBB}), I2CResult::Ack);
    const Bytes contents = memory->Contents();
    EXPECT_EQ(contents[255], 0xAA);
    EXPECT_EQ(contents[0], 0xBB);
    EXPECT_EQ(contents[256], 0) << "the next device is not written";
}

TEST_F(I2CBusTest, WideEepromTakesABigEndianAddress) {
    auto memory = std::make_shared<EepromMemory>(65536, faults);
    bus.Attach(0x52, std::make_shared<EepromDevice>(memory, 0, 65536, 2));
    // The first two bytes are the address with the high one first, 0x1234, and only 7 and 8 are
    // data.
    EXPECT_EQ(bus.Write(0x52, Bytes{0x12, 0x34, 7, 8}), I2CResult::Ack);
    const Bytes contents = memory->Contents();
    EXPECT_EQ(contents[0x1234], 7);
    EXPECT_EQ(contents[0x1235], 8);
    EXPECT_EQ(ReadAt(0x52, {0x12, 0x34}, 3), (Bytes{7, 8, EepromMemory::kBlank}));
    EXPECT_EQ(ReadAt(0x52, {0xFF, 0xFF}, 2), (Bytes{EepromMemory::kBlank, EepromMemory::kBlank}));
    // Reading the last cell alone moves the pointer past the end, so the read that follows starts
    // again at address 0.
    EXPECT_EQ(ReadAt(0x52, {0xFF, 0xFF}, 1), (Bytes{EepromMemory::kBlank}));
    EXPECT_EQ(Read(0x52, 1), (Bytes{EepromMemory::kBlank})) << "wrapped to address 0";
    EXPECT_EQ(memory->Contents()[0], EepromMemory::kBlank);
}

TEST_F(I2CBusTest, IncompleteAddressLeavesThePointer) {
    auto memory = std::make_shared<EepromMemory>(65536, faults);
    memory->Load(Bytes{1, 2, 3, 4});
    bus.Attach(81, std::make_shared<EepromDevice>(memory, 0, 65536, 2));
    // Reads cell 2 and leaves the pointer at 3. The lone address byte in the next transfer is too
    // short for a two-byte address, so that read returns cell 3, which holds 4.
    ReadAt(81, {0, 2}, 1);
    EXPECT_EQ(ReadAt(81, {0}, 1), (Bytes{4}));
    EXPECT_EQ(lastResult, I2CResult::Ack);
}

// The additional-data EEPROMs behind the 0x2F protection register.
class ProtectedEepromTest : public I2CBusTest {
protected:
    void SetUp() override {
        // The gate is asked at each write and lets it through when it returns true, so a change of
        // the latch takes effect at once. Both tests and bus traffic work on the same latch.
        memory->SetWriteGate([this] { return !latch->IsSet(); });
        bus.Attach(0x56, std::make_shared<EepromDevice>(memory, 0, 65536, 2));
        auto protection = std::make_shared<RegisterMapDevice>();
        // Register 0 passes its value to the latch. front() needs at least one byte, and every
        // write these tests send to 0x2F carries one after the register number.
        protection->SetWriteHook(0, [latch = latch](std::span<const uint8_t> written) {
            latch->ApplyRegisterValue(written.front());
        });
        bus.Attach(0x2F, protection);
    }
    // Looks at the memory directly, without bus traffic that would move the device's pointer.
    uint8_t CellAt(size_t address) const { return memory->Contents()[address]; }

    std::shared_ptr<WriteProtectLatch> latch = std::make_shared<WriteProtectLatch>();
    std::shared_ptr<EepromMemory> memory = std::make_shared<EepromMemory>(65536, faults);
};

TEST_F(ProtectedEepromTest, ProtectionRefusesWritesUntilReleased) {
    EXPECT_EQ(bus.Write(0x56, Bytes{0, 4, 1, 2}), I2CResult::DataNack) << "protected at power-up";
    EXPECT_EQ(CellAt(4), EepromMemory::kBlank);

    // 0x00 releases the protection and 0xFF sets it again. The refused write leaves the cell as it
    // was.
    EXPECT_EQ(bus.Write(0x2F, Bytes{0, 0x00}), I2CResult::Ack);
    EXPECT_EQ(bus.Write(0x56, Bytes{0, 4, 1, 2}), I2CResult::Ack);
    EXPECT_EQ(CellAt(4), 1);

    bus.Write(0x2F, Bytes{0, 0xFF});
    EXPECT_EQ(bus.Write(0x56, Bytes{0, 4, 9}), I2CResult::DataNack);
    EXPECT_EQ(CellAt(4), 1);
    EXPECT_EQ(ReadAt(0x56, {0, 4}, 2), (Bytes{1, 2})) << "reads are never protected";
}

TEST_F(ProtectedEepromTest, OtherProtectionRegisterValuesLeaveTheLatch) {
    bus.Write(0x2F, Bytes{0, 0x00});
    // The latch was released first, so this shows that 0x40 does not set it; only the state after
    // a release is checked.
    bus.Write(0x2F, Bytes{0, 0x40});
    EXPECT_FALSE(latch->IsSet());
}

TEST_F(ProtectedEepromTest, WriteFaultsFailOrCorruptTheWrite) {
    // With the protection released, the refusal below can only come from the fault switch.
    bus.Write(0x2F, Bytes{0, 0x00});
    faults.eepromWriteFails = true;
    EXPECT_EQ(bus.Write(0x56, Bytes{0, 8, 0x10}), I2CResult::DataNack);
    EXPECT_EQ(CellAt(8), EepromMemory::kBlank);
    faults.eepromWriteFails = false;

    faults.eepromReadBackDiffers = true;
    // The corrupted write is still acknowledged, so a host notices only by reading back. Just the
    // first byte differs, 0x11 in place of 0x10; the second is stored as sent.
    EXPECT_EQ(bus.Write(0x56, Bytes{0, 8, 0x10, 0x20}), I2CResult::Ack);
    EXPECT_EQ(CellAt(8), 0x11);
    EXPECT_EQ(CellAt(9), 0x20);
}

TEST(EepromMemory, RefusesImagesThatDoNotFit) {
    FaultSwitches faults;
    EepromMemory memory(16, faults);
    EXPECT_THROW(memory.Load(Bytes(17)), std::length_error);
    // Two bytes from offset 15 would end at 17 in a memory of 16, while the single byte below
    // fills exactly the last cell.
    EXPECT_THROW(memory.Load(Bytes(2), 15), std::length_error);
    EXPECT_NO_THROW(memory.Load(Bytes(1, 5), 15));
    EXPECT_EQ(memory.Contents()[15], 5);
}

TEST(EepromDevice, RefusesWindowsOutsideItsMemory) {
    FaultSwitches faults;
    auto memory = std::make_shared<EepromMemory>(512, faults);
    // The window would run from 256 to 768 in a memory of 512. The next two are refused for an
    // empty window and for a three-byte address.
    EXPECT_THROW(EepromDevice(memory, 256, 512, 1), std::invalid_argument);
    EXPECT_THROW(EepromDevice(memory, 0, 0, 1), std::invalid_argument);
    EXPECT_THROW(EepromDevice(memory, 0, 256, 3), std::invalid_argument);
}

TEST(DacDevice, DecodesTwelveBitFramesPerChannel) {
    DacDevice dac;
    // Two frames in one write, then an incomplete one that is ignored.
    const Bytes frames{4, 0x20 | 0x0A, 0xBC, 12, 47, 255, 1, 0x2F};
    EXPECT_EQ(dac.Write(frames), I2CResult::Ack);
    // A frame is the channel, then the command in the upper four bits with the value's top four
    // below it, then the low eight. 0x2A, 0xBC gives command 2 and value 0xABC; 47, 255 gives
    // 0xFFF, or 4095.
    EXPECT_EQ(dac.Value(4), 0xABC);
    EXPECT_EQ(dac.ChannelState(4).command, 2);
    EXPECT_EQ(dac.Value(12), 4095);
    // The trailing 1, 0x2F lacks its third byte, so channel 1 stays unwritten although the whole
    // transfer was acknowledged.
    EXPECT_FALSE(dac.ChannelState(1).written);
}

TEST(DacDevice, EightBitWritesFillTheTopOfTheRange) {
    DacDevice dac;
    const uint8_t code = 0x5C;  // the host's 8-bit encoding: [ch, 32 + bits 4-7, bits 0-3 x 16]
    dac.Write(
        Bytes{1, static_cast<uint8_t>(32 + (code >> 4)), static_cast<uint8_t>((code & 15) * 16)});
    // 0x5C is sent as 0x25, 0xC0, which decodes to 0x5C0: the eight bits sit at the top of the
    // twelve and the lowest four are zero.
    EXPECT_EQ(dac.Value(1), code << 4);
}

}  // namespace
