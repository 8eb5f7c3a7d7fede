// The command mailbox of a PCI head, run against the simulated card and head: transactions with
// and without data phases, the head's refusals and the transport's failures.
#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "head/MicroSimulation.h"

namespace {

using OrvelTest::MicroPciTest;
using OrvelTest::MicroUsbTest;
using OrvelTest::WritesTo;
using Bytes = std::vector<uint8_t>;
using Record = Micro::TMailboxRecord;

constexpr uint8_t kControlDevice = 112;
// The code for a command that did not get through: the device is not open, the head stays silent
// or stops streaming, or an I2C write comes back with the wrong echo.
constexpr uint32_t kNotReachable = 20013;
// The code for a reply that does come but echoes another command, as the firmware version query
// reports it.
constexpr uint32_t kOtherEcho = 20005;

TEST_F(MicroPciTest, DeviceThatIsNotOpenIsNotReached) {
    // MakeMicro leaves the device closed, whereas OpenMicro would open it.
    Micro& micro = MakeMicro();
    Record reply;

    EXPECT_EQ(micro.ExecuteMailboxCommand({3, 0, 0, 0}, reply), kNotReachable);
    EXPECT_EQ(Card().Registers().MailboxResetPulses(), 0u) << "no transaction was started";
}

TEST_F(MicroPciTest, DemoModeAnswersAtOnceAndLeavesTheReplyAsItWas) {
    WriteIni("[System]\nDemoMode=1\n");
    Micro& micro = OpenMicro();
    // Four different values make a change in the reply visible. Demo mode reports success without
    // filling it, so a caller cannot take the contents for an answer.
    Record reply{7, 8, 9, 10};

    EXPECT_EQ(micro.ExecuteMailboxCommand({27, kControlDevice, 59, 1}, reply), kSuccess);

    EXPECT_EQ(reply.command, 7u);
    EXPECT_EQ(reply.p3, 10u);
    EXPECT_TRUE(Traffic().empty());
}

TEST_F(MicroUsbTest, UsbCameraNeverUsesTheMailbox) {
    AttachProgrammedCamera();
    Micro& micro = MakeMicro();
    Record reply{1, 2, 3, 4};

    // On USB the call is a success that does nothing and leaves the reply alone. Success here does
    // not mean that a head has answered.
    EXPECT_EQ(micro.ExecuteMailboxCommand({2, 0, 0, 0}, reply), kSuccess);
    EXPECT_EQ(reply.command, 1u);
    uint16_t version = 1;
    uint16_t build = 1;
    // Version and build start at 1 and must come back as 0, so the query clears its outputs even
    // though no mailbox reply supplies them.
    EXPECT_EQ(micro.GetHeadFirmwareVersion(version, build), kSuccess);
    EXPECT_EQ(version, 0u);
    EXPECT_EQ(build, 0u);
}

TEST_F(MicroPciTest, FirmwareVersionComesFromCommandThree) {
    Micro& micro = OpenMicro();
    uint16_t version = 0;
    uint16_t build = 0;

    EXPECT_EQ(micro.GetHeadFirmwareVersion(version, build), kSuccess);

    EXPECT_EQ(version, Head().Description().firmwareVersion);
    EXPECT_EQ(build, Head().Description().firmwareBuild);
}

TEST_F(MicroPciTest, SingleWriteAndReadReachTheHeadBus) {
    Micro& micro = OpenMicro();

    EXPECT_EQ(micro.I2CWrite(kControlDevice, 59, 7), kSuccess);
    uint8_t value = 0;
    EXPECT_EQ(micro.I2CRead(kControlDevice, 59, value), kSuccess);

    EXPECT_EQ(value, 7);
    // The simulator's register is checked as well, since a read that merely returned the last
    // written value would pass the check above.
    EXPECT_EQ(Head().Controller().RegisterByte(59), 7);
}

TEST_F(MicroPciTest, BlockWriteSendsEveryByteWithAChecksumTheHeadAccepts) {
    Micro& micro = OpenMicro();
    const Bytes block{60, 1, 2, 3, 250};

    EXPECT_EQ(micro.I2CBlockWrite(kControlDevice, block), kSuccess);

    EXPECT_EQ(Head().Controller().Register(60), (Bytes{1, 2, 3, 250}));
}

TEST_F(MicroPciTest, BurstReadStreamsTheBytesBackOneByOne) {
    Micro& micro = OpenMicro();
    ASSERT_EQ(micro.I2CBlockWrite(kControlDevice, Bytes{60, 11, 12, 13}), kSuccess);
    // A block holding just the register number writes no data. It sets the register from which the
    // burst read starts; the read call itself takes no register.
    ASSERT_EQ(micro.I2CBlockWrite(kControlDevice, Bytes{60}), kSuccess);

    std::array<uint8_t, 3> bytes{};
    EXPECT_EQ(micro.I2CBurstRead(kControlDevice, 3, bytes.data()), kSuccess);

    EXPECT_EQ(bytes, (std::array<uint8_t, 3>{11, 12, 13}));
}

TEST_F(MicroPciTest, BurstReadOfNoBytesSendsNothing) {
    Micro& micro = OpenMicro();
    Head().Bus().Log().Clear();

    // A null buffer is accepted because the count is zero. With a count of 1 it would be refused.
    EXPECT_EQ(micro.I2CBurstRead(kControlDevice, 0, nullptr), kSuccess);

    EXPECT_TRUE(Traffic().empty());
}

TEST_F(MicroPciTest, HeadThatStopsStreamingFailsTheBurstReadAndTheNextCommandStillWorks) {
    Micro& micro = OpenMicro();
    ASSERT_EQ(micro.I2CBlockWrite(kControlDevice, Bytes{60, 11, 12, 13}), kSuccess);
    ASSERT_EQ(micro.I2CBlockWrite(kControlDevice, Bytes{60}), kSuccess);
    // The head now delivers one byte of the three and then falls silent, so the failure comes in
    // the middle of the data phase.
    Head().CommandMailbox().SetStreamLimit(1);

    std::array<uint8_t, 3> bytes{9, 9, 9};
    EXPECT_EQ(micro.I2CBurstRead(kControlDevice, 3, bytes.data()), kNotReachable);
    // The array was filled with 9, so the 0 shows that the buffer is cleared even though the read
    // fails.
    EXPECT_EQ(bytes[1], 0) << "a byte that never came is not made up";

    // A limit of -1 lets the head stream freely again. The read that follows shows that the broken
    // transfer left nothing in the mailbox to upset the next command: it gets 11, the first byte
    // of register 60.
    Head().CommandMailbox().SetStreamLimit(-1);
    uint8_t value = 0;
    EXPECT_EQ(micro.I2CRead(kControlDevice, 60, value), kSuccess);
    EXPECT_EQ(value, 11);
}

TEST_F(MicroPciTest, ProgramTextWordsAreReversedInTheCallersBuffer) {
    Micro& micro = OpenMicro();
    Bytes text{0x11, 0x22, 0x33, 0x44};
    Record reply;

    // For command 1 the parameters are the byte count, the load address and the entry address. The
    // bytes 11 22 33 44 are turned round to 44 33 22 11 and taken as a word with the low byte
    // first, which gives 0x11223344. The turning is done in place, so sending the same buffer
    // again would send the word reversed.
    EXPECT_EQ(micro.ExecuteMailboxCommand({1, 4, 0x100, 0x140}, reply, text), kSuccess);

    EXPECT_EQ(text, (Bytes{0x44, 0x33, 0x22, 0x11}));
    const auto sections = Head().Commands().Records().programSections;
    ASSERT_EQ(sections.size(), 1u);
    EXPECT_EQ(sections[0].words, (std::vector<uint32_t>{0x11223344}));
    EXPECT_EQ(sections[0].loadAddress, 0x100u);
    EXPECT_EQ(sections[0].entryAddress, 0x140u);
}

TEST_F(MicroPciTest, LastPartialWordGoesOutWithZeroPadding) {
    Micro& micro = OpenMicro();
    Bytes data{1, 2, 3, 4, 5, 6};
    Record reply;

    // Command 6 leaves the byte order alone: 1, 2, 3, 4 becomes 0x04030201. The last two bytes
    // fill only half a word, and the upper half is sent as zero.
    EXPECT_EQ(micro.ExecuteMailboxCommand({6, 6, 0, 0}, reply, data), kSuccess);

    const auto sections = Head().Commands().Records().programSections;
    ASSERT_EQ(sections.size(), 1u);
    EXPECT_EQ(sections[0].words, (std::vector<uint32_t>{0x04030201, 0x00000605}));
}

TEST_F(MicroPciTest, DataShorterThanTheCommandSaysIsRefusedBeforeAnythingIsSent) {
    Micro& micro = OpenMicro();
    Bytes data{1, 2, 3};
    Record reply;
    Head().Bus().Log().Clear();

    // Each command claims more than the 3 bytes given. Command 6 has its length in the first
    // parameter, while 29 and 30 have the device there and the length in the second. The check
    // must come first, as sending would read past the end of the buffer.
    EXPECT_EQ(micro.ExecuteMailboxCommand({6, 8, 0, 0}, reply, data), 20066u);
    EXPECT_EQ(micro.ExecuteMailboxCommand({29, kControlDevice, 4, 0}, reply, data), 20066u);
    EXPECT_EQ(micro.ExecuteMailboxCommand({30, kControlDevice, 4, 0}, reply, data), 20066u);

    EXPECT_TRUE(Head().Commands().Records().programSections.empty());
    EXPECT_TRUE(Traffic().empty());
}

TEST_F(MicroPciTest, ReplyWithTheWrongEchoIsReportedPerCommand) {
    Micro& micro = OpenMicro();
    Head().Faults().mailboxWrongEcho = true;

    uint16_t version = 0;
    uint16_t build = 0;
    EXPECT_EQ(micro.GetHeadFirmwareVersion(version, build), kOtherEcho);
    // The same wrong echo gives another code here: the version query reports 20005, the I2C write
    // 20013.
    EXPECT_EQ(micro.I2CWrite(kControlDevice, 59, 1), kNotReachable)
        << "an I2C write that is not echoed did not reach the head";
}

TEST_F(MicroPciTest, HeadThatNeverAnswersGivesNotReachableAndResetsTheMailboxFlags) {
    Micro& micro = OpenMicro();
    Head().Faults().mailboxSilent = true;
    // Opening the device may already have pulsed the reset, so the later check compares with this
    // count and not with zero.
    const uint32_t resets = Card().Registers().MailboxResetPulses();

    uint8_t value = 0;
    EXPECT_EQ(micro.I2CRead(kControlDevice, 0, value), kNotReachable);

    EXPECT_GT(Card().Registers().MailboxResetPulses(), resets);
    Head().Faults().mailboxSilent = false;
    // The first command after the silence works without reopening the device, so the mailbox flags
    // were left in a usable state.
    EXPECT_EQ(micro.I2CRead(kControlDevice, 0, value), kSuccess);
}

TEST_F(MicroPciTest, HeadsOwnRefusalIsPassedOn) {
    Micro& micro = OpenMicro();
    Head().Faults().SetI2CNack(50, true);
    Record reply;

    EXPECT_EQ(micro.I2CWrite(50, 1, 2), 20081u) << "the device did not acknowledge";
    // The head does answer this command, only with a refusal. The reply is therefore filled in,
    // unlike in demo mode or on USB, where it is left untouched.
    EXPECT_EQ(micro.ExecuteMailboxCommand({47, 0, 0, 0}, reply), 20991u) << "unknown command";
    EXPECT_EQ(reply.command, 47u) << "echo without the success bit";
}

TEST_F(MicroPciTest, ReadoutSequenceAndHeadSettingGoOutAsTheirCommands) {
    Micro& micro = OpenMicro();
    // The first word would show a change in byte order and the last one any loss of the upper
    // bits. Both must arrive unchanged.
    const std::array<uint32_t, 3> words{0x01020304, 5, 0xFFFFFFFF};

    // The second argument reaches the head as the sequence's mode.
    EXPECT_EQ(micro.WriteMicroDataBlock(words, 4), kSuccess);
    EXPECT_EQ(micro.SetHeadSetting(8, 3), kSuccess);

    const auto records = Head().Commands().Records();
    EXPECT_EQ(records.readoutSequence, (std::vector<uint32_t>(words.begin(), words.end())));
    EXPECT_EQ(records.readoutSequenceMode, 4u);
    EXPECT_EQ(records.headSettings.at(8), 3u);
}

}  // namespace
