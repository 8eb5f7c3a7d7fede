// The simulated head's command mailbox protocol.
#include "sim/head/Mailbox.h"

#include <algorithm>

namespace OrvelSim {
namespace {

// Turns the host's register writes into commands and hands the answers back through a second bank
// of registers. A write of register 0 goes to StartCommandLocked, or to TakeDataUnitLocked during
// a data phase, and an answered command ends in FinishLocked, which queues reply sets in mPending.
// The front set stays queued while it is posted; clearing the last of its full flags removes it
// and posts the next. Methods ending in Locked expect mMutex to be held, and commands execute
// under it, so the command processor must not call back into the mailbox.
bool IsIncoming(uint32_t reg) {
    return reg >= Mailbox::kFirstIncoming &&
           reg < Mailbox::kFirstIncoming + Mailbox::kOutgoingRegisters;
}

// Another command's echo, keeping the success bit.
uint32_t WrongEcho(uint32_t echo) {
    // The sum is masked so that command 0x7FFFFFFF wraps to 0 instead of setting the success bit.
    // An echo of 0x8000001E becomes 0x8000001F.
    const uint32_t command = echo & ~MailboxReply::kSuccess;
    return (echo & MailboxReply::kSuccess) | ((command + 1) & ~MailboxReply::kSuccess);
}

}  // namespace

Mailbox::Mailbox(HeadCommandProcessor& commands, const FaultSwitches& faults)
    : mCommands(commands), mFaults(faults) {}

void Mailbox::WriteOutgoing(uint32_t reg, uint32_t value) {
    if (reg >= kOutgoingRegisters) {
        return;
    }
    std::lock_guard lock(mMutex);
    mOutgoing[reg] = value;
    // The value is stored, but the word stays untaken: no command starts and a data phase in
    // progress does not advance.
    if (mFaults.mailboxSilent) {
        mOutgoingFull[reg] = true;
        return;
    }
    mOutgoingFull[reg] = false;
    if (reg != 0) {
        if (mInDataPhase) {
            mInDataPhase = false;
            mData.clear();
        }
        return;
    }
    if (mInDataPhase) {
        TakeDataUnitLocked(value);
    } else {
        StartCommandLocked(value);
    }
}

bool Mailbox::IsOutgoingFull(uint32_t reg) const {
    std::lock_guard lock(mMutex);
    return reg < kOutgoingRegisters && mOutgoingFull[reg];
}

bool Mailbox::IsIncomingFull(uint32_t reg) const {
    std::lock_guard lock(mMutex);
    return IsIncoming(reg) && mIncomingFull[reg - kFirstIncoming];
}

uint32_t Mailbox::ReadIncoming(uint32_t reg) {
    if (!IsIncoming(reg)) {
        return 0;
    }
    std::lock_guard lock(mMutex);
    // The value is copied before the word is taken, because taking it may post the next set into
    // the same register, as happens with streamed bytes.
    const uint32_t value = mIncoming[reg - kFirstIncoming];
    TakeIncomingLocked(reg);
    return value;
}

uint32_t Mailbox::PeekIncoming(uint32_t reg) const {
    std::lock_guard lock(mMutex);
    return IsIncoming(reg) ? mIncoming[reg - kFirstIncoming] : 0;
}

void Mailbox::ClearIncoming(uint32_t reg) {
    if (!IsIncoming(reg)) {
        return;
    }
    std::lock_guard lock(mMutex);
    TakeIncomingLocked(reg);
}

uint32_t Mailbox::StatusWord() const {
    std::lock_guard lock(mMutex);
    uint32_t status = 0;
    for (uint32_t k = 0; k < kOutgoingRegisters; ++k) {
        // With outgoing register 0 and incoming register 5 full, the result is 0x00F0000F.
        if (mOutgoingFull[k]) {
            status |= 0xFu << (4 * k);
        }
        if (mIncomingFull[k]) {
            status |= 0xFu << (16 + 4 * k);
        }
    }
    return status;
}

// Register values, including the parameters last written, and the stream limit survive; flags,
// queued replies and the data phase do not.
void Mailbox::Reset() {
    std::lock_guard lock(mMutex);
    mOutgoingFull.fill(false);
    mInDataPhase = false;
    mData.clear();
    ClearRepliesLocked();
}

void Mailbox::SetStreamLimit(int64_t bytes) {
    std::lock_guard lock(mMutex);
    mStreamLimit = bytes;
}

// A new command supersedes whatever the host left unread of the previous one.
void Mailbox::StartCommandLocked(uint32_t commandWord) {
    ClearRepliesLocked();
    // The parameters are copied here, so later register writes cannot alter a command already
    // started.
    mCommand = {commandWord, mOutgoing[1], mOutgoing[2], mOutgoing[3]};
    mPhase = HeadCommandProcessor::DataPhaseOf(mCommand);
    const int64_t silentParameter = mFaults.mailboxSilentParameter.load();
    // The command word is widened to 64 bits, so a negative setting matches no command. A negative
    // parameter setting matches every p1.
    if (static_cast<int64_t>(commandWord) == mFaults.mailboxSilentCommand.load() &&
        (silentParameter < 0 || silentParameter == static_cast<int64_t>(mCommand.p1))) {
        return;
    }
    if (mPhase.unit == DataPhase::Unit::None) {
        FinishLocked(ExecuteLocked({}));
        return;
    }
    mInDataPhase = true;
    mUnitsReceived = 0;
    mSum = 0;
    mData.clear();
}

void Mailbox::TakeDataUnitLocked(uint32_t unit) {
    // A phase announced with 0 units skips this branch, so its first unit is already the checksum
    // and must be 0.
    if (mUnitsReceived < mPhase.units) {
        mSum += unit;
        // Units past the limit are still summed and counted, so the checksum unit is recognised at
        // its place and the command is refused only then.
        if (mUnitsReceived < kMaximumDataUnits) {
            mData.push_back(unit);
        }
        ++mUnitsReceived;
        return;
    }
    // This unit is the checksum.
    mInDataPhase = false;
    // A refusal carries as many replies as the command would have, so a host waiting for the
    // second one gets it.
    const size_t replies = mPhase.secondReply ? 2 : 1;
    const auto refuse = [&](uint32_t error) {
        const MailboxReply failure = MailboxReply::Failure(mCommand.command, error);
        FinishLocked({std::vector<MailboxReply>(replies, failure), {}});
    };
    // The sum wraps at 32 bits: units 0xFFFFFFFF and 2 need a checksum of 1.
    if (unit != mSum || mFaults.mailboxBadChecksum) {
        refuse(HeadError::kChecksum);
    } else if (mUnitsReceived > kMaximumDataUnits) {
        refuse(HeadError::kBadParameter);
    } else {
        FinishLocked(ExecuteLocked(mData));
    }
    mData.clear();
    // Clearing alone would keep the capacity, which a phase at the limit brings to at least 64
    // MiB.
    mData.shrink_to_fit();
}

HeadCommandProcessor::Outcome Mailbox::ExecuteLocked(std::span<const uint32_t> data) const {
    // A setting of 0 refuses nothing. The test comes before Execute, so a refused command does not
    // reach the processor.
    if (mFaults.refusedCommand != 0 && mFaults.refusedCommand == mCommand.command) {
        const size_t replies = mPhase.secondReply ? 2 : 1;
        return {std::vector<MailboxReply>(
                    replies, MailboxReply::Failure(mCommand.command, HeadError::kBadParameter)),
                {}};
    }
    return mCommands.Execute(mCommand, data);
}

// The queue must be empty on entry, which StartCommandLocked sees to; otherwise the final post
// would write an older set again.
void Mailbox::FinishLocked(const HeadCommandProcessor::Outcome& outcome) {
    const bool wrongEcho = mFaults.mailboxWrongEcho;
    for (const MailboxReply& reply : outcome.replies) {
        const uint32_t echo = wrongEcho ? WrongEcho(reply.echo) : reply.echo;
        mPending.push_back({{kWord1Register, reply.word1},
                            {kWord2Register, reply.word2 & MailboxReply::kWord2Mask},
                            {kEchoRegister, echo}});
    }
    // The limit cuts streamed bytes but not replies: with a limit of 3, a stream of 10 bytes
    // queues 3 sets of one byte each.
    const size_t streamed =
        mStreamLimit < 0 ? outcome.stream.size()
                         : std::min(outcome.stream.size(), static_cast<size_t>(mStreamLimit));
    for (size_t i = 0; i < streamed; ++i) {
        mPending.push_back({{kEchoRegister, outcome.stream[i]}});
    }
    PostNextLocked();
}

void Mailbox::PostNextLocked() {
    if (mPending.empty()) {
        return;
    }
    for (const auto& [reg, value] : mPending.front()) {
        mIncoming[reg - kFirstIncoming] = value;
        mIncomingFull[reg - kFirstIncoming] = true;
    }
}

void Mailbox::TakeIncomingLocked(uint32_t reg) {
    mIncomingFull[reg - kFirstIncoming] = false;
    AdvanceIfReadLocked();
}

void Mailbox::AdvanceIfReadLocked() {
    // An empty queue has no front set to examine, as when the host clears a register while nothing
    // is posted.
    if (mPending.empty()) {
        return;
    }
    // The order of reading does not matter: a reply fills registers 5, 6 and 7, and the next set
    // waits until all three flags are down.
    const bool allRead = std::none_of(
        mPending.front().begin(), mPending.front().end(),
        [this](const auto& entry) { return mIncomingFull[entry.first - kFirstIncoming]; });
    if (allRead) {
        mPending.pop_front();
        PostNextLocked();
    }
}

void Mailbox::ClearRepliesLocked() {
    mPending.clear();
    mIncomingFull.fill(false);
}

}  // namespace OrvelSim
