// The PCI camera device's card registers and command mailbox operations against simulated cards,
// and whole head command transactions through them on classic and newer cards, with the
// mailbox faults of the head.
#include <gtest/gtest.h>

#include <vector>

#include "PciMailboxHost.h"
#include "PciSimulation.h"
#include "device/DevicePCIControlCodes.h"
#include "support/ScopedTimeScale.h"
#include "util/Clock.h"

namespace {

namespace Request = OrvelDevice::PCIRequest;
using OrvelSim::PciCardRegisters;
using OrvelSim::PciCardSettings;
using OrvelTest::HostCommand;
using OrvelTest::PciCardTest;
using OrvelTest::PciMailboxHost;

// Drives DevicePCI against a simulated card and head, and judges it by result codes, register
// contents and request counts. The single-step tests attach a card, open the device and call the
// mailbox operations one at a time; the later ones send whole commands through PciMailboxHost. The
// card's registers, the request counters and the head's fault switches are shared within a test,
// so counts are taken after the opening and faults are switched off before the next step. Code
// 20002 is success. Code 101 has two meanings: from PollMailboxReady an outgoing word still waits,
// from CheckMailboxReply a reply has arrived.
constexpr uint32_t kBusy = 101;

// The type has to be in the settings before Attach, since the tests pass it with the card and do
// not change it later.
PciCardSettings CardOfType(uint32_t type) {
    PciCardSettings settings;
    settings.cardType = type;
    return settings;
}

// Reads the clock that ScopedTimeScale speeds up, so differences are in scaled milliseconds: at a
// scale of 50, 10 ms of real time count as 500.
uint64_t NowMs() {
    TPerformanceTime now;
    GetPerformanceTime(now);
    return now.ToMilliseconds();
}

TEST_F(PciCardTest, MailboxTestsReadTheStatusNibbles) {
    Attach({0});
    DevicePCI& device = OpenDevice(0);
    EXPECT_EQ(device.PollMailboxReady(0), 20002u);
    EXPECT_EQ(device.CheckMailboxReply(0), 20002u);

    Head().Faults().mailboxSilent = true;  // outgoing words stay in their registers
    ASSERT_EQ(device.WriteMailboxRegister(2, 7), 20002u);
    // The low half holds one nibble per outgoing mailbox, so a word in mailbox 2 sets bits 4 to 7.
    // Mailbox 1 therefore still polls as ready, while mailbox 0, which stands for all four, polls
    // as busy.
    EXPECT_EQ(Card().Registers().Peek(PciCardRegisters::kMailboxStatus), 0xF0u);
    EXPECT_EQ(device.PollMailboxReady(2), kBusy);
    EXPECT_EQ(device.PollMailboxReady(1), 20002u);
    EXPECT_EQ(device.PollMailboxReady(0), kBusy);
    EXPECT_EQ(device.PostMailboxRegister(2, 8), kBusy);

    // The silent head would leave mailbox 2 full, so the pulse has to empty it; otherwise its
    // nibble would still show in the status read below.
    device.PulseMailboxReset();
    Head().Faults().mailboxSilent = false;
    ASSERT_EQ(device.WriteMailboxRegister(1, 2), 20002u);  // command 2 is answered at once
    // The high half holds the incoming nibbles, mailbox 1 from bit 16 upwards. The answer fills
    // mailboxes 2, 3 and 4, hence 0xFFF00000, and leaves mailbox 1 empty.
    EXPECT_EQ(Card().Registers().Peek(PciCardRegisters::kMailboxStatus), 0xFFF00000u);
    EXPECT_EQ(device.PollMailboxReady(2), 20002u) << "only incoming nibbles are set";
    EXPECT_EQ(device.CheckMailboxReply(0), kBusy);
    EXPECT_EQ(device.CheckMailboxReply(1), 20002u);
    EXPECT_EQ(device.CheckMailboxReply(2), kBusy);
}

TEST_F(PciCardTest, NewerCardsOfferRepliesThroughTheHandOverFlag) {
    const OrvelTest::ScopedTimeScale fast(100.0);  // the newer cards settle for 500 ms
    Attach({0}, CardOfType(1));
    DevicePCI& device = OpenDevice(0);
    EXPECT_EQ(device.PollMailboxReady(1), 20002u) << "newer cards take words at once";
    ASSERT_EQ(device.WriteMailboxRegister(1, 2), 20002u);
    // On a newer card a command takes three steps in this order: write the word, set the control
    // word, wait until it is accepted. The reply is looked for only after that.
    ASSERT_EQ(device.SetMailboxControl(0xFFFF0000), 20002u);
    ASSERT_EQ(device.WaitMailboxAccepted(), 20002u);
    EXPECT_EQ(device.CheckMailboxReply(0), kBusy);

    // Writing 1 clears the flag instead of setting it, so the next check finds no reply and gives
    // 20002.
    Card().Registers().Write(PciCardRegisters::kHandOver, 1);  // the host takes the reply
    EXPECT_EQ(device.CheckMailboxReply(0), 20002u) << "register 16 bit 0 clear";
}

TEST_F(PciCardTest, MailboxNumbersOutsideOneToFourAreRefused) {
    Attach({0});
    DevicePCI& device = OpenDevice(0);
    // Counted after the opening, so that register reads made while opening do not hide a read by
    // one of the refused calls.
    const uint32_t readsBefore = Card().RequestCount(Request::kReadCardRegister);
    uint32_t value = 0;
    EXPECT_EQ(device.PostMailboxRegister(5, 1), 103u);
    EXPECT_EQ(device.PostMailboxRegister(0, 1), 103u);
    EXPECT_EQ(device.WriteMailboxRegister(0, 1), 103u);
    EXPECT_EQ(device.ReadMailboxRegister(5, value), 103u);
    EXPECT_EQ(device.PeekMailboxRegister(0, value), 103u);
    // Mailbox 0 is valid for the two status checks, where it means all four, but not for reads,
    // writes, posts and peeks, which need a single register.
    EXPECT_EQ(device.CheckMailboxReply(5), 103u);
    EXPECT_EQ(device.PollMailboxReady(5), 103u);
    EXPECT_EQ(Card().RequestCount(Request::kReadCardRegister), readsBefore)
        << "refused before any request";
}

TEST_F(PciCardTest, ReadingAnEmptyMailboxIs102AndTheFourthIsReadAs24Bits) {
    Attach({0});
    DevicePCI& device = OpenDevice(0);
    uint32_t value = 0;
    EXPECT_EQ(device.ReadMailboxRegister(2, value), 102u);

    // A reply must be waiting first, because a read of an empty mailbox stops at 102 and would not
    // get as far as the cut to 24 bits.
    ASSERT_EQ(device.WriteMailboxRegister(1, 2), 20002u);
    // Replaces the first word of the mailbox read answers. The top byte 0xAB makes the cut
    // visible: 0xAB123456 & 0x00FFFFFF is 0x00123456.
    Card().Faults().SetAnswerWord(Request::kReadMailboxRegister, 0, 0xAB123456);
    EXPECT_EQ(device.ReadMailboxRegister(4, value), 20002u);
    EXPECT_EQ(value, 0x00123456u);
    EXPECT_EQ(device.ReadMailboxRegister(3, value), 20002u);
    EXPECT_EQ(value, 0xAB123456u) << "only the fourth mailbox is cut";
    EXPECT_EQ(device.PeekMailboxRegister(4, value), 20002u);
    EXPECT_EQ(value, 0xAB123456u) << "a peek keeps all 32 bits";
}

TEST_F(PciCardTest, AHandOverTheCardNeverAcknowledgesTimesOutWith100) {
    const OrvelTest::ScopedTimeScale fast(50.0);  // the 500 ms time-out lasts 10 ms of real time
    Attach({0}, CardOfType(1));
    DevicePCI& device = OpenDevice(0);
    // With a silent head nothing acknowledges the control word, so the wait below can only end by
    // its time-out.
    Head().Faults().mailboxSilent = true;
    ASSERT_EQ(device.WriteMailboxRegister(1, 2), 20002u);
    ASSERT_EQ(device.SetMailboxControl(0xFFFF0000), 20002u);

    const uint32_t readsBefore = Card().RequestCount(Request::kReadCardRegister);
    const uint64_t start = NowMs();
    // The wait has to satisfy both checks that follow: at least 500 scaled milliseconds and at
    // least 10000 register reads. A fast clock alone must not end it after a few polls.
    EXPECT_EQ(device.WaitMailboxAccepted(), 100u);
    EXPECT_GE(NowMs() - start, 500u);
    EXPECT_GE(Card().RequestCount(Request::kReadCardRegister) - readsBefore, 10000u);

    Card().Faults().SetAnswerWord(Request::kReadCardRegister, 0, 1);  // bit 0 never clears
    EXPECT_EQ(device.AcknowledgeMailbox(), 100u);
}

TEST_F(PciCardTest, ClassicCardsHaveNoHandOver) {
    Attach({0});
    DevicePCI& device = OpenDevice(0);
    // The three hand-over calls succeed here without writing to the card, so a caller can run the
    // same sequence on either kind of card.
    EXPECT_EQ(device.SetMailboxControl(0xFFFF0000), 20002u);
    EXPECT_EQ(device.WaitMailboxAccepted(), 20002u);
    EXPECT_EQ(device.AcknowledgeMailbox(), 20002u);
    EXPECT_EQ(Card().RequestCount(Request::kWriteCardRegister), 2u)
        << "only the two reset writes of the opening";
}

TEST_F(PciCardTest, WritingOnesToTheStatusRegisterClearsOnlyThoseReplies) {
    Attach({0});
    DevicePCI& device = OpenDevice(0);
    ASSERT_EQ(device.WriteMailboxRegister(1, 2), 20002u);
    PciCardRegisters& registers = Card().Registers();
    // Clears the nibble of incoming mailbox 2 alone: 0xFFF00000 becomes 0xFF000000. The replies in
    // mailboxes 3 and 4 stay, and writing 0 afterwards clears nothing.
    ASSERT_TRUE(registers.Write(PciCardRegisters::kMailboxStatus, 0x00F00000));
    EXPECT_EQ(registers.Peek(PciCardRegisters::kMailboxStatus), 0xFF000000u);
    ASSERT_TRUE(registers.Write(PciCardRegisters::kMailboxStatus, 0));
    EXPECT_EQ(registers.Peek(PciCardRegisters::kMailboxStatus), 0xFF000000u);
}

TEST_F(PciCardTest, ResetsPulseTheCardControlBits) {
    Attach({0});
    DevicePCI& device = OpenDevice(0);
    PciCardRegisters& registers = Card().Registers();
    // Bits 0, 10 and 11 are set beforehand to show what a reset leaves behind. It ends with bit 10
    // clear and the other two kept: 0xC01 becomes 0x801.
    registers.Write(PciCardRegisters::kCardControl, 0x00000C01);
    EXPECT_EQ(device.Reset(), 20002u);
    EXPECT_EQ(registers.ResetPulses(), 2u) << "once at the opening, once now";
    EXPECT_EQ(registers.Peek(PciCardRegisters::kCardControl), 0x00000801u);

    // Raises reply flags first, so that the 20002 from CheckMailboxReply after the pulse shows
    // they were cleared and not merely absent.
    ASSERT_EQ(device.WriteMailboxRegister(1, 2), 20002u);
    EXPECT_EQ(device.PulseMailboxReset(), 20002u);
    EXPECT_EQ(registers.MailboxResetPulses(), 1u);
    EXPECT_EQ(device.CheckMailboxReply(0), 20002u) << "the reply flags are reset";
    EXPECT_EQ(registers.Peek(PciCardRegisters::kCardControl), 0x00000801u);
}

TEST_F(PciCardTest, FpgaLoadsAreBracketedInTheControlRegisters) {
    Attach({0});
    DevicePCI& device = OpenDevice(0);
    PciCardRegisters& registers = Card().Registers();
    registers.Write(PciCardRegisters::kCardControl, 0x00000401);
    // Starting from all ones in the low half shows which bits are forced to zero. Preparing clears
    // bits 4, 12, 14 and 15, giving 0x2FEF; finishing sets only bit 12 again, giving 0x3FEF.
    registers.Write(PciCardRegisters::kFpgaControl, 0x0000FFFF);

    EXPECT_EQ(device.PrepareFPGALoad(), 20002u);
    EXPECT_EQ(registers.Peek(PciCardRegisters::kCardControl), 0x00000001u);
    EXPECT_EQ(registers.Peek(PciCardRegisters::kFpgaControl), 0x00002FEFu);

    EXPECT_EQ(device.FinishFPGALoad(), 20002u);
    // Bit 10 of the card control is clear during the load and set again at the end, while bit 0 is
    // kept throughout.
    EXPECT_EQ(registers.Peek(PciCardRegisters::kCardControl), 0x00000401u);
    EXPECT_EQ(registers.Peek(PciCardRegisters::kFpgaControl), 0x00003FEFu);
    EXPECT_EQ(registers.MailboxResetPulses(), 1u);
}

TEST_F(PciCardTest, CardOperationsNeedAnOpenDevice) {
    Attach({0});
    // MakeDevice leaves the device unopened, and each of the five operations then answers 20003.
    DevicePCI& device = MakeDevice(0);
    EXPECT_EQ(device.PrepareFPGALoad(), 20003u);
    EXPECT_EQ(device.FinishFPGALoad(), 20003u);
    EXPECT_EQ(device.SetMailboxControl(0), 20003u);
    EXPECT_EQ(device.PulseMailboxReset(), 20003u);
    EXPECT_EQ(device.ResetDriverState(), 20003u);
}

// Head command transactions through the device and the card, on each kind of card.
class PciMailboxTransactions : public PciCardTest, public ::testing::WithParamInterface<uint32_t> {
protected:
    // The time scale is set before the card is attached and opened, so that settling during the
    // opening already runs fast: 500 ms pass in about 5 ms.
    void SetUp() override {
        PciCardTest::SetUp();
        mScale = std::make_unique<OrvelTest::ScopedTimeScale>(100.0);  // newer cards settle
        Attach({0}, CardOfType(GetParam()));
        mDevice = &OpenDevice(0);
    }

