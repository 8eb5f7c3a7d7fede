// The command mailbox of PCI heads: one command is one transaction of command words, an optional
// data stream closed by a checksum, and the head's reply, serialised per camera. Also the small
// device steps around it that the process shut-down uses.
#include <algorithm>
#include <array>
#include <vector>

#include "device/Device.h"
#include "head/Micro.h"
#include "util/ByteOrder.h"
#include "util/Clock.h"
#include "util/UntilProcessEnd.h"

namespace {

constexpr uint32_t kAllMailboxes = 0;
constexpr uint32_t kDataMailbox = 1;
constexpr uint32_t kEchoMailbox = 2;
constexpr uint32_t kResultMailbox = 3;
constexpr uint32_t kDataWordMailbox = 4;
constexpr uint32_t kCommandWordsControl = 0xFFFF0000u;
constexpr uint32_t kDataUnitControl = 0x000F0000u;
// After the time-out a wait polls at most this many more times.
constexpr uint32_t kCountedPolls = 10000;

constexpr uint32_t kProgramText = 1;
constexpr uint32_t kReadoutSequence = 9;
constexpr uint32_t kHeadSetting = 12;
constexpr uint32_t kI2CWrite = 27;
constexpr uint32_t kI2CBlockWrite = 29;
constexpr uint32_t kI2CBurstRead = 30;
constexpr uint32_t kBlockWrite32 = 32;
constexpr uint32_t kBlockWrite34 = 34;
constexpr uint32_t kParameterInvalid = 20066;

// The units a command's data phase carries: single bytes (command 29) or 32-bit words, for a
// byte count taken from p2 (commands 29, 32, 34) or p1.
struct TDataPhase {
    bool bytes = false;
    uint32_t byteCount = 0;

    uint32_t Units() const { return bytes ? byteCount : (byteCount + 3) / 4; }
};

TDataPhase DataPhaseOf(const Micro::TMailboxRecord& command) {
    switch (command.command) {
        case kI2CBlockWrite:
            return {true, command.p2};
        case kBlockWrite32:
        case kBlockWrite34:
            return {false, command.p2};
        default:
            return {false, command.p1};
    }
}

bool HasSecondReply(uint32_t command) {
    return command == kI2CBlockWrite || command == kBlockWrite32 || command == kBlockWrite34;
}

// Unit `index` of the data: a byte, or the little-endian word of bytes 4i..4i+3 with the bytes
// beyond the count as 0 (the buffer is never read past the count).
uint32_t UnitAt(std::span<const uint8_t> data, const TDataPhase& phase, uint32_t index) {
    if (phase.bytes) {
        return data[index];
    }
    std::array<uint8_t, 4> word{};
    const std::size_t first = std::size_t{index} * 4;
    const std::size_t available = std::min<std::size_t>(4, phase.byteCount - first);
    std::copy_n(data.begin() + static_cast<std::ptrdiff_t>(first), available, word.begin());
    return OrvelUtility::LoadLittleEndian32(word.data());
}

uint64_t NowMs() {
    TPerformanceTime now;
    GetPerformanceTime(now);
    return now.ToMilliseconds();
}

}  // namespace

// The steps of one transaction over the device's mailbox operations; the caller holds the
// camera's mailbox lock.
class Micro::TMailboxTransaction {
public:
    TMailboxTransaction(Device& device, uint32_t timeoutMs)
        : mDevice(device), mTimeoutMs(timeoutMs) {}

