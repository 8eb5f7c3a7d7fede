// The PCI camera device's card registers and command mailbox: single mailbox register tests and
// accesses, the hand-over handshake of the newer cards (types 1 and 2), resets and the FPGA load
// brackets. The mailbox protocol itself is the head controller's.
#include "device/DevicePCI.h"
#include "device/DevicePCIControlCodes.h"
#include "util/Clock.h"

namespace Request = OrvelDevice::PCIRequest;
using OrvelDevice::WordAt;
using OrvelDevice::WordBytes;

namespace {

// Reaches the card only through driver requests: the status register holds one nibble per mailbox
// and direction, and the mailbox words travel through their own pair of requests. The mailbox
// functions test a nibble, then move one word; in the tests mailbox 0 stands for all four at once.
// On high-speed cards a second register carries a handshake, which WaitForHandOver polls for the
// functions that raise, await and acknowledge it; on other cards these three return success
// without touching the card. The reset and FPGA functions read a register, change some bits and
// write it back.
constexpr uint32_t kMailboxCount = 4;
constexpr uint32_t kFirstIncomingRegister = 4;
constexpr uint32_t kLastIncomingRegister = 7;
constexpr uint32_t kIncomingShift = 16;
constexpr uint32_t kNibble = 0xF;
constexpr uint32_t kOutgoingBits = 0xFFFF;
// Applied only to the word of mailbox 4, in ReadMailboxRegister.
constexpr uint32_t kWord2Mask = 0x00FFFFFF;
constexpr uint32_t kHandOverFlag = 0x1;
constexpr uint32_t kHandOverRequest = 3;
constexpr uint32_t kHandOverAcknowledge = 1;
constexpr uint32_t kResetPulse = 0x0F000000;
// Clears the four pulse bits and also bit 0x400, the FPGA enable; kMailboxResetKeep leaves that
// bit and bit 24 alone.
constexpr uint32_t kResetKeep = 0xF0FFFBFF;
constexpr uint32_t kMailboxResetPulse = 0x0E000000;
constexpr uint32_t kMailboxResetKeep = 0xF1FFFFFF;
constexpr uint32_t kFpgaEnable = 0x400;
constexpr uint32_t kFpgaLoadClear = 0xD010;
constexpr uint32_t kFpgaConfigured = 0x1000;
// Register waits poll freely for this long, then count polls up to kMaximumCountedPolls.
constexpr uint64_t kUncountedWaitMs = 500;
constexpr uint32_t kMaximumCountedPolls = 10000;

bool IsMailbox(uint32_t mailbox) {
    return mailbox >= 1 && mailbox <= kMailboxCount;
}

// Outgoing nibbles fill the low half of the status word: mailbox 3 is shifted by 8, so status
// 0x0200 gives 2. Mailbox 0 gives all 16 bits, nonzero if any of the four is. The range is the
// caller's to check.
uint32_t OutgoingNibble(uint32_t status, uint32_t mailbox) {
    return mailbox == 0 ? status & kOutgoingBits : (status >> (4 * (mailbox - 1))) & kNibble;
}

// The same layout in the high half: mailbox 2 is shifted by 20, so status 0x00300000 gives 3.
uint32_t IncomingNibble(uint32_t status, uint32_t mailbox) {
    return mailbox == 0 ? status >> kIncomingShift
                        : (status >> (kIncomingShift + 4 * (mailbox - 1))) & kNibble;
}

uint64_t NowMs() {
    TPerformanceTime now;
    GetPerformanceTime(now);
    return now.ToMilliseconds();
}

}  // namespace

// On failure `value` keeps what the caller put there.
bool DevicePCI::ReadCardRegister(uint32_t reg, uint32_t& value) const {
    std::array<uint8_t, 4> answer{};
    if (!Channel().Succeeds(Request::kReadCardRegister, WordBytes(std::array{reg}), answer)) {
        return false;
    }
    value = WordAt(answer, 0);
    return true;
}

