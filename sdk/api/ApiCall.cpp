// The shared frame of the API functions: record formatting, guards and the exception boundary.
#include "api/ApiCall.h"

#include <algorithm>
#include <array>
#include <cstdarg>
#include <cstdio>

#include "api/ApiGuards.h"
#include "api/CameraSlots.h"
#include "api/ProcessFrame.h"

namespace {

// Invalid-parameter codes by parameter position 1 to 6.
constexpr std::array kParameterCodes{kResultParameter1Invalid, kResultParameter2Invalid,
                                     kResultParameter3Invalid, kResultParameter4Invalid,
                                     kResultParameter5Invalid, kResultParameter6Invalid};

}  // namespace

// Positions count from 1 and the table from 0, so position 5 reads entry 4, which is 20076.
uint32_t TApiCall::ParameterCode(int position) {
    if (position < 1 || position > static_cast<int>(kParameterCodes.size())) {
        return kResultParameter1Invalid;
    }
    return kParameterCodes[static_cast<std::size_t>(position - 1)];
}

// The failure flag is kept apart from mResult: a start result or a SetResult code does not count
// as a failure and does not stop later guards. The constant false lets a guard be written as a
// condition or else Fail.
bool TApiCall::Fail(uint32_t code) {
    if (!mFailed) {
        mFailed = true;
        mResult = code;
    }
    return false;
}

bool TApiCall::RequireSlotInitialised() {
    if (mFailed) {
        return false;
    }
    switch (CurrentSlotState()) {
        case TSlotState::none:
            return Fail(kResultNotInitialised);
        case TSlotState::deviceOnly:
            return Fail(kResultDeviceOnly);
        default:
            return true;
    }
}

bool TApiCall::RequireSlotSetUp() {
    if (mFailed) {
        return false;
    }
    return CurrentSlotState() != TSlotState::none || Fail(kResultNotInitialised);
}

bool TApiCall::RequireSlotRecords() {
    if (mFailed) {
        return false;
    }
    return (CurrentAcqData() != nullptr && CurrentMicro() != nullptr) ||
           Fail(kResultNotInitialised);
}

bool TApiCall::RequireNotAcquiring() {
    if (mFailed) {
        return false;
    }
    // The lock comes before the question, so the answer still holds when the caller acts on it. It
    // stays held even if the guard fails, until the frame ends.
    LockSDK();
    return !IsAcquiring() || Fail(kResultAcquiring);
}

bool TApiCall::RequireSettingChangeAllowed() {
    if (mFailed) {
        return false;
    }
    LockSDK();
    return IsSettingChangeAllowed() || Fail(kResultAcquiring);
}

bool TApiCall::RequireSupported(bool supported) {
    if (mFailed) {
        return false;
    }
    return supported || Fail(kResultNotSupported);
}

bool TApiCall::RequireAvailable(bool available) {
    if (mFailed) {
        return false;
    }
    return available || Fail(kResultSystemInUse);
}

bool TApiCall::RequireParameter(int position, bool valid) {
    if (mFailed) {
        return false;
    }
    return valid || Fail(ParameterCode(position));
}

void TApiCall::LockSDK() {
    // The call holds the lock at most once, however many guards ask for it, so a single reset
    // releases it.
    if (!mGlobalLock) {
        mGlobalLock.emplace(&GetGlobalSDKLock());
    }
}

std::string TApiCall::FormatRecord(const char* format, ...) {
    if (format == nullptr) {
        return {};
    }
    va_list arguments;
    va_start(arguments, format);
    va_list measuring;
    // The measuring pass uses up its argument list, so it works on a copy and leaves the original
    // for the real formatting.
    va_copy(measuring, arguments);
    const int length = std::vsnprintf(nullptr, 0, format, measuring);
    va_end(measuring);
    std::string text;
    // A negative length is a formatting error; like an empty result, it gives an empty text.
    if (length > 0) {
        // The extra byte is room for the terminator that vsnprintf writes, and it is cut off again
        // below. A text of 9 characters is formatted into 10 bytes and resized back to 9.
        text.resize(static_cast<std::size_t>(length) + 1);
        std::vsnprintf(text.data(), text.size(), format, arguments);
        text.resize(static_cast<std::size_t>(length));
    }
    va_end(arguments);
    // Records are single lines: the formats end in a line break the log adds itself.
    std::erase_if(text, [](char character) { return character == '\n' || character == '\r'; });
    return text;
}

void TApiCall::Write(const TApiLogFormat& format, const std::string& text) const {
    OrvelLog::Record record(OrvelLog::Severity::debug, mName, format.mWhere.line());
    record << std::string_view(text);
}

uint32_t TApiCall::FailAfterException(const char* what) noexcept {
    try {
        // The lock is released first, so other threads do not wait while the error is logged.
        mGlobalLock.reset();
        OrvelLog::Record(OrvelLog::Severity::error, mName, 0)
            << "Exception caught at the API boundary: " << what;
        // Fail keeps the first code, so the flag is cleared to let 20001 replace the code of an
        // earlier guard. Finish likewise replaces a Result record that the body had already made.
        mFailed = false;
        Fail(kResultError);
        return Finish("Result: ui ret[ %u ]\n", mResult);
    } catch (...) {
        return kResultError;
    }
}

void TApiCall::EndFrame() noexcept {
    // The lock goes before the record is written, so log output does not hold up other calls.
    // After an exception it is already released and this reset does nothing.
    mGlobalLock.reset();
    try {
        if (mResultRecord) {
            Write(mResultRecord->first, mResultRecord->second);
        }
    } catch (...) {
        // A record the log could not take loses nothing of the call.
    }
}
