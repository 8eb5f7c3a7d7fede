// The analog front ends of Tirel 285 and Ovida heads on a simulated head bus: the bit-reversed
// register frames behind the control device, the range checks, the start-up sequence and the
// cached setters, including a register whose write failed.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <vector>

#include "head/AFEOvida.h"
#include "head/AFETirel285.h"
#include "sim/head/SimulatedHead.h"
#include "support/SimI2CInterface.h"
#include "util/OrvelException.h"

namespace {

using OrvelSim::AfeSerialPort;
using OrvelSim::I2CTransfer;
using Bytes = std::vector<uint8_t>;

// Drives AFETirel285 and AFEOvida against a simulated head and checks both ends of the path: the
// bytes sent to the control device and the registers the simulated front end then holds. A
// register write becomes one three-byte block write of a port selector and a bit-reversed word.
// The setters remember what they sent and skip a repeated value, so several tests count transfers
// to tell a skipped write from a sent one. Failures come from the head's fault switch or from
// OneFailingWrite, placed between front end and bus.
constexpr uint8_t kControlDevice = 112;
constexpr int32_t kNotAcknowledged = OrvelTest::SimI2CInterface::kNotAcknowledged;

OrvelSim::CameraDescription Camera() {
    OrvelSim::CameraDescription camera;
    camera.section = "Camera1";
    return camera;
}

// A bus that refuses the `failingWrite`-th block write (counted from 1) without passing it on,
// as a head that drops one frame would.
class OneFailingWrite final : public TI2CInterface {
public:
    // The bus is kept by reference and must outlive this object.
    OneFailingWrite(TI2CInterface& bus, int32_t failingWrite)
        : mBus(bus), mFailingWrite(failingWrite) {}

    int32_t Write(uint8_t address, uint8_t first, uint8_t second) override {
        return mBus.Write(address, first, second);
    }
    int32_t Read(uint8_t address, uint8_t reg, uint8_t* value) override {
        return mBus.Read(address, reg, value);
    }
    int32_t BlockWrite(uint8_t address, int32_t count, const uint8_t* bytes) override {
        // Refused writes are counted too, so the comparison matches once and later writes go
        // through. The refused one never reaches the head, whose registers stay as they were.
        return ++mWrites == mFailingWrite ? kNotAcknowledged
                                          : mBus.BlockWrite(address, count, bytes);
    }
    int32_t BlockRead(uint8_t address, int32_t count, uint8_t* bytes) override {
        return mBus.BlockRead(address, count, bytes);
    }

private:
    TI2CInterface& mBus;
    int32_t mFailingWrite;
    int32_t mWrites = 0;
};

class AFEFixture : public ::testing::Test {
protected:
    // The bytes of every transfer to the control device so far.
    std::vector<Bytes> ControlWrites() {
        // The log covers the whole bus, so it is filtered by address and direction and keeps the
        // order of sending.
        std::vector<Bytes> writes;
        for (const I2CTransfer& transfer : head.Bus().Log().Transfers()) {
            if (transfer.address == kControlDevice &&
                transfer.direction == I2CTransfer::Direction::Write) {
                writes.push_back(transfer.bytes);
            }
        }
        return writes;
    }

    // The registers the front end on `port` holds, 0 to 7.
    std::vector<std::optional<uint16_t>> FrontEndRegisters(uint8_t port) {
        // A register that has not been written since the head was built shows as nullopt, which is
        // different from holding 0.
        std::vector<std::optional<uint16_t>> registers;
        for (uint8_t reg = 0; reg < AfeSerialPort::kRegisters; ++reg) {
            registers.push_back(head.AnalogFrontEnds().Register(port, reg));
        }
        return registers;
    }

    // Frame of the Tirel 285 port, as hand-computed from the word value * 32 + register * 2.
    static Bytes TirelFrame(uint8_t high, uint8_t low) { return {200, high, low}; }

    // The bus refers to the head. Members are built in the order of declaration, so the head must
    // stay first.
    OrvelSim::SimulatedHead head{Camera()};
    OrvelTest::SimI2CInterface bus{head};
};

struct FrameCase {
    uint32_t reg;
    uint32_t value;
    uint8_t high;  // the word reversed: w = value * 32 + reg * 2, frame bit 15 - k = w bit k
    uint8_t low;
};

TEST_F(AFEFixture, RegisterFrameIsTheBitReversedWordBehindThePortSelector) {
    // value * 32 fills bits 5 to 15 and reg * 2 bits 1 to 3, so bits 0 and 4 stay zero. For
    // register 1 and value 124 the word is 3968 + 2 = 0x0F82, which reversed is 0x41F0.
    const FrameCase cases[] = {
        {1, 124, 0x41, 0xF0},   // w = 3970, f = 16880
        {0, 128, 0x00, 0x08},   // w = 4096, f = 8
        {7, 63, 0x77, 0xE0},    // w = 2030 = 0x07EE
        {3, 2047, 0x67, 0xFF},  // w = 65510 = 0xFFE6, the largest value
        {0, 0, 0x00, 0x00},
    };
    AFETirel285 afe(&bus);
    for (const FrameCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "register " << c.reg << " value " << c.value);
        // Without this the log would still hold the frames of earlier cases and the comparison
        // with a single frame would fail.
        head.Bus().Log().Clear();
        ASSERT_EQ(afe.WriteRegister(c.reg, c.value), 20002);
        EXPECT_EQ(ControlWrites(), (std::vector<Bytes>{TirelFrame(c.high, c.low)}));
        EXPECT_EQ(head.AnalogFrontEnds().Register(AfeSerialPort::kTirel285Port,
                                                  static_cast<uint8_t>(c.reg)),
                  c.value);
        // The static Frame gives the same word as the two bytes on the bus, high byte first.
        EXPECT_EQ(TAFERegisterPort::Frame(c.reg, c.value), (c.high << 8) | c.low);
    }
}

