// Carries a delay-generator command text over a byte link: the text is cut into commands at ';'
// and line feeds, and consecutive commands are packed into chunks of at most 60 characters, each
// sent with a closing carriage return and its command count.
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "ddg/CommunicationInterface.h"
#include "util/Progress.h"

// Called after every chunk written: (user pointer, chunk text as sent, the link's reply, the
// chunk's result 0 or 1). Its answer is not used.
using TDDGReplyCallback = int32_t (*)(void* user, const char* chunk, std::span<const uint8_t> reply,
                                      int32_t result);

class TDDGCommandSender {
public:
    static constexpr uint32_t kLineLength = 60;
    static constexpr std::size_t kReplyLength = kLineLength + 2;

    // Over `link` (not owned; may be null, then every text fails): blank control characters on,
    // stop on error off, no reply callback.
    explicit TDDGCommandSender(ICommunicationInterface* link) : mLink(link) {}

    void SetStopOnError(bool stop) { mbStopOnError = stop; }
    void SetBlankControlCharacters(bool blank) { mbBlankControlCharacters = blank; }
    // Null removes the callback.
    void SetReplyCallback(TDDGReplyCallback callback, void* user) {
        mReplyCallback = callback;
        mReplyUser = user;
    }

    // Sends the zero-terminated `text`, reporting progress to `progress` (may be null) before
    // each chunk. 0 when everything was sent; 1 without a link or text, or when a chunk failed;
    // 2 when a command was longer than 59 characters (its text is skipped up to the next
    // delimiter). The last failure decides.
    int32_t SendCommandText(const char* text, TOrvelProgress* progress);

private:
    using Buffer = std::array<char, kLineLength + 2>;

    static bool IsDelimiter(char character) {
        return character == '\n' || character == ';' || character == '\0';
    }
    char Stored(char character) const;
    void ReportProgress(TOrvelProgress* progress, uint32_t chunkLength, std::size_t textLength);
    // Writes the chunk with a closing carriage return and reads the reply; 0 or 1. Chunks of 0 or
    // 1 characters are not written and keep their content.
    int32_t SendChunk(Buffer& chunk, uint32_t& length, int32_t& count);

    std::array<uint8_t, kReplyLength> mReply{};
    ICommunicationInterface* mLink;
    bool mbStopOnError = false;
    TDDGReplyCallback mReplyCallback = nullptr;
    void* mReplyUser = nullptr;
    bool mbBlankControlCharacters = true;
    std::size_t mHandedOver = 0;  // characters handed to the link in this call, for progress
};