bool DevicePCI::WriteCardRegister(uint32_t reg, uint32_t value) const {
    return Channel()
        .Send(Request::kWriteCardRegister, WordBytes(std::array{reg, value}), {})
        .Succeeded();
}

// Polls register 16 until `done` holds for its value: freely for 500 ms, then for at most 10 000
// further polls.
template <class Condition>
uint32_t DevicePCI::WaitForHandOver(Condition done) const {
    const uint64_t start = NowMs();
    uint32_t countedPolls = 0;
    for (;;) {
        uint32_t value = 0;
        if (!ReadCardRegister(Request::kHandOverRegister, value)) {
            return kCardRegisterFailed;
        }
        if (done(value)) {
            return kSuccess;
        }
        // The clock is tested first, so no poll counts during the first 500 ms; after that the 10
        // 000th counted poll ends the wait as a register failure. There is no sleep between polls.
        if (NowMs() - start >= kUncountedWaitMs && ++countedPolls >= kMaximumCountedPolls) {
            return kCardRegisterFailed;
        }
    }
}

// Success means that no reply is waiting, and kMailboxBusy that one is. With status 0x00010000,
// mailbox 1 is busy on an older card, but on a high-speed card only if bit 0 of the hand-over
// register is set as well.
uint32_t DevicePCI::CheckMailboxReply(uint32_t mailbox) {
    if (!IsOpen()) {
        return kNotOpen;
    }
    if (mailbox > kMailboxCount) {
        return kMailboxOutOfRange;
    }
    uint32_t status = 0;
    if (!ReadCardRegister(Request::kMailboxStatusRegister, status)) {
        return kCardRegisterFailed;
    }
    if (IncomingNibble(status, mailbox) == 0) {
        return kSuccess;
    }
    if (!IsHighSpeedCard()) {
        return kMailboxBusy;
    }
    // The newer cards offer a reply through the hand-over flag.
    uint32_t handOver = 0;
    if (!ReadCardRegister(Request::kHandOverRegister, handOver)) {
        return kCardRegisterFailed;
    }
    return (handOver & kHandOverFlag) == 0 ? kSuccess : kMailboxBusy;
}

// Accepts mailbox 0 to ask whether all four outgoing nibbles are clear. High-speed cards report
// ready without a register read, so there the nibble is first tested in PostMailboxRegister.
uint32_t DevicePCI::PollMailboxReady(uint32_t mailbox) {
    if (!IsOpen()) {
        return kNotOpen;
    }
    if (mailbox > kMailboxCount) {
        return kMailboxOutOfRange;
    }
    if (IsHighSpeedCard()) {
        return kSuccess;
    }
    uint32_t status = 0;
    if (!ReadCardRegister(Request::kMailboxStatusRegister, status)) {
        return kCardRegisterFailed;
    }
    return OutgoingNibble(status, mailbox) == 0 ? kSuccess : kMailboxBusy;
}

// Writes only while the mailbox's outgoing nibble is 0, so a word still pending is not
// overwritten. Mailbox 0 is refused here, since a write needs one particular register.
uint32_t DevicePCI::PostMailboxRegister(uint32_t mailbox, uint32_t value) {
    if (!IsOpen()) {
        return kNotOpen;
    }
    if (!IsMailbox(mailbox)) {
        return kMailboxOutOfRange;
    }
    uint32_t status = 0;
    if (!ReadCardRegister(Request::kMailboxStatusRegister, status)) {
        return kCardRegisterFailed;
    }
    if (OutgoingNibble(status, mailbox) != 0) {
        return kMailboxBusy;
    }
    return WriteMailboxRegister(mailbox, value);
}

