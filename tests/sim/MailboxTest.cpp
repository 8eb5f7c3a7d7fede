// The head command mailbox as the host drives it: reply kinds, data phases with checksums,
// two-reply and streaming commands, I2C commands reaching the bus, faults.
#include <gtest/gtest.h>

#include <numeric>

#include "FakeClock.h"
#include "MailboxHost.h"
#include "sim/head/SimulatedHead.h"

namespace {

using namespace OrvelSim;
using namespace OrvelSimTest;

// A refusal echoes the bare command number, so comparing a whole echo with the number ORed with
// this bit checks both the command and its acceptance.
constexpr uint32_t kReplySuccess = MailboxReply::kSuccess;

// GoogleTest builds a new fixture for each test, so every test starts with its own head, empty
// records and no faults set. Member order matters: the head is constructed from the clock's
// function, and the mailbox reference is taken from the head.
class MailboxTest : public ::testing::Test {
protected:
    FakeClock clock;
    SimulatedHead head{CameraDescription{}, clock.Function()};
    Mailbox& mailbox = head.CommandMailbox();
};

TEST_F(MailboxTest, PlainCommandIsEchoedWithSuccessBit) {
    const Transaction done = RunTransaction(mailbox, {21, 0, 0, 0});
    ASSERT_TRUE(done.answered);
    EXPECT_EQ(done.reply.echo, 21u | kReplySuccess);
    EXPECT_EQ(head.Commands().Records().abortCount, 1u);
    EXPECT_EQ(mailbox.StatusWord(), 0u) << "every reply word was taken";
}

TEST_F(MailboxTest, VersionCommandsCarryTheirFieldsInReplyWords) {
    const Transaction hardware = RunTransaction(mailbox, {2, 0, 0, 0});
    // Each reply word packs two 16-bit fields, the first in the high half: 1 and 38 arrive as
    // 65536 + 38 = 65574.
    EXPECT_EQ(hardware.reply.word1, (1u << 16) | 38u);
    EXPECT_EQ(hardware.reply.word2, (0u << 16) | 178u);
    const Transaction firmware = RunTransaction(mailbox, {3, 0, 0, 0});
    EXPECT_EQ(firmware.reply.word1, (3u << 16) | 163u);
}

TEST_F(MailboxTest, ReplyWordsAppearInTheCardStatusUntilRead) {
    // The register is written directly because RunTransaction would read the reply and empty the
    // registers under test. Writing register 0 starts the command even though no parameters were
    // written.
    mailbox.WriteOutgoing(0, 21);
    EXPECT_EQ(mailbox.StatusWord(), 0xFFF00000u) << "incoming 5, 6, 7 full; outgoing taken";
    // Reading takes one register at a time: the echo register becomes empty while the first reply
    // word stays full.
    EXPECT_EQ(mailbox.ReadIncoming(Mailbox::kEchoRegister), 21u | kReplySuccess);
    EXPECT_FALSE(mailbox.IsIncomingFull(Mailbox::kEchoRegister));
    EXPECT_TRUE(mailbox.IsIncomingFull(Mailbox::kWord1Register));
}

TEST_F(MailboxTest, AcquisitionBlockWithGoodChecksumIsRecorded) {
    // Parameter 1 gives the block length in bytes, so 120 announces these 30 words.
    std::vector<uint32_t> block(30);
    // The words run from 0xFFFFFF00 to 0xFFFFFF1D and their 32-bit sum is 0xFFFFE3B3, so head and
    // host must both wrap to agree. As the words all differ, a field read from a wrong index would
    // fail the checks below.
    std::iota(block.begin(), block.end(), 0xFFFFFF00u);  // the checksum wraps
    const Transaction done = RunTransaction(mailbox, {7, 120, 0, 0}, block);
    EXPECT_TRUE(Succeeded(done, 7));
    const auto acquisition = head.Commands().Records().acquisition;
    ASSERT_TRUE(acquisition.has_value());
    EXPECT_EQ(acquisition->Accumulations(), block[9]);
    EXPECT_EQ(acquisition->FramesPerTransfer(), block[28]);
}

TEST_F(MailboxTest, WrongChecksumIsRefusedAndNothingRecorded) {
    const std::vector<uint32_t> geometry{0, 512, 0, 16, 512, 0};
    // The six words (24 bytes) add up to 1040, so the override 12345 cannot match.
    const Transaction done = RunTransaction(mailbox, {19, 24, 0, 0}, geometry, 12345u);
    ASSERT_TRUE(done.answered);
    EXPECT_EQ(done.reply.echo, 19u) << "echo without the success bit";
    EXPECT_EQ(done.reply.word1, HeadError::kChecksum);
    EXPECT_FALSE(head.Commands().Records().geometry.has_value());
}

TEST_F(MailboxTest, BadChecksumFaultRefusesCorrectSums) {
    head.Faults().mailboxBadChecksum = true;
    // No override is passed, so the host sends the correct sum 1040 and the refusal can come only
    // from the fault.
    const Transaction done = RunTransaction(mailbox, {19, 24, 0, 0}, {0, 512, 0, 16, 512, 0});
    EXPECT_EQ(done.reply.echo, 19u);
    EXPECT_EQ(done.reply.word1, HeadError::kChecksum);
}

TEST_F(MailboxTest, UnknownCommandIsRefusedWithHeadErrorCode) {
    const Transaction done = RunTransaction(mailbox, {99, 0, 0, 0});
    ASSERT_TRUE(done.answered);
    EXPECT_EQ(done.reply.echo, 99u);
    EXPECT_EQ(done.reply.word1, HeadError::kUnknownCommand);
}

TEST_F(MailboxTest, WrongEchoFaultEchoesAnotherCommand) {
    head.Faults().mailboxWrongEcho = true;
    const Transaction done = RunTransaction(mailbox, {27, 112, 1, 2});
    ASSERT_TRUE(done.answered);
    // The success bit is masked off first. Otherwise a correct echo of 27 with the bit set would
    // also differ from 27 and the test would pass without the fault.
    EXPECT_NE(done.reply.echo & ~kReplySuccess, 27u);
}

TEST_F(MailboxTest, SilentHeadLeavesWordsUntakenUntilReset) {
    head.Faults().mailboxSilent = true;
    const Transaction done = RunTransaction(mailbox, {21, 0, 0, 0});
    EXPECT_FALSE(done.answered);
    EXPECT_TRUE(mailbox.IsOutgoingFull(0));
    // The low 16 status bits cover the four outgoing registers, four bits each. RunTransaction
    // filled all four and the head took none.
    EXPECT_EQ(mailbox.StatusWord() & 0xFFFFu, 0xFFFFu);
    EXPECT_EQ(head.Commands().Records().abortCount, 0u);

    head.Faults().mailboxSilent = false;
    // Reset drops the four untaken words, so the next command starts with empty registers.
    mailbox.Reset();
    EXPECT_EQ(mailbox.StatusWord(), 0u);
    EXPECT_TRUE(Succeeded(RunTransaction(mailbox, {21, 0, 0, 0}), 21));
}

TEST_F(MailboxTest, ParameterWriteAbandonsAnUnfinishedDataPhase) {
    // Command 7 announces 120 bytes, or 30 words, but only three follow, which leaves the head
    // waiting for data.
    mailbox.WriteOutgoing(1, 120);
    mailbox.WriteOutgoing(0, 7);
    for (uint32_t unit = 0; unit < 3; ++unit) {
        mailbox.WriteOutgoing(0, unit);
    }
    // RunTransaction writes parameter 3 first, and that write ends the data phase. Without this
    // rule the command word 21 would be taken as the fourth data word.
    EXPECT_TRUE(Succeeded(RunTransaction(mailbox, {21, 0, 0, 0}), 21));
    EXPECT_FALSE(head.Commands().Records().acquisition.has_value());
}

TEST_F(MailboxTest, I2CWriteAndReadReachTheBus) {
    EXPECT_TRUE(Succeeded(I2CWrite(mailbox, 112, 59, 200), 27));
    const Transaction read = I2CRead(mailbox, 112, 59);
    EXPECT_TRUE(Succeeded(read, 28));
    EXPECT_EQ(read.reply.word1, 200u);
    const auto transfers = head.Bus().Log().Transfers();
    ASSERT_FALSE(transfers.empty());
    // The log keeps transfers in order, so the first is the write, with the register number ahead
    // of the value.
    EXPECT_EQ(transfers.front(),
              (I2CTransfer{I2CTransfer::Direction::Write, 112, {59, 200}, I2CResult::Ack}));
}

TEST_F(MailboxTest, I2CCommandsToAbsentDevicesAreRefused) {
    for (const uint32_t command : {27u, 28u}) {
        const Transaction done = RunTransaction(mailbox, {command, 5, 0, 0});
        ASSERT_TRUE(done.answered) << command;
        EXPECT_EQ(done.reply.echo, command);
        EXPECT_EQ(done.reply.word1, HeadError::kI2CNotDone);
    }
    // 0x170 cut to 8 bits is 0x70, which is 112, the controller's address.
    EXPECT_EQ(I2CWrite(mailbox, 0x170, 59, 1).reply.word1, HeadError::kI2CNotDone)
        << "an address beyond 8 bits must not reach device 0x70";
    EXPECT_EQ(head.Controller().RegisterByte(59), 0);
}

TEST_F(MailboxTest, BlockWriteAnswersTwiceAndStoresTheRegisterString) {
    // The first byte names the register and the rest is its content. The checksum sent is 199 + 52
    // + 18 = 269.
    const Transaction done = I2CBlockWrite(mailbox, 112, {199, 0x34, 0x12});
    ASSERT_TRUE(done.answered);
    ASSERT_EQ(done.replies.size(), 2u);
    EXPECT_EQ(done.replies[0].echo, 29u | kReplySuccess);
    EXPECT_EQ(done.replies[1].echo, 29u | kReplySuccess);
    EXPECT_EQ(head.Controller().Register(199), (std::vector<uint8_t>{0x34, 0x12}));
}

TEST_F(MailboxTest, BlockWriteNackArrivesInTheSecondReply) {
    const Transaction done = I2CBlockWrite(mailbox, 9, {1, 2});
    ASSERT_EQ(done.replies.size(), 2u);
    // The first reply accepts the command even though no device answers at address 9; the bus
    // result comes only with the second.
    EXPECT_EQ(done.replies[0].echo, 29u | kReplySuccess);
    EXPECT_EQ(done.replies[1].echo, 29u);
    EXPECT_EQ(done.replies[1].word1, HeadError::kI2CNotDone);
}

TEST_F(MailboxTest, BlockWriteChecksumIsTheByteSum) {
    // The right sum is 204; sending 205 makes the second reply a refusal, and nothing is stored in
    // register 199.
    const Transaction done = RunTransaction(mailbox, {29, 112, 2, 0}, {199, 5}, 199u + 5u + 1u);
    ASSERT_EQ(done.replies.size(), 2u);
    EXPECT_EQ(done.replies[1].word1, HeadError::kChecksum);
    EXPECT_TRUE(head.Controller().Register(199).empty());
}

TEST_F(MailboxTest, BurstReadStreamsBytesFromTheCurrentRegister) {
    I2CBlockWrite(mailbox, 112, {199, 0x34, 0x12});
    // A block holding only the register number stores nothing but selects where the burst read
    // starts.
    I2CBlockWrite(mailbox, 112, {199});
    const Transaction read = I2CBurstRead(mailbox, 112, 2);
    EXPECT_TRUE(Succeeded(read, 30));
    EXPECT_EQ(read.bytes, (std::vector<uint8_t>{0x34, 0x12}));
    EXPECT_EQ(mailbox.StatusWord(), 0u) << "no byte left over";

    // With a count of zero the host reads no bytes, so the status word is what would reveal a
    // stray one.
    const Transaction none = I2CBurstRead(mailbox, 112, 0);
    EXPECT_TRUE(Succeeded(none, 30));
    EXPECT_TRUE(none.bytes.empty());
    EXPECT_EQ(mailbox.StatusWord(), 0u);
}

TEST_F(MailboxTest, BurstReadOfAbsentDeviceStreamsNothing) {
    const Transaction read = I2CBurstRead(mailbox, 9, 3);
    EXPECT_EQ(read.reply.echo, 30u);
    EXPECT_TRUE(read.bytes.empty());
    // The host reads bytes only after an accepted reply, so the empty vector alone proves little;
    // the zero status word shows that the head sent none.
    EXPECT_EQ(mailbox.StatusWord(), 0u);
}

TEST_F(MailboxTest, SetPointAndTemperatureUseTheMailboxScale) {
    // Scale 20 .. -120 over 0 .. 255: code 0 reads 20 degrees.
    EXPECT_EQ(RunTransaction(mailbox, {17, 0, 0, 0}).reply.word1, 0u);
    EXPECT_TRUE(Succeeded(RunTransaction(mailbox, {16, 127, 0, 0}), 16));
    EXPECT_TRUE(head.Thermal().IsCoolerOn());
    // Code 127 gives 20 - 127 * 140 / 255, about -49.7 degrees.
    EXPECT_NEAR(head.Thermal().Target(), 20.0 - 127 * 140.0 / 255.0, 1e-9);
    // An hour on the fake clock lets the temperature settle without real waiting. The tolerance
    // below is one code, about 0.55 degrees.
    clock.AdvanceSeconds(3600);
    const uint32_t settled = RunTransaction(mailbox, {17, 0, 0, 0}).reply.word1;
    EXPECT_NEAR(static_cast<double>(settled), 127.0, 1.0);

    // Both 999 and 300 lie outside 0 .. 255, but 999 is accepted and turns the cooler off while
    // 300 is refused.
    EXPECT_TRUE(Succeeded(RunTransaction(mailbox, {16, 999, 0, 0}), 16));
    EXPECT_FALSE(head.Thermal().IsCoolerOn());
    const Transaction refused = RunTransaction(mailbox, {16, 300, 0, 0});
    EXPECT_EQ(refused.reply.echo, 16u);
    EXPECT_EQ(refused.reply.word1, HeadError::kBadParameter);
}

TEST_F(MailboxTest, ProgramAndFpgaDataAreRecordedAsSent) {
    EXPECT_TRUE(
        Succeeded(RunTransaction(mailbox, {1, 8, 0x100, 0x104}, {0x44332211, 0x88776655}), 1));
    EXPECT_TRUE(Succeeded(RunTransaction(mailbox, {6, 4, 0x200, 0}, {7}), 6));
    // Six bytes travel in two words, low byte first, so the last two bytes, 7 and 8, are padding
    // and must not reach the image.
    const Transaction fpga = RunTransaction(mailbox, {26, 6, 0, 0}, {0x04030201, 0x08070605});
    EXPECT_TRUE(Succeeded(fpga, 26));
    EXPECT_EQ(fpga.reply.word1, 0u);

    const HeadRecords records = head.Commands().Records();
    ASSERT_EQ(records.programSections.size(), 2u);
    EXPECT_EQ(records.programSections[0].loadAddress, 0x100u);
    EXPECT_EQ(records.programSections[0].entryAddress, 0x104u);
    EXPECT_EQ(records.programSections[0].words, (std::vector<uint32_t>{0x44332211, 0x88776655}));
    EXPECT_EQ(records.programSections[1].command, 6u);
    EXPECT_EQ(records.fpgaImage, (std::vector<uint8_t>{1, 2, 3, 4, 5, 6}));
}

TEST_F(MailboxTest, SettingCommandsAreRecorded) {
    RunTransaction(mailbox, {12, 8, 3, 0});
    RunTransaction(mailbox, {22, 1, 20, 30});
    RunTransaction(mailbox, {33, 200000, 127, 0});
    RunTransaction(mailbox, {8, 0xAA, 0xBB, 0});
    // The records are copied here, so this must follow all four commands.
    const HeadRecords records = head.Commands().Records();
    EXPECT_EQ(records.headSettings.at(8), 3u);
    ASSERT_TRUE(records.shutter.has_value());
    EXPECT_EQ(records.shutter->closingTime, 30u);
    EXPECT_EQ(records.rateControl, (std::array<uint32_t, 2>{200000, 127}));
    EXPECT_EQ(records.bufferWords, (std::array<uint32_t, 2>{0xAA, 0xBB}));
}

TEST_F(MailboxTest, HeadStateIsQueriedAndSet) {
    // Parameter 2 asks for the state, which starts at 1, and 0 switches it off, as the next query
    // shows. Other values such as 7 are refused.
    EXPECT_EQ(RunTransaction(mailbox, {46, 2, 0, 0}).reply.word1, 1u);
    EXPECT_EQ(RunTransaction(mailbox, {46, 0, 0, 0}).reply.word1, 0u);
    EXPECT_EQ(RunTransaction(mailbox, {46, 2, 0, 0}).reply.word1, 0u);
    EXPECT_EQ(RunTransaction(mailbox, {46, 7, 0, 0}).reply.word1, HeadError::kBadParameter);
}

TEST_F(MailboxTest, GroupedControlWriteReachesTheController) {
    // Address, register and value all fit in the parameters, so no data phase follows.
    EXPECT_TRUE(Succeeded(RunTransaction(mailbox, {45, 112, 249, 207}), 45));
    EXPECT_EQ(head.Controller().RegisterByte(249), 207);
}

TEST_F(MailboxTest, UnusedBlockCommandsTakeTheirWordsAndAnswerTwice) {
    // The length, here in parameter 2, is 6 bytes, which rounds up to two words, followed by their
    // sum 3.
    const Transaction done = RunTransaction(mailbox, {32, 0, 6, 0}, {1, 2});
    ASSERT_EQ(done.replies.size(), 2u);
    EXPECT_EQ(done.replies[1].echo, 32u | kReplySuccess);
    EXPECT_TRUE(Succeeded(RunTransaction(mailbox, {21, 0, 0, 0}), 21)) << "back in step";
}

}  // namespace
