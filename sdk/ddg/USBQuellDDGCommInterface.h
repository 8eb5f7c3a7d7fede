// The byte link to the delay generator of a USB intensified head: a window of registers on the
// head's I2C device 112 takes one chunk of command text with its command count, reports the
// chunk done or failed, and holds the reply and the number of the command that failed.
#pragma once

#include <cstdint>
#include <span>

#include "ddg/CommunicationInterface.h"
#include "ddg/DDGHead.h"

class TUSBQuellDDGCommInterface final : public ICommunicationInterface {
public:
    static constexpr uint32_t kTimeoutMs = 10000;
    static constexpr uint32_t kPollIntervalMs = 2;
    static constexpr uint32_t kLongestWrite = 256;

    // Over `head` (not owned; must outlive the link). A write-only link reads no replies.
    TUSBQuellDDGCommInterface(IDDGHead& head, bool writeOnly)
        : mHead(head), mbWriteOnly(writeOnly) {}

    // Writes `length` (1 to 256) bytes of `data` with the command count `count` and waits up to
    // 10 s for the head to report the chunk done: 0, or 1 on any failure. Once a chunk has timed
    // out, later writes fail at once: a device that stays busy would hold every chunk of a long
    // text for 10 s each.
    int32_t Write(std::span<const uint8_t> data, uint32_t& length, int32_t& count) override;
    // Reads the waiting reply into the first `length` bytes of `buffer`: 0, or 1 for a length of
    // 0, a reply longer than `length` or a failed transfer. A write-only link answers an empty
    // reply (length 0) without touching the bus.
    int32_t Read(std::span<uint8_t> buffer, uint32_t& length) override;
    // Writes the control value that closes a whole command text: 0, or 1 on failure.
    int32_t SendReset();
    // The number (from 1) of the command of the last chunk that failed, 0 for none; `index` is
    // left alone when the read fails (1).
    int32_t GetFailedCommandIndex(uint32_t& index);

    bool IsWriteOnly() const { return mbWriteOnly; }

private:
    enum class TState { kNone = 0, kFailed = 1, kDone = 2, kBusy = 4 };

    int32_t WriteControl(uint8_t value);
    int32_t WriteLength(uint32_t value);
    int32_t WriteData(std::span<const uint8_t> data);
    int32_t WriteCommandCount(uint32_t value);
    int32_t WaitForCompletion();
    int32_t ReadStatus(TState& state);
    int32_t ReadReply(std::span<uint8_t> buffer, uint32_t length);
    int32_t ReadReplyLength(uint32_t& length);
    // Selects `reg` and reads `bytes.size()` bytes from it.
    int32_t ReadRegisterBytes(uint8_t reg, std::span<uint8_t> bytes);
    int32_t WriteWord(uint8_t reg, uint32_t value);

    IDDGHead& mHead;
    bool mbWriteOnly;
    uint32_t mTimeoutMs = kTimeoutMs;
    uint32_t mPollIntervalMs = kPollIntervalMs;
    bool mbTimedOut = false;
};

// Reply callback of debug mode, with the link as user pointer: prints "DDG Communication Error: "
// and the command the head names as failed, if the chunk holds it. Returns `result`.
int32_t ReportDDGCommandError(void* link, const char* chunk, std::span<const uint8_t> reply,
                              int32_t result);