TEST_F(AFEFixture, OvidaFrontEndTalksThroughPort210) {
    AFEOvida afe(&bus);
    ASSERT_EQ(afe.WriteRegister(1, 124), 20002);
    // The frame equals that of the Tirel 285 for the same register and value; only the selector
    // differs.
    EXPECT_EQ(ControlWrites(), (std::vector<Bytes>{{210, 0x41, 0xF0}}));
    EXPECT_EQ(head.AnalogFrontEnds().Register(AfeSerialPort::kOvidaPort, 1), 124);
    // The selector decides which front end takes the frame, so the other one must remain
    // unwritten.
    EXPECT_EQ(head.AnalogFrontEnds().Register(AfeSerialPort::kTirel285Port, 1), std::nullopt);
}

TEST_F(AFEFixture, OutOfRangeRegistersAndValuesAreRefusedWithoutATransfer) {
    AFETirel285 tirel(&bus);
    AFEOvida ovida(&bus);
    // Each value is the first beyond its range: the last valid ones are register 7, value 2047,
    // and 1023, 63 and 255 for the setters. WriteRegister tells a bad register (20066) from a bad
    // value (20067), while the setters answer 20066.
    const struct {
        const char* call;
        int32_t result;
        int32_t expected;
    } cases[] = {
        {"WriteRegister(8, 0)", tirel.WriteRegister(8, 0), 20066},
        {"WriteRegister(0, 2048)", tirel.WriteRegister(0, 2048), 20067},
        {"SetRegister1(1024)", tirel.SetRegister1(1024), 20066},
        {"SetRegisters4To7(64)", tirel.SetRegisters4To7(64), 20066},
        {"SetRegister2(256)", tirel.SetRegister2(256), 20066},
        {"Ovida WriteRegister(8, 0)", ovida.WriteRegister(8, 0), 20066},
        {"Ovida SetRegister1(1024)", ovida.SetRegister1(1024), 20066},
        {"Ovida SetRegisters4To7(64)", ovida.SetRegisters4To7(64), 20066},
        {"Ovida SetRegister2(256)", ovida.SetRegister2(256), 20066},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.result, c.expected) << c.call;
    }
    // All calls ran while the table was built, so this one check covers every case.
    EXPECT_TRUE(ControlWrites().empty());
}

TEST_F(AFEFixture, InitialiseLoadsEveryRegisterOfEachFrontEndInOrder) {
    AFETirel285 tirel(&bus);
    AFEOvida ovida(&bus);
    ASSERT_EQ(tirel.Initialise(), 20002);
    ASSERT_EQ(ovida.Initialise(), 20002);

    EXPECT_EQ(FrontEndRegisters(AfeSerialPort::kTirel285Port),
              (std::vector<std::optional<uint16_t>>{128, 124, 125, 8, 31, 31, 31, 31}));
    EXPECT_EQ(FrontEndRegisters(AfeSerialPort::kOvidaPort),
              (std::vector<std::optional<uint16_t>>{128, 77, 255, 0, 31, 31, 31, 31}));
    std::vector<uint8_t> order;
    // Both front ends share this list of frames, so it is filtered by port. Eight entries in
    // rising order also show that no register is written twice.
    for (const AfeSerialPort::Frame& frame : head.AnalogFrontEnds().Frames()) {
        EXPECT_TRUE(frame.wellFormed);
        if (frame.port == AfeSerialPort::kTirel285Port) {
            order.push_back(frame.reg);
        }
    }
    EXPECT_EQ(order, (std::vector<uint8_t>{0, 1, 2, 3, 4, 5, 6, 7}));
}

TEST_F(AFEFixture, InitialiseStopsAtTheFirstFailure) {
    head.Faults().SetI2CNack(kControlDevice, true);
    AFETirel285 afe(&bus);
    EXPECT_EQ(afe.Initialise(), kNotAcknowledged);
    // The refused transfer is logged as well, so 1 means that the sequence stopped at its first
    // register. The bus error is returned unchanged.
    EXPECT_EQ(head.Bus().Log().Transfers().size(), 1u);
}

