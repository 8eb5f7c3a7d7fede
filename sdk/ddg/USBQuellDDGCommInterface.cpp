// The delay-generator command link of USB intensified heads; see USBQuellDDGCommInterface.h.
#include "ddg/USBQuellDDGCommInterface.h"

#include <array>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "util/Clock.h"
#include "util/ResultCodes.h"

namespace {

constexpr uint8_t kDevice = 112;
constexpr uint8_t kDataRegister = 220;
constexpr uint8_t kReplyRegister = 221;
constexpr uint8_t kLengthRegister = 222;
constexpr uint8_t kStatusRegister = 223;
constexpr uint8_t kControlRegister = 224;
constexpr uint8_t kCountRegister = 225;
constexpr uint8_t kFailedCommandRegister = 226;
constexpr uint8_t kReplyLengthRegister = 227;

// These three are values written to kControlRegister. kOpenTransfer happens to equal that
// register's own number, but the two play different parts and must not be swapped or merged.
constexpr uint8_t kOpenTransfer = 224;
constexpr uint8_t kCloseTransfer = 3;
constexpr uint8_t kEndOfText = 128;

// Tested as separate bits by ReadStatus, in the order failed, done, busy. A status of 3 therefore
// counts as failed and a status of 6 as done.
constexpr uint8_t kStatusFailed = 1;
constexpr uint8_t kStatusDone = 2;
constexpr uint8_t kStatusBusy = 4;

constexpr int32_t kOk = 0;
constexpr int32_t kFailed = 1;

// Folds the head's result codes into this link's 0 or 1, so callers learn that a transfer failed
// but not which code the head gave.
int32_t Outcome(uint32_t code) {
    return code == kResultSuccess ? kOk : kFailed;
}

}  // namespace

int32_t TUSBQuellDDGCommInterface::Write(std::span<const uint8_t> data, uint32_t& length,
                                         int32_t& count) {
    // A length of 0 has to be refused here because `length - 1` below would wrap round, and a
    // length beyond the data because `data.first(length)` requires that many bytes.
    if (mbTimedOut || length == 0 || length > kLongestWrite || length > data.size()) {
        return kFailed;
    }
    // The order is the protocol: open, length, data, command count, close. The || chain stops at
    // the first step that fails. The length register takes one less than the byte count, so 1 byte
    // is announced as 0 and the longest chunk, 256 bytes, as 255.
    if (WriteControl(kOpenTransfer) != kOk || WriteLength(length - 1) != kOk ||
        WriteData(data.first(length)) != kOk ||
        WriteCommandCount(static_cast<uint32_t>(count)) != kOk ||
        WriteControl(kCloseTransfer) != kOk) {
        return kFailed;
    }
    return WaitForCompletion();
}

int32_t TUSBQuellDDGCommInterface::Read(std::span<uint8_t> buffer, uint32_t& length) {
    if (length == 0 || buffer.empty()) {
        return kFailed;
    }
    // Answered before the length is compared with the buffer, so a write-only link succeeds even
    // when `length` is larger than the buffer. The empty-buffer test above is what makes
    // `buffer[0]` valid.
    if (mbWriteOnly) {
        buffer[0] = 0;
        length = 0;
        return kOk;
    }
    if (length > buffer.size()) {
        return kFailed;
    }
    return ReadReply(buffer, length);
}

int32_t TUSBQuellDDGCommInterface::SendReset() {
    return WriteControl(kEndOfText);
}

int32_t TUSBQuellDDGCommInterface::GetFailedCommandIndex(uint32_t& index) {
    std::array<uint8_t, 2> bytes{};
    if (ReadRegisterBytes(kFailedCommandRegister, bytes) != kOk) {
        return kFailed;
    }
    // The low byte comes first: bytes 44 and 1 give 44 + 256 = 300. `index` is assigned only after
    // a good read, which ReportDDGCommandError relies on.
    index = static_cast<uint32_t>(bytes[0]) | (static_cast<uint32_t>(bytes[1]) << 8);
    return kOk;
}

int32_t TUSBQuellDDGCommInterface::WriteControl(uint8_t value) {
    return Outcome(mHead.I2CWrite(kDevice, kControlRegister, value));
}

// Sends the register number followed by the low 16 bits of the value, low byte first: 300 goes out
// as 44, 1. Higher bits are dropped.
int32_t TUSBQuellDDGCommInterface::WriteWord(uint8_t reg, uint32_t value) {
    const std::array<uint8_t, 3> bytes = {reg, static_cast<uint8_t>(value & 0xFF),
                                          static_cast<uint8_t>((value >> 8) & 0xFF)};
    return Outcome(mHead.I2CBlockWrite(kDevice, bytes));
}

int32_t TUSBQuellDDGCommInterface::WriteLength(uint32_t value) {
    return WriteWord(kLengthRegister, value);
}