    // The base fixture is torn down first, while the fast clock still applies, and only then is
    // normal time restored.
    void TearDown() override {
        PciCardTest::TearDown();
        mScale.reset();
    }

    // Uses a new host for each command, so anything that carries over between commands is held by
    // the device, the card or the head.
    OrvelTest::HostTransaction Run(const HostCommand& command,
                                   const std::vector<uint32_t>& units = {}) {
        return PciMailboxHost(*mDevice).Run(command, units);
    }

    // Not owned: it points at the device behind the reference that OpenDevice returns.
    DevicePCI* mDevice = nullptr;
    std::unique_ptr<OrvelTest::ScopedTimeScale> mScale;
};

TEST_P(PciMailboxTransactions, EveryKindOfReplyComesThrough) {
    const auto firmware = Run({3});
    EXPECT_EQ(firmware.result, 20002u);
    // The high half repeats command number 3 and the low half is 163, together 0x000300A3.
    EXPECT_EQ(firmware.word1, (3u << 16) | 163u);

    const auto boardId = Run({28, 112, 0, 0});
    EXPECT_EQ(boardId.result, 20002u);
    EXPECT_EQ(boardId.word1 & 0xFF, 20u);

    const auto block = Run({29, 112, 3, 0}, {10, 0xAB, 0xCD});
    EXPECT_EQ(block.result, 20002u) << "both replies of a block write";
    // Writes unit 10 alone, without data, before the burst read, which then returns the two bytes
    // the block write stored under the same leading unit.
    EXPECT_EQ(Run({29, 112, 1, 0}, {10}).result, 20002u);
    const auto burst = Run({30, 112, 2, 0});
    EXPECT_EQ(burst.result, 20002u);
    EXPECT_EQ(burst.bytes, (std::vector<uint8_t>{0xAB, 0xCD})) << "bytes streamed one by one";

    const auto geometry = Run({19, 24, 0, 0}, {8, 16, 0, 0, 32, 0});
    EXPECT_EQ(geometry.result, 20002u);
    // Stops the test before an empty optional is dereferenced. The record also shows that the
    // units reached the head, which the result code alone would not.
    ASSERT_TRUE(Head().Commands().Records().geometry.has_value());
    EXPECT_EQ(Head().Commands().Records().geometry->SensorColumns(), 32u);

    // The code must arrive unchanged and not be replaced by one of the host's own failure codes.
    const auto refused = Run({16, 300, 0, 0});
    EXPECT_EQ(refused.result, 20066u) << "the head's own error code";
}

// Each transaction test runs once per card type; a further type is covered only when it is added
// to this list.
INSTANTIATE_TEST_SUITE_P(CardTypes, PciMailboxTransactions, ::testing::Values(0u, 1u, 2u));

TEST_F(PciCardTest, MailboxFaultsOfTheHeadGiveTheHostsCodes) {
    const OrvelTest::ScopedTimeScale fast(50.0);  // the silent head's time-out passes quickly
    Attach({0});
    DevicePCI& device = OpenDevice(0);
    PciMailboxHost host(device);

    // Fault switches stay on until they are cleared, so each one is switched off before the next
    // is tried. The same wrong echo gives 20005 for a plain command but 20013 for an I2C write.
    Head().Faults().mailboxWrongEcho = true;
    EXPECT_EQ(host.Run({3}).result, 20005u);
    EXPECT_EQ(host.Run({27, 112, 59, 1}).result, 20013u) << "an I2C write with another's echo";
    Head().Faults().mailboxWrongEcho = false;

    Head().Faults().mailboxBadChecksum = true;
    EXPECT_EQ(host.Run({19, 24, 0, 0}, {8, 16, 0, 0, 32, 0}).result, 20001u);
    Head().Faults().mailboxBadChecksum = false;

    Head().Faults().mailboxSilent = true;
    // After the time-out the host pulses the mailbox reset. Without it the unanswered word would
    // keep its mailbox full and block the command that follows.
    EXPECT_EQ(host.Run({3}).result, 20013u) << "a head that never answers";
    EXPECT_GE(Card().Registers().MailboxResetPulses(), 1u) << "the flags are reset after it";
    Head().Faults().mailboxSilent = false;
    EXPECT_EQ(host.Run({3}).result, 20002u) << "the next command goes through again";
}

}  // namespace