// Tests the incoming nibble before reading, so an empty mailbox yields kMailboxEmpty and leaves
// `value` unchanged.
uint32_t DevicePCI::ReadMailboxRegister(uint32_t mailbox, uint32_t& value) {
    if (!IsOpen()) {
        return kNotOpen;
    }
    if (!IsMailbox(mailbox)) {
        return kMailboxOutOfRange;
    }
    uint32_t status = 0;
    if (!ReadCardRegister(Request::kMailboxStatusRegister, status)) {
        return kCardRegisterFailed;
    }
    if (IncomingNibble(status, mailbox) == 0) {
        return kMailboxEmpty;
    }
    const uint32_t result = PeekMailboxRegister(mailbox, value);
    // Mailbox 4 maps to register 4 + 4 - 1 = 7, whose top byte is dropped: 0xAB123456 becomes
    // 0x00123456.
    if (result == kSuccess && mailbox + kFirstIncomingRegister - 1 == kLastIncomingRegister) {
        value &= kWord2Mask;
    }
    return result;
}

// Writes without looking at the status nibble; PostMailboxRegister is the tested way in. Mailboxes
// 1 to 4 become registers 0 to 3.
uint32_t DevicePCI::WriteMailboxRegister(uint32_t mailbox, uint32_t value) {
    if (!IsOpen()) {
        return kNotOpen;
    }
    if (!IsMailbox(mailbox)) {
        return kMailboxOutOfRange;
    }
    const auto input = WordBytes(std::array{mailbox - 1, value});
    return Channel().Send(Request::kWriteMailboxRegister, input, {}).Succeeded()
               ? kSuccess
               : kMailboxWriteFailed;
}

// Reads registers 4 to 7 for mailboxes 1 to 4 with neither the nibble test nor the 24-bit mask, so
// the caller gets the raw word even when nothing is pending.
uint32_t DevicePCI::PeekMailboxRegister(uint32_t mailbox, uint32_t& value) {
    if (!IsOpen()) {
        return kNotOpen;
    }
    if (!IsMailbox(mailbox)) {
        return kMailboxOutOfRange;
    }
    std::array<uint8_t, 4> answer{};
    const auto input = WordBytes(std::array{mailbox + kFirstIncomingRegister - 1});
    if (!Channel().Succeeds(Request::kReadMailboxRegister, input, answer)) {
        return kMailboxReadFailed;
    }
    value = WordAt(answer, 0);
    return kSuccess;
}

uint32_t DevicePCI::SetMailboxControl(uint32_t value) {
    if (!IsOpen()) {
        return kNotOpen;
    }
    if (!IsHighSpeedCard()) {
        return kSuccess;
    }
    // The status value goes first, so it is in place when the hand-over request is raised.
    if (!WriteCardRegister(Request::kMailboxStatusRegister, value) ||
        !WriteCardRegister(Request::kHandOverRegister, kHandOverRequest)) {
        return kCardRegisterFailed;
    }
    return kSuccess;
}

// Runs in three stages: wait for the hand-over flag, clear both registers, then wait for the
// register to leave the acknowledge value.
uint32_t DevicePCI::WaitMailboxAccepted() {
    if (!IsOpen()) {
        return kNotOpen;
    }
    if (!IsHighSpeedCard()) {
        return kSuccess;
    }
    uint32_t result = WaitForHandOver([](uint32_t value) { return (value & kHandOverFlag) != 0; });
    if (result != kSuccess) {
        return result;
    }
    if (!WriteCardRegister(Request::kHandOverRegister, 0) ||
        !WriteCardRegister(Request::kMailboxStatusRegister, 0)) {
        return kCardRegisterFailed;
    }
    // Compares the whole value, not just the flag: 0 or 3 ends the wait, exactly 1 continues it.
    return WaitForHandOver([](uint32_t value) { return value != kHandOverAcknowledge; });
}