// The register number has to lead the bytes within the same block transfer, so the data is copied
// behind it; a 256-byte chunk becomes a 257-byte block.
int32_t TUSBQuellDDGCommInterface::WriteData(std::span<const uint8_t> data) {
    std::vector<uint8_t> block;
    block.reserve(data.size() + 1);
    block.push_back(kDataRegister);
    block.insert(block.end(), data.begin(), data.end());
    return Outcome(mHead.I2CBlockWrite(kDevice, block));
}

int32_t TUSBQuellDDGCommInterface::WriteCommandCount(uint32_t value) {
    return WriteWord(kCountRegister, value);
}

// Polls the status until the chunk is done, fails or runs out of time. Done returns 0; a failed
// chunk or an unusable status returns 1 at once; only busy keeps the loop going. The status is
// read before the clock is checked, so there is at least one read, and a chunk that finishes
// during the last sleep still counts.
int32_t TUSBQuellDDGCommInterface::WaitForCompletion() {
    TPerformanceTime start;
    GetPerformanceTime(start);
    for (;;) {
        TState state = TState::kNone;
        const int32_t result = ReadStatus(state);
        // A chunk seen done (or failed) is so even when the read came late.
        if (result != kOk || state == TState::kDone) {
            return result;
        }
        TPerformanceTime now;
        GetPerformanceTime(now);
        const TPerformanceTime elapsed{GetPerformanceTimeDifference(now, start)};
        if (elapsed.ToMilliseconds() > mTimeoutMs) {
            // Stays set for the life of the link, as no method clears it. Only Write looks at it,
            // so reading replies, SendReset and GetFailedCommandIndex are not held back.
            mbTimedOut = true;
            return kFailed;
        }
        SleepMilliseconds(mPollIntervalMs);
    }
}

int32_t TUSBQuellDDGCommInterface::ReadStatus(TState& state) {
    state = TState::kNone;
    uint8_t status = 0;
    if (mHead.I2CRead(kDevice, kStatusRegister, status) != kResultSuccess) {
        return kFailed;
    }
    if ((status & kStatusFailed) != 0) {
        state = TState::kFailed;
        return kFailed;
    }
    if ((status & kStatusDone) != 0) {
        state = TState::kDone;
        return kOk;
    }
    if ((status & kStatusBusy) != 0) {
        state = TState::kBusy;
        return kOk;
    }
    // A status with none of the three bits set is an error rather than a reason to wait, so
    // WaitForCompletion gives up on it without using its time-out.
    return kFailed;
}

int32_t TUSBQuellDDGCommInterface::ReadReply(std::span<uint8_t> buffer, uint32_t length) {
    uint32_t replyLength = 0;
    // The reply's length is asked for first, so a reply that would not fit is refused before any
    // of its bytes are read.
    if (ReadReplyLength(replyLength) != kOk || replyLength > length) {
        return kFailed;
    }
    return ReadRegisterBytes(kReplyRegister, buffer.first(length));
}

int32_t TUSBQuellDDGCommInterface::ReadReplyLength(uint32_t& length) {
    std::array<uint8_t, 2> bytes{};
    if (ReadRegisterBytes(kReplyLengthRegister, bytes) != kOk) {
        return kFailed;
    }
    length = static_cast<uint32_t>(bytes[0]) | (static_cast<uint32_t>(bytes[1]) << 8);
    return kOk;
}

int32_t TUSBQuellDDGCommInterface::ReadRegisterBytes(uint8_t reg, std::span<uint8_t> bytes) {
    return Outcome(mHead.I2CReadRegisters(kDevice, reg, bytes));
}

// `link` must have been a TUSBQuellDDGCommInterface pointer when it became void*, since the cast
// back cannot check it. With the chunk "A;;B" and failed number 2, the empty field is not counted
// and "B" is printed. A number beyond the fields found in the first 61 characters prints nothing.
int32_t ReportDDGCommandError(void* link, const char* chunk, std::span<const uint8_t> reply,
                              int32_t result) {
    static_cast<void>(reply);
    uint32_t failed = 0;
    if (link == nullptr || chunk == nullptr) {
        return result;
    }
    // The return value can be ignored: a failed read leaves `failed` at 0, which the next test
    // treats as no failed command.
    static_cast<TUSBQuellDDGCommInterface*>(link)->GetFailedCommandIndex(failed);
    if (failed == 0) {
        return result;
    }
    // The chunk's fields between ';', empty ones skipped; the head counts from 1.
    const std::string text(chunk, strnlen(chunk, 62 - 1));
    uint32_t field = 0;
    std::size_t start = 0;
    while (start <= text.size()) {
        std::size_t end = text.find(';', start);
        if (end == std::string::npos) {
            // The last field has no ';' after it. Without this, `end + 1` below would wrap from
            // npos to 0 and the scan would start again from the front.
            end = text.size();
        }
        // The length test must come first, so that `++field` runs only for fields that hold text.
        if (end > start && ++field == failed) {
            std::printf("DDG Communication Error: %s\n", text.substr(start, end - start).c_str());
            std::fflush(stdout);
            break;
        }
        start = end + 1;
    }
    return result;
}
