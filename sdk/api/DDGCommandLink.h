// The command link to a USB Quell head's delay generator and the sender that writes a command
// text over it in chunks. The head's command channel is not driven by this build: the link only
// writes the closing control value, and the sender reports every text as not sent.
#pragma once

#include <cstdint>

#include "util/Progress.h"

class Micro;

class TUSBQuellDDGCommInterface {
public:
    // Over `micro`'s head; a write-only link answers reads with nothing, at once.
    TUSBQuellDDGCommInterface(Micro& micro, bool writeOnly)
        : mMicro(micro), mbWriteOnly(writeOnly) {}

    bool IsWriteOnly() const { return mbWriteOnly; }
    // Writes the control value that closes a command text (128 to register 224 of the head's
    // device 112); true on failure.
    bool SendReset();

private:
    Micro& mMicro;
    bool mbWriteOnly;
};

// Called after each chunk with the chunk text and its result; returns the result to keep.
using TDDGReplyCallback = int32_t (*)(void* user, const char* chunk, int32_t result);

class TDDGCommandSender {
public:
    explicit TDDGCommandSender(TUSBQuellDDGCommInterface& link) : mLink(link) {}

    void SetStopOnError(bool stop) { mbStopOnError = stop; }
    void SetBlankControlCharacters(bool blank) { mbBlankControlCharacters = blank; }
    void SetReplyCallback(TDDGReplyCallback callback, void* user) {
        mReplyCallback = callback;
        mReplyUser = user;
    }
    bool HasReplyCallback() const { return mReplyCallback != nullptr; }

    // Sends the zero-terminated `text`, reporting progress to `progress` (may be null); 0 when
    // every chunk went out. Nothing is sent here: the answer is always "not sent" (1).
    int32_t SendCommandText(const char* text, TOrvelProgress* progress) {
        static_cast<void>(text);
        static_cast<void>(progress);
        return 1;
    }

private:
    [[maybe_unused]] TUSBQuellDDGCommInterface& mLink;
    bool mbStopOnError = true;
    bool mbBlankControlCharacters = true;
    TDDGReplyCallback mReplyCallback = nullptr;
    void* mReplyUser = nullptr;
};

// Reply callback of debug mode, with the link as user pointer: the chunk result, unchanged (the
// delay generator's error count cannot be read over this link).
inline int32_t ReportDDGCommunicationError(void* link, const char* chunk, int32_t result) {
    static_cast<void>(link);
    static_cast<void>(chunk);
    return result;
}
