// Progress reports handed on to a caller's callback.
#include "util/Progress.h"

TSDKOrvelProgress::TSDKOrvelProgress(TOrvelProgressCallback callback, void* user)
    : mCallback(callback), mUser(user) {}

int32_t TSDKOrvelProgress::Report(int32_t percentage, const char* text) {
    if (mCallback == nullptr) {
        return 0;
    }
    return mCallback(mUser, percentage, text);
}