    uint32_t Run(const TMailboxRecord& command, TMailboxRecord& reply, std::span<uint8_t> data,
                 bool hasData) {
        uint32_t status = kSuccess;
        if (!WaitUntil([&] { return mDevice.PollMailboxReady(kAllMailboxes) == kSuccess; }) ||
            !WaitUntil(
                [&] { return (status = mDevice.CheckMailboxReply(kAllMailboxes)) == kSuccess; })) {
            return Unreachable();
        }
        status = WriteCommandWords(command);
        if (hasData && command.command != kI2CBurstRead && !SendDataPhase(command, data)) {
            return kNotReachable;
        }
        if (status == kSuccess && !WaitForReply()) {
            return Unreachable();
        }
        status = ReadReply(reply);
        if (command.command == kI2CBurstRead && hasData && status == kSuccess &&
            reply.command == (kI2CBurstRead | kMailboxReplyBit)) {
            if (!ReadStreamedBytes(data.first(command.p2))) {
                return Unreachable();
            }
        }
        if (HasSecondReply(command.command) && status == kSuccess) {
            if (!WaitForReply()) {
                return Unreachable();
            }
            status = ReadReply(reply);
        }
        return Judge(command.command, status, reply);
    }

private:
    // Polls without pause until `done`: freely until the time-out, then at most kCountedPolls
    // more times. False when it never came.
    template <class Poll>
    bool WaitUntil(Poll done) const {
        const uint64_t start = NowMs();
        uint32_t counted = 0;
        for (;;) {
            if (done()) {
                return true;
            }
            if (NowMs() - start >= mTimeoutMs && ++counted >= kCountedPolls) {
                return false;
            }
        }
    }

    // A head that stopped answering leaves the bridge's mailbox flags reset for the next command.
    uint32_t Unreachable() {
        mDevice.PulseMailboxReset();
        return kNotReachable;
    }

    // Mailbox 1 goes last: writing it starts the command.
    uint32_t WriteCommandWords(const TMailboxRecord& command) {
        uint32_t status = mDevice.WriteMailboxRegister(4, command.p3);
        status = status == kSuccess ? mDevice.WriteMailboxRegister(3, command.p2) : status;
        status = status == kSuccess ? mDevice.WriteMailboxRegister(2, command.p1) : status;
        status = status == kSuccess ? mDevice.WriteMailboxRegister(1, command.command) : status;
        status = status == kSuccess ? mDevice.SetMailboxControl(kCommandWordsControl) : status;
        status = status == kSuccess ? mDevice.WaitMailboxAccepted() : status;
        return status;
    }

    // False when a unit was not taken in time. A checksum that cannot be sent is left out: the
    // reply then tells.
    bool SendDataPhase(const TMailboxRecord& command, std::span<uint8_t> data) {
        const TDataPhase phase = DataPhaseOf(command);
        if (command.command == kProgramText) {
            ReverseWordBytes(data.first(std::size_t{command.p1} / 4 * 4));
        }
        uint32_t sum = 0;
        for (uint32_t index = 0; index < phase.Units(); ++index) {
            const uint32_t unit = UnitAt(data, phase, index);
            if (!SendUnit(unit)) {
                return false;
            }
            sum += unit;
        }
        SendUnit(sum);
        return true;
    }

    static void ReverseWordBytes(std::span<uint8_t> words) {
        for (std::size_t offset = 0; offset + 4 <= words.size(); offset += 4) {
            const uint32_t word = OrvelUtility::LoadLittleEndian32(&words[offset]);
            OrvelUtility::StoreLittleEndian32(&words[offset], SwapBytes32(word));
        }
    }

    bool SendUnit(uint32_t unit) {
        if (!WaitUntil([&] { return mDevice.PollMailboxReady(kDataMailbox) == kSuccess; })) {
            return false;
        }
        mDevice.WriteMailboxRegister(kDataMailbox, unit);
        mDevice.SetMailboxControl(kDataUnitControl);
        mDevice.WaitMailboxAccepted();
        return true;
    }

    // Until incoming mailbox 2 holds the reply.
    bool WaitForReply() {
        return WaitUntil([&] { return mDevice.CheckMailboxReply(kEchoMailbox) != kSuccess; });
    }

    uint32_t ReadReply(TMailboxRecord& reply) {
        uint32_t status = mDevice.ReadMailboxRegister(kEchoMailbox, reply.command);
        status =
            status == kSuccess ? mDevice.ReadMailboxRegister(kResultMailbox, reply.p1) : status;
        status =
            status == kSuccess ? mDevice.ReadMailboxRegister(kDataWordMailbox, reply.p2) : status;
        status = status == kSuccess ? mDevice.AcknowledgeMailbox() : status;
        reply.p3 = 0;
        return status;
    }

    // One byte per reply in incoming mailbox 2. A byte that does not come, or cannot be read,
    // fails the read: its value would be made up.
    bool ReadStreamedBytes(std::span<uint8_t> bytes) {
        for (uint8_t& byte : bytes) {
            uint32_t value = 0;
            if (!WaitForReply() || mDevice.ReadMailboxRegister(kEchoMailbox, value) != kSuccess) {
                return false;
            }
            mDevice.AcknowledgeMailbox();
            byte = static_cast<uint8_t>(value);
        }
        return true;
    }

