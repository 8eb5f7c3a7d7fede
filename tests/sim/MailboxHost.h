// The host's half of a head command transaction at register level, for the simulator tests:
// command words, data units with their checksum, the reply, a second reply and streamed bytes,
// in the order the SDK's head controller works through them.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "sim/head/Mailbox.h"
#include "sim/head/MailboxRecords.h"

namespace OrvelSimTest {

struct Transaction {
    bool answered = false;                        // a reply arrived where the host waits for one
    OrvelSim::MailboxReply reply;                 // the last reply read
    std::vector<OrvelSim::MailboxReply> replies;  // every reply read, in order
    std::vector<uint8_t> bytes;                   // bytes streamed by command 30
};

inline OrvelSim::MailboxReply ReadReply(OrvelSim::Mailbox& mailbox) {
    using OrvelSim::Mailbox;
    OrvelSim::MailboxReply reply;
    reply.echo = mailbox.ReadIncoming(Mailbox::kEchoRegister);
    reply.word1 = mailbox.ReadIncoming(Mailbox::kWord1Register);
    reply.word2 = mailbox.ReadIncoming(Mailbox::kWord2Register);
    return reply;
}

// Runs one transaction. `units` are the data units (words, or bytes for command 29); the
// checksum is their wrapping sum unless `checksum` overrides it.
inline Transaction RunTransaction(OrvelSim::Mailbox& mailbox,
                                  const OrvelSim::MailboxCommand& command,
                                  const std::vector<uint32_t>& units = {},
                                  std::optional<uint32_t> checksum = std::nullopt) {
    using OrvelSim::Mailbox;
    Transaction transaction;
    mailbox.WriteOutgoing(3, command.p3);
    mailbox.WriteOutgoing(2, command.p2);
    mailbox.WriteOutgoing(1, command.p1);
    mailbox.WriteOutgoing(0, command.command);
    if (!units.empty() || checksum) {
        uint32_t sum = 0;
        for (const uint32_t unit : units) {
            mailbox.WriteOutgoing(0, unit);
            sum += unit;
        }
        mailbox.WriteOutgoing(0, checksum.value_or(sum));
    }
    if (!mailbox.IsIncomingFull(Mailbox::kEchoRegister)) {
        return transaction;
    }
    transaction.answered = true;
    transaction.reply = ReadReply(mailbox);
    transaction.replies.push_back(transaction.reply);
    const bool accepted =
        transaction.reply.echo == (command.command | OrvelSim::MailboxReply::kSuccess);
    if (command.command == 30 && accepted) {
        for (uint32_t i = 0; i < command.p2 && mailbox.IsIncomingFull(Mailbox::kEchoRegister);
             ++i) {
            transaction.bytes.push_back(
                static_cast<uint8_t>(mailbox.ReadIncoming(Mailbox::kEchoRegister)));
        }
    }
    if (command.command == 29 || command.command == 32 || command.command == 34) {
        if (!mailbox.IsIncomingFull(Mailbox::kEchoRegister)) {
            transaction.answered = false;
            return transaction;
        }
        transaction.reply = ReadReply(mailbox);
        transaction.replies.push_back(transaction.reply);
    }
    return transaction;
}

// Convenience wrappers of the head's I2C commands.
inline Transaction I2CWrite(OrvelSim::Mailbox& mailbox, uint32_t address, uint32_t first,
                            uint32_t second) {
    return RunTransaction(mailbox, {27, address, first, second});
}

inline Transaction I2CRead(OrvelSim::Mailbox& mailbox, uint32_t address, uint32_t reg) {
    return RunTransaction(mailbox, {28, address, reg, 0});
}

inline Transaction I2CBlockWrite(OrvelSim::Mailbox& mailbox, uint32_t address,
                                 const std::vector<uint32_t>& bytes) {
    return RunTransaction(mailbox, {29, address, static_cast<uint32_t>(bytes.size()), 0}, bytes,
                          bytes.empty() ? std::optional<uint32_t>(0) : std::nullopt);
}

inline Transaction I2CBurstRead(OrvelSim::Mailbox& mailbox, uint32_t address, uint32_t count) {
    return RunTransaction(mailbox, {30, address, count, 0});
}

inline bool Succeeded(const Transaction& transaction, uint32_t command) {
    return transaction.answered &&
           transaction.reply.echo == (command | OrvelSim::MailboxReply::kSuccess);
}

}  // namespace OrvelSimTest
