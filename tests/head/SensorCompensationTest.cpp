// The sensor compensation table of a simulated Kolm-XL head: what the load reads where on the
// bus, the block a lookup hands out for a temperature and setting, and the refused tables and
// indices.
#include "head/SensorCompensation.h"

#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "sim/config/SimulationDescriptionReader.h"
#include "sim/head/SimulatedHead.h"
#include "support/SimI2CInterface.h"
#include "util/OrvelException.h"

namespace {

using Words = std::vector<uint32_t>;

constexpr uint8_t kDevice = TSensorCompensation::kKolmXLDeviceAddress;

OrvelSim::CameraDescription KolmXL(const std::string& table) {
    return OrvelSim::SimulationDescriptionReader::ReadText(
               "[Camera1]\nTransport=usb\nProductId=22\n" + table,
               std::filesystem::temp_directory_path())
        .cameras.at(0);
}

// A Kolm-XL head with the table given by description keys, and the table object over its bus.
class SensorCompensationTest : public ::testing::Test {
protected:
    explicit SensorCompensationTest(
        const std::string& table = "SensorCompensationTemperatures=-20,-10\n")
        : head(KolmXL(table)) {
        head.Bus().Log().Clear();
    }

    // (EEPROM offset, byte count) of each read of the compensation EEPROM, in order.
    std::vector<std::pair<uint32_t, size_t>> Reads() {
        std::vector<std::pair<uint32_t, size_t>> reads;
        uint32_t offset = 0;
        for (const OrvelSim::I2CTransfer& transfer : head.Bus().Log().Transfers()) {
            if (transfer.address != kDevice) {
                continue;
            }
            if (transfer.direction == OrvelSim::I2CTransfer::Direction::Write) {
                offset = (uint32_t{transfer.bytes.at(0)} << 8) | transfer.bytes.at(1);
            } else {
                reads.emplace_back(offset, transfer.bytes.size());
            }
        }
        return reads;
    }

    // Replaces EEPROM bytes past the bus.
    void Poke(size_t offset, std::vector<uint8_t> bytes) {
        head.SensorCompensationEeprom()->Load(bytes, offset);
    }

    Words Lookup(int8_t temperature, uint8_t amplifier, uint8_t variant, uint8_t gain,
                 uint8_t speed, int32_t expectedStatus = TSensorCompensation::kOk) {
        Words out;
        EXPECT_EQ(table.GetCoefficients(temperature, amplifier, variant, gain, speed, out),
                  expectedStatus);
        return out;
    }