    static uint32_t Judge(uint32_t command, uint32_t status, const TMailboxRecord& reply) {
        const uint32_t echoed = reply.command & ~kMailboxReplyBit;
        if (command == kI2CWrite && status == kSuccess && echoed != kI2CWrite) {
            return kNotReachable;
        }
        if (command != kProgramText && status != kSuccess) {
            return status;
        }
        if (echoed != command) {
            return kOtherEcho;
        }
        return (reply.command & kMailboxReplyBit) != 0 ? kSuccess : reply.p1;
    }

    Device& mDevice;
    const uint64_t mTimeoutMs;
};

OrvelUtility::TOrvelCriticalSection& Micro::MailboxLock(int32_t cameraIndex) {
    // Process-wide and kept until the process ends, so no user ever meets a lock that is gone,
    // not even a thread still working while the process exits.
    static OrvelUtility::TUntilProcessEnd<
        std::array<OrvelUtility::TOrvelCriticalSection, kCameraCount>>
        locks;
    return locks.Get()[static_cast<std::size_t>(cameraIndex)];
}

Micro::TMailboxRecord& Micro::ClearMailboxRecord(TMailboxRecord& record) {
    record = {};
    return record;
}

uint32_t Micro::ExecuteMailboxCommand(const TMailboxRecord& command, TMailboxRecord& reply) {
    return RunMailboxTransaction(command, reply, {}, false);
}

uint32_t Micro::ExecuteMailboxCommand(const TMailboxRecord& command, TMailboxRecord& reply,
                                      std::span<uint8_t> data) {
    return RunMailboxTransaction(command, reply, data, true);
}

uint32_t Micro::RunMailboxTransaction(const TMailboxRecord& command, TMailboxRecord& reply,
                                      std::span<uint8_t> data, bool hasData) {
    if (mbDemoMode || IsUSB()) {
        return kSuccess;
    }
    if (!mbDeviceOpen || !mp_device) {
        return kNotReachable;
    }
    const uint32_t needed =
        command.command == kI2CBurstRead ? command.p2 : DataPhaseOf(command).byteCount;
    if (hasData && data.size() < needed) {
        return kParameterInvalid;
    }
    OrvelUtility::TAutoOrvelCriticalSection lock(&MailboxLock(miCameraIndex));
    TMailboxTransaction transaction(*mp_device, static_cast<uint32_t>(miMailboxTimeout));
    return transaction.Run(command, reply, data, hasData);
}

uint32_t Micro::WriteMicroDataBlock(std::span<const uint32_t> words, uint32_t parameter) {
    std::vector<uint8_t> bytes(words.size() * 4);
    for (std::size_t i = 0; i < words.size(); ++i) {
        OrvelUtility::StoreLittleEndian32(&bytes[i * 4], words[i]);
    }
    TMailboxRecord command{kReadoutSequence, static_cast<uint32_t>(bytes.size()), parameter, 0};
    TMailboxRecord reply;
    return ExecuteMailboxCommand(command, reply, bytes);
}

uint32_t Micro::SetHeadSetting(int32_t setting, int32_t value) {
    const TMailboxRecord command{kHeadSetting, static_cast<uint32_t>(setting),
                                 static_cast<uint32_t>(value), 0};
    TMailboxRecord reply;
    return ExecuteMailboxCommand(command, reply);
}

uint32_t Micro::CloseDevice() {
    if (mp_device) {
        mp_device->CloseDeviceHandle();
    }
    return kSuccess;
}

void Micro::EndDeviceAtProcessEnd() {
    mbDeviceOpen = false;
    // As a shut-down does: the device's threads end, then the acquisition memory goes (with its
    // spooling threads) while the device that allocated its buffers is there.
    StopEventThread();
    ReleaseAcquisitionMemory();
    ReleaseDevice();
}

uint32_t Micro::ClearMemoryBuffers() {
    for (auto& buffer : maWorkBuffers) {
        buffer.reset();
    }
    return kSuccess;
}
