// The head controller's side of a command mailbox transaction, written over the camera device's
// mailbox operations in the order the head controller works through them, so the tests can run
// whole transactions through a PCI device and its simulated card.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "device/Device.h"
#include "util/Clock.h"

namespace OrvelTest {

// Plays the head controller's half of a mailbox transaction against a Device. Run waits until the
// mailboxes are free, writes a HostCommand into them, sends its data units, waits for the reply
// and turns it into the result of a HostTransaction. Each wait is bounded, so a silent card ends
// in kNotReachable instead of a hang. A host keeps only a reference to the device, which must
// outlive it.
struct HostCommand {
    uint32_t command = 0;
    uint32_t p1 = 0;
    uint32_t p2 = 0;
    uint32_t p3 = 0;
};

// The echo and the two words come from mailboxes 2, 3 and 4. When a command sends a second reply,
// it overwrites the first one here.
struct HostTransaction {
    uint32_t result = 0;
    uint32_t echo = 0;
    uint32_t word1 = 0;
    uint32_t word2 = 0;
    std::vector<uint8_t> bytes;  // streamed by command 30
};

class PciMailboxHost {
public:
    static constexpr uint32_t kSuccess = 20002;
    static constexpr uint32_t kNotReachable = 20013;
    static constexpr uint32_t kOtherEcho = 20005;
    // Set in the echo of a command that succeeded: command 30 comes back as 0x8000001E.
    static constexpr uint32_t kReplyBit = 0x80000000u;

    explicit PciMailboxHost(Device& device) : mDevice(device) {}

    // One command; `units` are its data units (words, or single bytes for command 29).
    HostTransaction Run(const HostCommand& command, const std::vector<uint32_t>& units = {}) {
        HostTransaction transaction;
        if (!Wait([&] { return mDevice.PollMailboxReady(0) == kSuccess; })) {
            return Unreachable(transaction);
        }
        uint32_t status = 0;
        if (!Wait([&] { return (status = mDevice.CheckMailboxReply(0)) == kSuccess; })) {
            return Unreachable(transaction);
        }
        // The parameters go in first and the command number last, from mailbox 4 down to mailbox
        // 1.
        for (const auto& [mailbox, value] :
             {std::pair{4u, command.p3}, std::pair{3u, command.p2}, std::pair{2u, command.p1},
              std::pair{1u, command.command}}) {
            // The first status other than success sticks, and the remaining writes are skipped.
            status = status == kSuccess ? mDevice.WriteMailboxRegister(mailbox, value) : status;
        }
        status = status == kSuccess ? mDevice.SetMailboxControl(0xFFFF0000) : status;
        status = status == kSuccess ? mDevice.WaitMailboxAccepted() : status;
        // Command 30 streams from the card to the host, so units passed with it are not sent. When
        // sending units fails, the mailbox flags are not pulsed, unlike after the other timeouts.
        if (!units.empty() && command.command != 30 && !SendUnits(units)) {
            return Unreachable(transaction, false);
        }
        if (status == kSuccess && !WaitForReply()) {
            return Unreachable(transaction);
        }
        status = ReadReply(transaction);
        // Bytes are fetched only after a successful echo, and p2 says how many; after any other
        // echo the loop would wait for bytes that were not announced.
        if (command.command == 30 && status == kSuccess && transaction.echo == (30 | kReplyBit)) {
            ReadStreamedBytes(command.p2, transaction);
        }
        const bool secondReply =
            command.command == 29 || command.command == 32 || command.command == 34;
        if (secondReply && status == kSuccess) {
            if (!WaitForReply()) {
                return Unreachable(transaction);
            }
            status = ReadReply(transaction);
        }
        transaction.result = Judge(command.command, status, transaction);
        return transaction;
    }

private:
    // Polls freely for 500 ms of SDK time, then for at most 10 000 further polls.
    static bool Wait(const std::function<bool()>& done) {
        // The condition is tested before the clock, so one that already holds returns at once.
        // Polls are counted only from 500 ms on, because the short-circuit skips the increment
        // until then, and the 10 000th counted failure gives up.
        const uint64_t start = NowMs();
        uint32_t counted = 0;
        for (;;) {
            if (done()) {
                return true;
            }
            if (NowMs() - start >= 500 && ++counted >= 10000) {
                return false;
            }
        }
    }

