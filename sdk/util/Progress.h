// The SDK's progress sink, and its implementation over a caller's plain callback (used by the
// delay generator's command sender to report how much of a command text it has sent).
#pragma once

#include <cstdint>

class TOrvelProgress {
public:
    // Reports `percentage` done with a short text; returns the sink's answer.
    virtual int32_t Report(int32_t percentage, const char* text) = 0;

protected:
    // Not deleted through this interface.
    ~TOrvelProgress() = default;
};

// A caller's progress callback: user pointer, percentage, text; returns the caller's answer.
using TOrvelProgressCallback = int32_t (*)(void* user, int32_t percentage, const char* text);

class TSDKOrvelProgress final : public TOrvelProgress {
public:
    // Keeps both; `user` is handed back unchanged with every report and never read.
    TSDKOrvelProgress(TOrvelProgressCallback callback, void* user);

    // Calls the callback with (user, percentage, text) and returns its result; 0 without a
    // callback.
    int32_t Report(int32_t percentage, const char* text) override;

private:
    TOrvelProgressCallback mCallback;
    void* mUser;
};