    OrvelSim::SimulatedHead head;
    OrvelTest::SimI2CInterface bus{head};
    TSensorCompensation table{&bus, kDevice};
};

// Eight consecutive words of a block: 0xPPAVGS00 .. 0xPPAVGS07.
Words Block(uint32_t first, uint32_t count = 8) {
    Words words;
    for (uint32_t i = 0; i < count; ++i) {
        words.push_back(first + i);
    }
    return words;
}

TEST_F(SensorCompensationTest, LoadReadsHeaderPointsAndTheWholeTableOnce) {
    ASSERT_EQ(table.Load(), TSensorCompensation::kOk);
    // Two points, one block per combination: 2 x 72 x 8 words of 4 bytes. The block count goes
    // with the next byte: a transfer moves at least the two bytes that carry its offset.
    const std::vector<std::pair<uint32_t, size_t>> expected{{0, 4}, {4, 2}, {5, 10}, {15, 4608}};
    EXPECT_EQ(Reads(), expected);
}

TEST_F(SensorCompensationTest, LookupHandsOutTheBlockOfTheSettingCombination) {
    ASSERT_EQ(table.Load(), TSensorCompensation::kOk);
    // Point 1 (-10), amplifier 1, variant 2, gain 0, speed 3: combination 67 of the point,
    // words 8 x (72 + 67) on.
    EXPECT_EQ(Lookup(-10, 1, 2, 0, 3), Block(0x01120300));
    EXPECT_EQ(Lookup(-20, 0, 0, 0, 0), Block(0x00000000));
    EXPECT_EQ(Lookup(-20, 0, 1, 2, 1), Block(0x00012100));

    Words out{0xDEADBEEF};
    ASSERT_EQ(table.GetCoefficients(-10, 0, 0, 1, 0, out), TSensorCompensation::kOk);
    EXPECT_EQ(out.size(), 9u) << "the block is appended";
    EXPECT_EQ(out.front(), 0xDEADBEEFu);
    EXPECT_EQ(out.back(), 0x01001007u);
}

TEST_F(SensorCompensationTest, NearestTemperaturePointWinsAndTheFirstOnATie) {
    ASSERT_EQ(table.Load(), TSensorCompensation::kOk);
    const std::array<std::pair<int8_t, uint32_t>, 6> cases{{
        {-15, 0},  // both 5 away: the first point
        {-30, 0},  // below the table
        {-20, 0},
        {-14, 1},
        {-10, 1},
        {100, 1},  // above the table
    }};
    for (const auto& [temperature, point] : cases) {
        EXPECT_EQ(Lookup(temperature, 0, 0, 0, 0).front() >> 24, point)
            << "at " << int{temperature};
    }
}

class SensorCompensationTenPoints : public SensorCompensationTest {
protected:
    SensorCompensationTenPoints()
        : SensorCompensationTest(
              "SensorCompensationTemperatures=-60,-50,-40,-30,-20,-10,0,10,20,30\n"
              "SensorCompensationBlocks=2\n") {}
};

TEST_F(SensorCompensationTenPoints, TenPointsWithoutEndByteAreAllUsed) {
    ASSERT_EQ(table.Load(), TSensorCompensation::kOk);
    EXPECT_EQ(Reads().back(), (std::pair<uint32_t, size_t>{15, 10 * 2304 * 2}));
    for (uint32_t point = 0; point < 10; ++point) {
        const auto temperature = static_cast<int8_t>(-60 + 10 * static_cast<int>(point));
        EXPECT_EQ(Lookup(temperature, 1, 0, 2, 1), Block((point << 24) | 0x00102100, 16));
    }
}

TEST_F(SensorCompensationTest, RefusedTablesReportTheirStepAndLeaveNothingToLookUp) {
    struct Case {
        const char* problem;
        size_t offset;
        std::vector<uint8_t> bytes;
        int32_t status;
    };
    const std::array<Case, 6> cases{{
        {"format 3", 0, {3, 0}, TSensorCompensation::kBadFormat},
        {"version 2", 2, {2, 0}, TSensorCompensation::kBadVersion},
        {"17 blocks", 4, {17}, TSensorCompensation::kBadBlockCount},
        {"no blocks", 4, {0}, TSensorCompensation::kBadBlockCount},
        {"end byte first", 5, {127}, TSensorCompensation::kNoTemperatures},
        {"format in the wrong byte order", 0, {0, 2}, TSensorCompensation::kBadFormat},
    }};
    const std::vector<uint8_t> original = head.SensorCompensationEeprom()->Contents();
    for (const Case& refused : cases) {
        head.SensorCompensationEeprom()->Load(original);
        ASSERT_EQ(table.Load(), TSensorCompensation::kOk);
        Poke(refused.offset, refused.bytes);
        EXPECT_EQ(table.Load(), refused.status) << refused.problem;
        Lookup(-20, 0, 0, 0, 0, TSensorCompensation::kNotLoaded);
    }
}

TEST_F(SensorCompensationTest, UnansweredEepromFailsTheLoad) {
    head.Faults().SetI2CNack(kDevice, true);
    EXPECT_EQ(table.Load(), TSensorCompensation::kReadFailed);
    Lookup(-20, 0, 0, 0, 0, TSensorCompensation::kNotLoaded);
}

TEST_F(SensorCompensationTest, NothingIsHandedOutBeforeALoad) {
    EXPECT_TRUE(Lookup(-20, 0, 0, 0, 0, TSensorCompensation::kNotLoaded).empty());
}

TEST_F(SensorCompensationTest, ReloadReplacesTheTable) {
    ASSERT_EQ(table.Load(), TSensorCompensation::kOk);
    Poke(5, {static_cast<uint8_t>(-5), 127});  // one point left: -5
    ASSERT_EQ(table.Load(), TSensorCompensation::kOk);
    EXPECT_EQ(Reads().back(), (std::pair<uint32_t, size_t>{15, 2304}));
    EXPECT_EQ(Lookup(-40, 1, 2, 2, 3), Block(0x00122300));
}

// Every index is checked, amplifier and variant too: with them unchecked, amplifier 2 at the
// first of two points would hand out a block of the second point.
TEST_F(SensorCompensationTest, SettingIndicesBeyondTheTableAreRefused) {
    ASSERT_EQ(table.Load(), TSensorCompensation::kOk);
    const std::array<std::array<uint8_t, 4>, 5> refused{{
        {2, 0, 0, 0},
        {0, 3, 0, 0},
        {0, 0, 3, 0},
        {0, 0, 0, 4},
        {255, 255, 255, 255},
    }};
    for (const auto& [amplifier, variant, gain, speed] : refused) {
        Words out;
        EXPECT_EQ(table.GetCoefficients(-20, amplifier, variant, gain, speed, out),
                  TSensorCompensation::kIndexOutOfRange);
        EXPECT_TRUE(out.empty());
    }
}

TEST(SensorCompensation, NullBusIsRefusedAtConstruction) {
    try {
        TSensorCompensation table(nullptr, kDevice);
        FAIL() << "no exception";
    } catch (const TOrvelException& error) {
        EXPECT_EQ(error.GetCode(), 100);
        EXPECT_STREQ(error.GetText(), "TSensorCompensation parameter (i2cInterface) is invalid");
    }
}

}  // namespace
