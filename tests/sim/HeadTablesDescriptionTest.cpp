// The description keys of the head tables: the sensor compensation EEPROM at device 84 built
// from its temperature points and block count, and heads without the SRN scratch registers.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "sim/config/SimulationDescriptionReader.h"
#include "sim/head/SimulatedHead.h"

namespace {

using namespace OrvelSim;
using Bytes = std::vector<uint8_t>;

// The keys are appended to the camera section, so they must be complete lines. Parse errors pass
// through to the caller, which the refusal test depends on. The camera is returned by value
// because the description it comes from is a temporary.
CameraDescription Camera(const std::string& keys) {
    return SimulationDescriptionReader::ReadText("[Camera1]\nTransport=usb\nProductId=22\n" + keys,
                                                 std::filesystem::temp_directory_path())
        .cameras.at(0);
}

TEST(HeadTablesDescription, CompensationEepromHoldsHeaderPointsAndSelfNamingWords) {
    SimulatedHead head(
        Camera("SensorCompensationTemperatures=-20, 5\nSensorCompensationBlocks=2\n"));
    ASSERT_NE(head.SensorCompensationEeprom(), nullptr);
    const Bytes contents = head.SensorCompensationEeprom()->Contents();
    // Two points and two blocks of 2304 bytes make 9216 bytes after the 15-byte header. The check
    // comes first because the iterators below would otherwise run past the end.
    ASSERT_GE(contents.size(), 15u + 2 * 2304 * 2);
    const Bytes header(contents.begin(), contents.begin() + 15);
    // The ten temperature slots begin at byte 5. -20 is stored as the signed byte 0xEC, and the
    // eight slots without a point hold 127.
    EXPECT_EQ(header, (Bytes{2, 0, 1, 0, 2, 0xEC, 5, 127, 127, 127, 127, 127, 127, 127, 127}));
    // The last word: point 1, amplifier 1, variant 2, gain 2, speed 3, word 15 of its block.
    const size_t last = 15 + 2 * 2304 * 2 - 4;
    // The word is stored low byte first: 0x0F is the word number, 0x23 gain and speed, 0x12
    // amplifier and variant, 0x01 the point. It starts at 15 + 9216 - 4 = 9227.
    EXPECT_EQ(Bytes(contents.begin() + last, contents.begin() + last + 4),
              (Bytes{0x0F, 0x23, 0x12, 0x01}));
}

TEST(HeadTablesDescription, HeadsWithoutATableHaveNoDevice84) {
    SimulatedHead head(Camera(""));
    EXPECT_EQ(head.SensorCompensationEeprom(), nullptr);
    EXPECT_EQ(head.Bus().DeviceAt(84), nullptr);
}

TEST(HeadTablesDescription, OutOfRangeTableKeysAreRefused) {
    // 127 marks an unused slot and so cannot be a temperature, -129 does not fit a signed byte,
    // and eleven points exceed the ten slots.
    for (const char* keys : {
             "SensorCompensationTemperatures=127\n",
             "SensorCompensationTemperatures=-129\n",
             "SensorCompensationTemperatures=1,2,3,4,5,6,7,8,9,10,11\n",
             "SensorCompensationTemperatures=1,,2\n",
             "SensorCompensationBlocks=17\n",
             "SensorCompensationBlocks=0\n",
             "ScratchRegisters=maybe\n",
         }) {
        EXPECT_THROW(Camera(keys), SimulationDescriptionError) << keys;
    }
}

TEST(HeadTablesDescription, ScratchRegistersCanBeLeftOut) {
    SimulatedHead plain(Camera(""));
    SimulatedHead without(Camera("ScratchRegisters=0\n"));
    // The first byte selects register 0xF7 and the other two are its content.
    const Bytes written{0xF7, 99, 98};
    ASSERT_EQ(plain.Bus().Write(112, written), I2CResult::Ack);
    // The write is acknowledged even without scratch registers; the difference shows only in the
    // register staying empty.
    ASSERT_EQ(without.Bus().Write(112, written), I2CResult::Ack);
    EXPECT_EQ(plain.Controller().Register(0xF7), (Bytes{99, 98}));
    EXPECT_TRUE(without.Controller().Register(0xF7).empty());
}

}  // namespace
