// The controller card's 32-bit operation registers and its bridge to the head's command mailbox:
// outgoing mailbox registers 0-3, incoming 4-7, the mailbox status register 13 (write 1 to clear
// an incoming nibble), FPGA control 14, card control 15 with its reset pulses, and on the newer
// cards (types 1 and 2) the hand-over register 16.
#pragma once

#include <array>
#include <cstdint>
#include <mutex>
#include <utility>
#include <vector>

#include "sim/head/Mailbox.h"

namespace OrvelSim {

// Classic cards (type 0) hand every outgoing word to the head as it is written. The newer cards
// hold the words until the host requests a hand-over through register 16 (value 3, after it has
// cleared stale replies through register 13), then pass them on in the order written and
// acknowledge with bit 0 while the head has taken them all. A reply the head posts is offered
// through register 16 reading 3 (bit 0 set) until the host acknowledges it by writing 1 (the
// register then reads 0) and closes the exchange by writing 0, after which the next reply (if
// any) is offered.
class PciCardRegisters {
public:
    static constexpr uint32_t kRegisterCount = 32;
    static constexpr uint32_t kMailboxStatus = 13;
    static constexpr uint32_t kFpgaControl = 14;
    static constexpr uint32_t kCardControl = 15;
    static constexpr uint32_t kHandOver = 16;
    static constexpr uint32_t kResetPulse = 0x0F000000;
    static constexpr uint32_t kMailboxResetPulse = 0x0E000000;

    PciCardRegisters(Mailbox& mailbox, uint32_t cardType);
    PciCardRegisters(const PciCardRegisters&) = delete;
    PciCardRegisters& operator=(const PciCardRegisters&) = delete;

    void SetCardType(uint32_t cardType);
    uint32_t CardType() const;

    // False for a register the card does not have.
    bool Read(uint32_t reg, uint32_t& value);
    bool Write(uint32_t reg, uint32_t value);
    // Incoming mailbox registers 4-7 (reading takes the word) and outgoing 0-3.
    bool ReadMailbox(uint32_t reg, uint32_t& value);
    bool WriteMailbox(uint32_t reg, uint32_t value);

    // Observation for tests: a register as last written (13 and 16 as they read now), and the
    // reset pulses seen on register 15.
    uint32_t Peek(uint32_t reg);
    uint32_t ResetPulses() const;
    uint32_t MailboxResetPulses() const;

private:
    bool IsHighSpeedLocked() const { return mCardType == 1 || mCardType == 2; }
    uint32_t StatusLocked() const;
    uint32_t HandOverLocked() const;
    void WriteStatusLocked(uint32_t value);
    void WriteHandOverLocked(uint32_t value);
    void WriteCardControlLocked(uint32_t value);
    void HandOverLatchedLocked();
    void ResetMailboxLocked();

    Mailbox& mMailbox;
    mutable std::mutex mMutex;
    uint32_t mCardType;
    std::array<uint32_t, kRegisterCount> mRegisters{};
    std::vector<std::pair<uint32_t, uint32_t>> mLatched;  // (register, word) in write order
    bool mHandOverAccepted = false;
    bool mHostAcknowledging = false;
    uint32_t mResetPulses = 0;
    uint32_t mMailboxResetPulses = 0;
};

}  // namespace OrvelSim
