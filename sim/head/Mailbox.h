// The head's side of the command mailbox, transport-independent: command words, data phases
// with checksums, replies, second replies and streamed bytes.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <mutex>
#include <span>
#include <utility>
#include <vector>

#include "sim/config/FaultSwitches.h"
#include "sim/head/HeadCommandProcessor.h"
#include "sim/head/MailboxRecords.h"

namespace OrvelSim {

// Registers are numbered as the controller card numbers them: outgoing 0..3 (host mailboxes
// 1..4: command, p1, p2, p3) and incoming 4..7 (host mailboxes 1..4; replies use 5 = echo,
// 6 = word 1, 7 = word 2).
//
// A write of outgoing register 0 while the head is idle triggers a command with the parameters
// last written to registers 1..3; commands with a data phase then take their units and a
// checksum unit (wrapping 32-bit sum of the units) through register 0. The head takes every
// word at once (registers never stay full) and answers synchronously: it posts a reply set into
// the incoming registers, and each following set (the second reply of commands 29, 32 and 34,
// the bytes command 30 streams through register 5) once every register of the current set has
// been read.
class Mailbox {
public:
    static constexpr uint32_t kOutgoingRegisters = 4;
    static constexpr uint32_t kFirstIncoming = 4;
    static constexpr uint32_t kEchoRegister = 5;
    static constexpr uint32_t kWord1Register = 6;
    static constexpr uint32_t kWord2Register = 7;
    // Units of one data phase that the head keeps; longer phases are counted and refused.
    static constexpr uint64_t kMaximumDataUnits = uint64_t{16} << 20;

    Mailbox(HeadCommandProcessor& commands, const FaultSwitches& faults);
    Mailbox(const Mailbox&) = delete;
    Mailbox& operator=(const Mailbox&) = delete;

    // Host writes an outgoing register (0..3; others are ignored). A write of registers 1..3
    // during a data phase abandons the unfinished command: the host writes them only to start
    // the next one.
    void WriteOutgoing(uint32_t reg, uint32_t value);
    // True while the head has not taken the word (only when the mailbox-silent fault is on).
    bool IsOutgoingFull(uint32_t reg) const;

    // True while incoming register `reg` (4..7) holds a reply word the host has not read.
    bool IsIncomingFull(uint32_t reg) const;
    // Reads an incoming register and takes its word; may post the next reply set.
    uint32_t ReadIncoming(uint32_t reg);
    // Reads without taking.
    uint32_t PeekIncoming(uint32_t reg) const;
    // Takes a word without reading it (write-1-to-clear of the card's status register).
    void ClearIncoming(uint32_t reg);

    // The card's status layout: bits 4k..4k+3 set while outgoing register k is full, bits
    // 16+4k..19+4k while incoming register 4+k holds a reply.
    uint32_t StatusWord() const;

    // Drops the command in progress, all replies and all flags (the card's mailbox reset).
    void Reset();

    // A head that falls silent in the middle of a byte stream: it streams at most `bytes` bytes
    // of each command 30 (negative: all of them, the start value).
    void SetStreamLimit(int64_t bytes);

private:
    using ReplySet = std::vector<std::pair<uint32_t, uint32_t>>;  // (register, value)

    void StartCommandLocked(uint32_t commandWord);
    void TakeDataUnitLocked(uint32_t unit);
    // The command's outcome, or its refusal when a test made the head refuse that command.
    HeadCommandProcessor::Outcome ExecuteLocked(std::span<const uint32_t> data) const;
    void FinishLocked(const HeadCommandProcessor::Outcome& outcome);
    void PostNextLocked();
    void AdvanceIfReadLocked();
    void ClearRepliesLocked();
    void TakeIncomingLocked(uint32_t reg);

    HeadCommandProcessor& mCommands;
    const FaultSwitches& mFaults;
    mutable std::mutex mMutex;

    std::array<uint32_t, kOutgoingRegisters> mOutgoing{};
    std::array<bool, kOutgoingRegisters> mOutgoingFull{};
    std::array<uint32_t, kOutgoingRegisters> mIncoming{};
    std::array<bool, kOutgoingRegisters> mIncomingFull{};

    bool mInDataPhase = false;
    MailboxCommand mCommand;
    DataPhase mPhase;
    uint64_t mUnitsReceived = 0;
    uint32_t mSum = 0;
    std::vector<uint32_t> mData;

    std::deque<ReplySet> mPending;  // the front set is the one posted
    int64_t mStreamLimit = -1;
};

}  // namespace OrvelSim