// Raises the acknowledge value, waits until bit 0 reads 0, and only then clears the whole
// register.
uint32_t DevicePCI::AcknowledgeMailbox() {
    if (!IsOpen()) {
        return kNotOpen;
    }
    if (!IsHighSpeedCard()) {
        return kSuccess;
    }
    if (!WriteCardRegister(Request::kHandOverRegister, kHandOverAcknowledge)) {
        return kCardRegisterFailed;
    }
    const uint32_t result =
        WaitForHandOver([](uint32_t value) { return (value & kHandOverFlag) == 0; });
    if (result != kSuccess) {
        return result;
    }
    return WriteCardRegister(Request::kHandOverRegister, 0) ? kSuccess : kCardRegisterFailed;
}

// Both writes derive from the one value read at the start, so bits outside the pulse and keep
// masks end as they began. If the first write fails, the second is not attempted.
bool DevicePCI::PulseCardControl(uint32_t pulse, uint32_t keep) const {
    uint32_t control = 0;
    return ReadCardRegister(Request::kCardControlRegister, control) &&
           WriteCardRegister(Request::kCardControlRegister, control | pulse) &&
           WriteCardRegister(Request::kCardControlRegister, control & keep);
}

// Needs only a handle, not a fully open device. The pulse is sent even when the driver request
// reports an error, and a register failure replaces the driver's result. A control value of 0x400
// goes to 0x0F000400 and then to 0, so the FPGA stays disabled until the bit is set again, as
// FinishFPGALoad does.
uint32_t DevicePCI::Reset() {
    if (!HasHandle()) {
        return kNotOpen;
    }
    const uint32_t result = StatusResult(Request::kResetDriver);
    return PulseCardControl(kResetPulse, kResetKeep) ? result : kCardRegisterFailed;
}

// Sends the same driver request as Reset but does not pulse the card control register.
uint32_t DevicePCI::ResetDriverState() {
    if (!HasHandle()) {
        return kNotOpen;
    }
    return StatusResult(Request::kResetDriver);
}

uint32_t DevicePCI::PulseMailboxReset() {
    if (!HasHandle()) {
        return kNotOpen;
    }
    return PulseCardControl(kMailboxResetPulse, kMailboxResetKeep) ? kSuccess : kCardRegisterFailed;
}

// Drops the enable bit before clearing the FPGA control bits, among them 0x1000, which
// FinishFPGALoad sets again. A failure partway leaves the earlier writes in effect.
uint32_t DevicePCI::PrepareFPGALoad() {
    if (!IsOpen()) {
        return kNotOpen;
    }
    uint32_t control = 0;
    uint32_t fpga = 0;
    if (!ReadCardRegister(Request::kCardControlRegister, control) ||
        !WriteCardRegister(Request::kCardControlRegister, control & ~kFpgaEnable) ||
        !ReadCardRegister(Request::kFpgaControlRegister, fpga) ||
        !WriteCardRegister(Request::kFpgaControlRegister, fpga & ~kFpgaLoadClear)) {
        return kCardRegisterFailed;
    }
    return kSuccess;
}

uint32_t DevicePCI::FinishFPGALoad() {
    if (!IsOpen()) {
        return kNotOpen;
    }
    uint32_t control = 0;
    if (!ReadCardRegister(Request::kCardControlRegister, control)) {
        return kCardRegisterFailed;
    }
    // The pulse comes while the FPGA is still disabled. `control` was read before it, so the write
    // below puts back the bits as they stood then, plus the enable bit.
    const uint32_t pulsed = PulseMailboxReset();
    if (pulsed != kSuccess) {
        return pulsed;
    }
    uint32_t fpga = 0;
    // The configured bit is set last, once the enable write has succeeded.
    if (!WriteCardRegister(Request::kCardControlRegister, control | kFpgaEnable) ||
        !ReadCardRegister(Request::kFpgaControlRegister, fpga) ||
        !WriteCardRegister(Request::kFpgaControlRegister, fpga | kFpgaConfigured)) {
        return kCardRegisterFailed;
    }
    return kSuccess;
}