    static uint64_t NowMs() {
        TPerformanceTime now;
        GetPerformanceTime(now);
        return now.ToMilliseconds();
    }

    HostTransaction& Unreachable(HostTransaction& transaction, bool resetFlags = true) {
        if (resetFlags) {
            mDevice.PulseMailboxReset();
        }
        transaction.result = kNotReachable;
        return transaction;
    }

    bool WaitForReply() {
        // The sense is reversed from the check of mailbox 0 in Run: here anything but success ends
        // the wait. An error status from the device therefore ends it too, and is left to the
        // reads that follow.
        return Wait([&] { return mDevice.CheckMailboxReply(2) != kSuccess; });
    }

    // Each unit waits for mailbox 1 to drain; the checksum (wrapping sum) follows the units.
    bool SendUnits(const std::vector<uint32_t>& units) {
        // The sum is unsigned, so it wraps modulo 2^32: 0xFFFFFFFF and 2 add up to 1.
        uint32_t sum = 0;
        for (const uint32_t unit : units) {
            if (!SendUnit(unit)) {
                return false;
            }
            sum += unit;
        }
        SendUnit(sum);
        return true;
    }

    bool SendUnit(uint32_t unit) {
        // Writing before the previous unit has been taken would overwrite it.
        if (!Wait([&] { return mDevice.PollMailboxReady(1) == kSuccess; })) {
            return false;
        }
        mDevice.WriteMailboxRegister(1, unit);
        mDevice.SetMailboxControl(0x000F0000);
        mDevice.WaitMailboxAccepted();
        return true;
    }

    uint32_t ReadReply(HostTransaction& transaction) {
        uint32_t status = mDevice.ReadMailboxRegister(2, transaction.echo);
        status = status == kSuccess ? mDevice.ReadMailboxRegister(3, transaction.word1) : status;
        status = status == kSuccess ? mDevice.ReadMailboxRegister(4, transaction.word2) : status;
        // The acknowledgement comes last, once the three registers have been read. If a read
        // fails, the later ones and the acknowledgement are skipped.
        status = status == kSuccess ? mDevice.AcknowledgeMailbox() : status;
        return status;
    }

    void ReadStreamedBytes(uint32_t count, HostTransaction& transaction) {
        for (uint32_t i = 0; i < count; ++i) {
            WaitForReply();
            uint32_t value = 0;
            if (mDevice.ReadMailboxRegister(2, value) == kSuccess) {
                mDevice.AcknowledgeMailbox();
            }
            // Each reply carries one byte in its low eight bits. An entry is added even when the
            // read fails, so the size always equals count.
            transaction.bytes.push_back(static_cast<uint8_t>(value));
        }
    }

    // Command 1 is judged by its echo even when the status is bad, and command 27 with a foreign
    // echo counts as not reachable instead of kOtherEcho. For command 30, echo 0x8000001E means
    // success, while a plain 0x1E means that the card refused and word1 holds its code.
    static uint32_t Judge(uint32_t command, uint32_t status, const HostTransaction& transaction) {
        const uint32_t echoed = transaction.echo & ~kReplyBit;
        if (command == 27 && status == kSuccess && echoed != 27) {
            return kNotReachable;
        }
        if (command != 1 && status != kSuccess) {
            return status;
        }
        if (echoed != command) {
            return kOtherEcho;
        }
        return (transaction.echo & kReplyBit) != 0 ? kSuccess : transaction.word1;
    }

    Device& mDevice;
};

}  // namespace OrvelTest