TEST_F(AFEFixture, SetterSendsNothingForTheValueTheRegisterHolds) {
    AFETirel285 afe(&bus);
    // A new object knows no register value, so the first call has to send even if the hardware
    // already holds 125.
    EXPECT_EQ(afe.SetRegister2(125), 20002);
    EXPECT_EQ(afe.SetRegister2(125), 20002);
    EXPECT_EQ(ControlWrites().size(), 1u);

    ASSERT_EQ(afe.Initialise(), 20002);
    head.Bus().Log().Clear();
    // Initialise also records what it loads: 124 in register 1 and 31 in registers 4 to 7 are the
    // presets for gain 0.
    EXPECT_EQ(afe.SetRegister1(afe.GetRegister1Preset(0)), 20002);
    EXPECT_EQ(afe.SetRegisters4To7(afe.GetRegisters4To7Preset(0)), 20002);
    EXPECT_TRUE(ControlWrites().empty()) << "the start-up values are the EM-gain-off presets";

    EXPECT_EQ(afe.SetRegister1(afe.GetRegister1Preset(1)), 20002);
    EXPECT_EQ(afe.SetRegisters4To7(afe.GetRegisters4To7Preset(1)), 20002);
    // One write for register 1 and one for each of registers 4 to 7.
    EXPECT_EQ(ControlWrites().size(), 5u);
    EXPECT_EQ(head.AnalogFrontEnds().Register(AfeSerialPort::kTirel285Port, 1), 77);
    EXPECT_EQ(head.AnalogFrontEnds().Register(AfeSerialPort::kTirel285Port, 7), 58);
}

TEST(AFETirel285, PresetsFollowOnlyWhetherEMGainIsOn) {
    OrvelSim::SimulatedHead head(Camera());
    OrvelTest::SimI2CInterface bus(head);
    const AFETirel285 afe(&bus);
    // Any gain other than 0 counts as on, negative ones included, and its size does not matter.
    for (const int32_t gain : {1, 300, -5}) {
        EXPECT_EQ(afe.GetRegister1Preset(gain), 77) << gain;
        EXPECT_EQ(afe.GetRegisters4To7Preset(gain), 58) << gain;
    }
    EXPECT_EQ(afe.GetRegister1Preset(0), 124);
    EXPECT_EQ(afe.GetRegisters4To7Preset(0), 31);
    EXPECT_EQ(afe.GetRegister2Preset(), 125);
}

TEST_F(AFEFixture, RegistersFourToSevenStopAtAFailedWriteAndAreWrittenWholeNextTime) {
    // The setter writes registers 4 to 7 in turn, so the second block write is the one for
    // register 5.
    OneFailingWrite failingRegister5(bus, 2);
    AFETirel285 afe(&failingRegister5);
    EXPECT_EQ(afe.SetRegisters4To7(58), kNotAcknowledged);
    // Register 4 was written before the failure and keeps 58; 6 and 7 were not tried.
    EXPECT_EQ(FrontEndRegisters(AfeSerialPort::kTirel285Port),
              (std::vector<std::optional<uint16_t>>{std::nullopt, std::nullopt, std::nullopt,
                                                    std::nullopt, 58, std::nullopt, std::nullopt,
                                                    std::nullopt}));

    head.AnalogFrontEnds().ClearFrames();
    EXPECT_EQ(afe.SetRegisters4To7(58), 20002) << "the same value is not taken as held";
    // All four are sent again, including register 4, which already holds 58: after a failure none
    // of the group is taken as known.
    EXPECT_EQ(head.AnalogFrontEnds().Frames().size(), 4u);
    EXPECT_EQ(head.AnalogFrontEnds().Register(AfeSerialPort::kTirel285Port, 7), 58);
}

TEST_F(AFEFixture, ARegisterWhoseWriteFailedIsWrittenAgainWithTheSameValue) {
    AFEOvida afe(&bus);
    head.Faults().SetI2CNack(kControlDevice, true);
    EXPECT_EQ(afe.SetRegister1(300), kNotAcknowledged);
    head.Faults().SetI2CNack(kControlDevice, false);

    // The failed call must not leave 300 remembered, or this one would be skipped and the register
    // would never get its value.
    EXPECT_EQ(afe.SetRegister1(300), 20002);
    EXPECT_EQ(head.AnalogFrontEnds().Register(AfeSerialPort::kOvidaPort, 1), 300);
    EXPECT_EQ(afe.SetRegister1(300), 20002);
    // One frame in all: the refused write never reached the front end, and the third call was
    // skipped as a repeat.
    EXPECT_EQ(head.AnalogFrontEnds().Frames().size(), 1u);
}

TEST(AFE, FrontEndWithoutABusIsRefused) {
    // The plus sign turns each lambda into a plain function pointer. The two lambdas have
    // different types and could not share the list otherwise.
    for (const auto& make : {+[] { AFETirel285 afe(nullptr); }, +[] { AFEOvida afe(nullptr); }}) {
        try {
            make();
            // Reached only if the constructor accepted the null bus.
            ADD_FAILURE() << "no exception";
        } catch (const TOrvelException& e) {
            EXPECT_EQ(e.GetCode(), 100);
        }
    }
}

}  // namespace
