// The command-text sender; see DDGCommandSender.h.
#include "ddg/DDGCommandSender.h"

#include <cstring>

namespace {

// Cuts a command text at its delimiters and sends it in chunks, reading a reply after each
// successful write. SendCommandText gathers one command at a time and joins it to the pending
// chunk with ';', or sends that chunk first when the command does not fit. ReportProgress runs
// before SendChunk each time, and SendChunk empties the chunk it has sent. The reply buffer and
// progress count are members, so one sender handles one text at a time.
constexpr uint32_t kLongestCommand = TDDGCommandSender::kLineLength - 1;
constexpr char kCarriageReturn = '\r';
constexpr int32_t kFailed = 1;
constexpr int32_t kTooLong = 2;

}  // namespace

char TDDGCommandSender::Stored(char character) const {
    // Plain char may be signed, which would make bytes from 128 up negative and spoil the
    // comparison. Code 127 is kept.
    const auto byte = static_cast<unsigned char>(character);
    if (mbBlankControlCharacters && (byte < 32 || byte >= 128)) {
        return ' ';
    }
    return character;
}

void TDDGCommandSender::ReportProgress(TOrvelProgress* progress, uint32_t chunkLength,
                                       std::size_t textLength) {
    if (progress == nullptr) {
        return;
    }
    // Counts chunk characters without the carriage return. Line feeds are not part of a chunk, so
    // "AB;CD\n" ends at 5 of 6, or 83 percent.
    mHandedOver += chunkLength;
    // An empty text has nothing left to send: it is all done.
    const int32_t percent = textLength == 0
                                ? 100
                                : static_cast<int32_t>(static_cast<double>(mHandedOver) /
                                                       static_cast<double>(textLength) * 100.0);
    progress->Report(percent, "Hello");
}

int32_t TDDGCommandSender::SendChunk(Buffer& chunk, uint32_t& length, int32_t& count) {
    // Cleared first so that the callback sees zeros, not an earlier reply, when the write fails.
    mReply.fill(0);
    if (length <= 1) {
        return 0;
    }
    // A full chunk of 60 characters plus the carriage return and the terminator fills the 62-byte
    // buffer exactly. The terminator is for the callback and is not sent.
    chunk[length++] = kCarriageReturn;
    chunk[length] = '\0';
    int32_t result = 0;
    uint32_t written = length;
    const std::span<const uint8_t> bytes(reinterpret_cast<const uint8_t*>(chunk.data()), length);
    if (mLink->Write(bytes, written, count) != 0) {
        result = kFailed;
    } else {
        uint32_t replyLength = kReplyLength;
        if (mLink->Read(mReply, replyLength) != 0) {
            result = kFailed;
        }
    }
    if (mReplyCallback != nullptr) {
        mReplyCallback(mReplyUser, chunk.data(), mReply, result);
    }
    chunk[0] = '\0';
    length = 0;
    return result;
}

int32_t TDDGCommandSender::SendCommandText(const char* text, TOrvelProgress* progress) {
    if (mLink == nullptr || text == nullptr) {
        return kFailed;
    }
    const std::size_t textLength = std::strlen(text);
    int32_t result = 0;
    Buffer command{};
    Buffer chunk{};
    uint32_t chunkLength = 0;
    int32_t count = 0;
    mHandedOver = 0;
    std::size_t position = 0;
    char current = text[position];

    const auto sendChunk = [&] {
        ReportProgress(progress, chunkLength, textLength);
        return SendChunk(chunk, chunkLength, count);
    };

    while (current != '\0') {
        uint32_t gathered = 0;
        // Stops after 59 characters. A command of exactly 59 then stands on its delimiter and is
        // accepted; one of 60 does not and counts as too long.
        while (!IsDelimiter(current) && gathered < kLongestCommand) {
            command[gathered++] = Stored(current);
            current = text[++position];
        }
        command[gathered] = '\0';

        if (!IsDelimiter(current)) {
            // Longer than a chunk can carry: what was gathered before it goes out, the command
            // itself is dropped up to its delimiter.
            result = kTooLong;
            sendChunk();
            count = 0;
            while (!IsDelimiter(current)) {
                current = text[++position];
            }
        } else {
            // One place is kept for the joining ';'. With 40 characters pending, 19 more fit: 40 +
            // 1 + 19 = 60.
            const uint32_t room =
                chunkLength == 0 ? kLongestCommand : kLineLength - chunkLength - 1;
            if (gathered > room) {
                if (sendChunk() != 0) {
                    result = kFailed;
                }
                std::memcpy(chunk.data(), command.data(), gathered + 1);
                chunkLength = gathered;
                count = 0;  // the carried command is not counted
            } else {
                if (chunkLength != 0) {
                    chunk[chunkLength++] = ';';
                }
                std::memcpy(chunk.data() + chunkLength, command.data(), gathered + 1);
                chunkLength += gathered;
                ++count;
            }
            // A line feed ends the chunk even when there is room left, so commands from different
            // lines do not share one.
            if (current == '\n' || chunkLength >= kLineLength) {
                if (sendChunk() != 0) {
                    result = kFailed;
                }
                chunkLength = 0;
                count = 0;
            }
        }
        // Leaves before the increment below would read past the terminator.
        if (current == '\0') {
            break;
        }
        current = text[++position];
        if (result != 0 && mbStopOnError) {
            break;
        }
    }
    if (result == 0) {
        result = sendChunk();
    }
    return result;
}
