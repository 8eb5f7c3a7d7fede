// The records of the head command mailbox: a command as the host writes it, a reply as the head
// posts it, and the data phase a command carries.
#pragma once

#include <cstdint>

namespace OrvelSim {

struct MailboxCommand {
    uint32_t command = 0;
    uint32_t p1 = 0;
    uint32_t p2 = 0;
    uint32_t p3 = 0;
};

struct MailboxReply {
    static constexpr uint32_t kSuccess = 0x80000000u;
    static constexpr uint32_t kWord2Mask = 0x00FFFFFFu;  // the fourth incoming mailbox is 24 bits

    uint32_t echo = 0;  // the command, with kSuccess set when the head completed it
    uint32_t word1 = 0;
    uint32_t word2 = 0;

    static MailboxReply Success(uint32_t command, uint32_t word1 = 0, uint32_t word2 = 0) {
        return {command | kSuccess, word1, word2 & kWord2Mask};
    }
    // A refusal: the echo without kSuccess and the head's error code in word 1.
    static MailboxReply Failure(uint32_t command, uint32_t errorCode) {
        return {command & ~kSuccess, errorCode, 0};
    }
};

// The units that follow a command word before its checksum unit.
struct DataPhase {
    enum class Unit : uint8_t { None, Word, Byte };
    Unit unit = Unit::None;
    uint64_t units = 0;
    bool secondReply = false;  // a second reply follows once the first has been read
};

}  // namespace OrvelSim
