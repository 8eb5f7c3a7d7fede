// The delay generator's register window; see T564DelayGenerator.h.
#include "sim/i2c/T564DelayGenerator.h"

#include <algorithm>
#include <utility>

namespace OrvelSim {

namespace {

// Emulates a command mailbox by attaching hooks to a controller's registers. Writes collect the
// text, length and command count in the shared state, and a closing control value turns them into
// a logged chunk that may run on the channels. Read hooks then report the status, failed command
// and reply from the same state. The host must open a transfer before sending its text, and send
// the text, length and count before closing. One mutex guards the state for both the hooks and the
// public methods.
constexpr uint8_t kDataRegister = 220;
constexpr uint8_t kReplyRegister = 221;
constexpr uint8_t kLengthRegister = 222;
constexpr uint8_t kStatusRegister = 223;
constexpr uint8_t kControlRegister = 224;
constexpr uint8_t kCountRegister = 225;
constexpr uint8_t kFailedCommandRegister = 226;
constexpr uint8_t kReplyLengthRegister = 227;

// This is a value written to the control register, which happens to have the same number as that
// register's address.
constexpr uint8_t kOpenTransfer = 224;
constexpr uint8_t kCloseTransfer = 3;
constexpr uint8_t kEndOfText = 128;

// Exposures kept for tests; later ones run on the channels but are not logged.
constexpr size_t kLoggedExposures = 16384;

constexpr uint8_t kFailed = 1;
constexpr uint8_t kDone = 2;
constexpr uint8_t kBusy = 4;

// Missing bytes count as zero and those after the second are ignored: 9 alone is 9, and 9 followed
// by 1 is 265.
uint32_t Word(std::span<const uint8_t> bytes) {
    uint32_t value = bytes.empty() ? 0 : bytes[0];
    if (bytes.size() > 1) {
        value |= static_cast<uint32_t>(bytes[1]) << 8;
    }
    return value;
}

RegisterMapDevice::Bytes WordBytes(uint32_t value) {
    // Just the low 16 bits are sent, low byte first, so 300 becomes 44, 1.
    return {static_cast<uint8_t>(value & 0xFF), static_cast<uint8_t>((value >> 8) & 0xFF)};
}

}  // namespace

T564DelayGenerator::T564DelayGenerator(RegisterMapDevice& controller) {
    // The hooks capture this pointer by value rather than the generator itself, so the state stays
    // alive for as long as the controller keeps them.
    const std::shared_ptr<Shared> shared = mShared;
    controller.SetWriteHook(kDataRegister, [shared](std::span<const uint8_t> written) {
        const std::lock_guard lock(shared->mutex);
        // A second write replaces the text instead of extending it, so a chunk must arrive in one
        // write.
        shared->data.assign(written.begin(), written.end());
    });
    controller.SetWriteHook(kLengthRegister, [shared](std::span<const uint8_t> written) {
        const std::lock_guard lock(shared->mutex);
        shared->lengthLessOne = Word(written);
    });
    controller.SetWriteHook(kCountRegister, [shared](std::span<const uint8_t> written) {
        const std::lock_guard lock(shared->mutex);
        shared->commands = Word(written);
    });
    controller.SetWriteHook(kControlRegister, [shared](std::span<const uint8_t> written) {
        const std::lock_guard lock(shared->mutex);
        switch (written[0]) {
            case kOpenTransfer:
                // Opening discards the previous text, failure and reply, but the length and
                // command count stay until they are written again.
                shared->data.clear();
                shared->status = kBusy;
                shared->failedCommand = 0;
                shared->pendingReply.clear();
                break;
            case kCloseTransfer: {
                // The length is limited to the bytes received: a stored 9 takes 10 bytes of a
                // 12-byte text, but just 4 when 4 arrived.
                const std::size_t length =
                    std::min<std::size_t>(shared->lengthLessOne + 1, shared->data.size());
                // The chunk is logged before its outcome is decided, so failed and unfinished
                // chunks appear in the record as well.
                shared->chunks.push_back(
                    {std::string(shared->data.begin(),
                                 shared->data.begin() + static_cast<std::ptrdiff_t>(length)),
                     shared->commands});
                // Busy is tested first and therefore wins when both test switches are set.
                if (shared->busyForever) {
                    shared->status = kBusy;
                } else if (shared->failingCommand != 0) {
                    // A failure also sets the done bit, giving status 3, so a host polling for
                    // done stops waiting.
                    shared->status = kFailed | kDone;
                    shared->failedCommand = shared->failingCommand;
                } else {
                    // A refused or unfinished chunk changes nothing on the channels.
                    shared->channels.Run(shared->chunks.back().text);
                    shared->status = kDone;
                    // The reply is copied at this moment; a later SetReply affects the next
                    // accepted chunk, not the one being read.
                    shared->pendingReply = shared->reply;
                }
                break;
            }
            case kEndOfText:
                ++shared->endsOfText;
                break;
            default:
                break;
        }
    });
    controller.SetReadHook(kStatusRegister, [shared](const RegisterMapDevice::Bytes&) {
        const std::lock_guard lock(shared->mutex);
        // The stored register bytes are ignored, so whatever the host writes to this register
        // cannot change the status it reads.
        return RegisterMapDevice::Bytes{shared->status};
    });
    controller.SetReadHook(kFailedCommandRegister, [shared](const RegisterMapDevice::Bytes&) {
        const std::lock_guard lock(shared->mutex);
        return WordBytes(shared->failedCommand);
    });
    controller.SetReadHook(kReplyLengthRegister, [shared](const RegisterMapDevice::Bytes&) {
        const std::lock_guard lock(shared->mutex);
        return WordBytes(static_cast<uint32_t>(shared->pendingReply.size()));
    });
    controller.SetReadHook(kReplyRegister, [shared](const RegisterMapDevice::Bytes&) {
        const std::lock_guard lock(shared->mutex);
        return RegisterMapDevice::Bytes(shared->pendingReply.begin(), shared->pendingReply.end());
    });
}

std::vector<T564DelayGenerator::Chunk> T564DelayGenerator::Chunks() const {
    const std::lock_guard lock(mShared->mutex);
    return mShared->chunks;
}

uint32_t T564DelayGenerator::EndsOfText() const {
    const std::lock_guard lock(mShared->mutex);
    return mShared->endsOfText;
}

void T564DelayGenerator::ClearRecord() {
    const std::lock_guard lock(mShared->mutex);
    mShared->chunks.clear();
    mShared->endsOfText = 0;
    // Emptying this list also lets logging resume after the limit was reached.
    mShared->exposures.clear();
}

T564Channels T564DelayGenerator::Channels() const {
    const std::lock_guard lock(mShared->mutex);
    // Copying under the lock gives the caller one consistent state, which later chunks do not
    // change.
    return mShared->channels;
}

T564Exposure T564DelayGenerator::Trigger() {
    const std::lock_guard lock(mShared->mutex);
    // Advancing the sequence and logging happen under one lock, so concurrent triggers are logged
    // in the order of their frames.
    const T564Exposure exposure = mShared->channels.Trigger();
    if (mShared->exposures.size() < kLoggedExposures) {
        mShared->exposures.push_back(exposure);
    }
    return exposure;
}

std::vector<T564Exposure> T564DelayGenerator::Exposures() const {
    const std::lock_guard lock(mShared->mutex);
    return mShared->exposures;
}

void T564DelayGenerator::SetBusyForever(bool busy) {
    const std::lock_guard lock(mShared->mutex);
    // The switch is looked at when a chunk is closed. Clearing it does not release a chunk already
    // stuck at busy; the next transfer does that.
    mShared->busyForever = busy;
}

void T564DelayGenerator::SetFailingCommand(uint32_t number) {
    const std::lock_guard lock(mShared->mutex);
    mShared->failingCommand = number;
}

void T564DelayGenerator::SetReply(std::string reply) {
    const std::lock_guard lock(mShared->mutex);
    mShared->reply = std::move(reply);
}

}  // namespace OrvelSim
