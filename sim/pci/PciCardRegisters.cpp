// The controller card's registers and mailbox bridge.
#include "sim/pci/PciCardRegisters.h"

namespace OrvelSim {
namespace {

constexpr uint32_t kOutgoingRegisters = 4;
constexpr uint32_t kFirstIncoming = 4;
// Status word layout: one nibble per mailbox register, outgoing 0-3 in the low 16 bits and
// incoming 4-7 in the high 16.
constexpr uint32_t kIncomingShift = 16;
constexpr uint32_t kHandOverRequestBit = 0x2;
constexpr uint32_t kHostAcknowledge = 1;
constexpr uint32_t kAccepted = 1;
constexpr uint32_t kReplyOffered = 3;
// The card comes up with its FPGA configured and enabled.
constexpr uint32_t kInitialFpgaControl = 0xD010 | 0x1000;
constexpr uint32_t kInitialCardControl = 0x400;

}  // namespace

PciCardRegisters::PciCardRegisters(Mailbox& mailbox, uint32_t cardType)
    : mMailbox(mailbox), mCardType(cardType) {
    // Every other register starts at 0.
    mRegisters[kFpgaControl] = kInitialFpgaControl;
    mRegisters[kCardControl] = kInitialCardControl;
}

void PciCardRegisters::SetCardType(uint32_t cardType) {
    std::lock_guard lock(mMutex);
    mCardType = cardType;
}

uint32_t PciCardRegisters::CardType() const {
    std::lock_guard lock(mMutex);
    return mCardType;
}

// On failure `value` is left as it was. Registers 13 and, on newer cards, 16 are computed from the
// current state, not from what was last stored.
bool PciCardRegisters::Read(uint32_t reg, uint32_t& value) {
    if (reg >= kRegisterCount) {
        return false;
    }
    std::lock_guard lock(mMutex);
    if (reg == kMailboxStatus) {
        value = StatusLocked();
    } else if (reg == kHandOver && IsHighSpeedLocked()) {
        value = HandOverLocked();
    } else {
        value = mRegisters[reg];
    }
    return true;
}

bool PciCardRegisters::Write(uint32_t reg, uint32_t value) {
    if (reg >= kRegisterCount) {
        return false;
    }
    std::lock_guard lock(mMutex);
    switch (reg) {
        case kMailboxStatus:
            WriteStatusLocked(value);
            break;
        case kCardControl:
            WriteCardControlLocked(value);
            break;
        // On a classic card register 16 is plain storage: a write has no side effect and reads
        // back unchanged.
        case kHandOver:
            if (IsHighSpeedLocked()) {
                WriteHandOverLocked(value);
            }
            break;
        default:
            break;
    }
    // The raw value is stored even where a write had side effects, so register 15 reads back with
    // its pulse bits still in it.
    mRegisters[reg] = value;
    return true;
}

bool PciCardRegisters::ReadMailbox(uint32_t reg, uint32_t& value) {
    if (reg < kFirstIncoming || reg >= kFirstIncoming + kOutgoingRegisters) {
        return false;
    }
    value = mMailbox.ReadIncoming(reg);
    return true;
}

bool PciCardRegisters::WriteMailbox(uint32_t reg, uint32_t value) {
    if (reg >= kOutgoingRegisters) {
        return false;
    }
    std::lock_guard lock(mMutex);
    // The card type is checked and the word latched under one lock, so SetCardType cannot change
    // the type between the two.
    if (IsHighSpeedLocked()) {
        mLatched.emplace_back(reg, value);
        return true;
    }
    mMailbox.WriteOutgoing(reg, value);
    return true;
}

// A register outside the range reads as 0, because Read then leaves `value` alone.
uint32_t PciCardRegisters::Peek(uint32_t reg) {
    uint32_t value = 0;
    Read(reg, value);
    return value;
}

uint32_t PciCardRegisters::ResetPulses() const {
    std::lock_guard lock(mMutex);
    return mResetPulses;
}

uint32_t PciCardRegisters::MailboxResetPulses() const {
    std::lock_guard lock(mMutex);
    return mMailboxResetPulses;
}

// Outgoing nibbles: words the head has not taken, and words a newer card still holds.
uint32_t PciCardRegisters::StatusLocked() const {
    uint32_t status = mMailbox.StatusWord();
    for (const auto& [reg, word] : mLatched) {
        // A word latched for register 2 sets 0xF00, so the host sees that register as full before
        // the mailbox has the word.
        status |= 0xFu << (4 * reg);
    }
    return status;
}

uint32_t PciCardRegisters::HandOverLocked() const {
    // Acceptance hides any waiting reply: the register reads 1 until the host writes 0, and only
    // then can a reply show as 3.
    if (mHandOverAccepted) {
        return kAccepted;
    }
    if (mHostAcknowledging) {
        return 0;
    }
    return (mMailbox.StatusWord() >> kIncomingShift) != 0 ? kReplyOffered : 0;
}

// Write 1 to clear: each incoming nibble with a bit set gives its reply word up.
void PciCardRegisters::WriteStatusLocked(uint32_t value) {
    for (uint32_t k = 0; k < kOutgoingRegisters; ++k) {
        // For example, 0x00F00000 has its bits in nibble k = 1 and clears register 5; the low 16
        // bits are ignored.
        if (((value >> (kIncomingShift + 4 * k)) & 0xF) != 0) {
            mMailbox.ClearIncoming(kFirstIncoming + k);
        }
    }
}

void PciCardRegisters::WriteHandOverLocked(uint32_t value) {
    // The request bit is tested first, so 3, which also contains the acknowledge bit, is a
    // hand-over; only exactly 1 acknowledges.
    if ((value & kHandOverRequestBit) != 0) {
        HandOverLatchedLocked();
        return;
    }
    if (value == kHostAcknowledge) {
        mHostAcknowledging = true;
        return;
    }
    if (value == 0) {
        mHandOverAccepted = false;
        mHostAcknowledging = false;
    }
}

void PciCardRegisters::HandOverLatchedLocked() {
    for (const auto& [reg, word] : mLatched) {
        mMailbox.WriteOutgoing(reg, word);
    }
    mLatched.clear();
    // All four registers count, not just those written here: an older word still waiting in one
    // leaves the request unaccepted. The result is a snapshot, which HandOverLocked does not check
    // again.
    bool taken = true;
    for (uint32_t reg = 0; reg < kOutgoingRegisters; ++reg) {
        taken = taken && !mMailbox.IsOutgoingFull(reg);
    }
    mHandOverAccepted = taken;
}

// A write that raises the reset bits pulses them: the whole card, or its mailbox and FIFO flags.
void PciCardRegisters::WriteCardControlLocked(uint32_t value) {
    // The whole-card pulse must be tested first: 0x0F000000 contains all the bits of 0x0E000000
    // and would otherwise count as a mailbox reset.
    if ((value & kResetPulse) == kResetPulse) {
        ++mResetPulses;
        ResetMailboxLocked();
    } else if ((value & kMailboxResetPulse) == kMailboxResetPulse) {
        ++mMailboxResetPulses;
        ResetMailboxLocked();
    }
}

// Words not yet handed over are dropped, and any open exchange on register 16 ends. The stored
// registers and pulse counts stay.
void PciCardRegisters::ResetMailboxLocked() {
    mMailbox.Reset();
    mLatched.clear();
    mHandOverAccepted = false;
    mHostAcknowledging = false;
}

}  // namespace OrvelSim
