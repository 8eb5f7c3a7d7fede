// The frame every API function runs in: its "Params: " and "Result: " debug records with the
// function's name and source line, the result it builds up, the ordered guards that set the
// first failing code, the global SDK lock, the pin of the call's camera slot (SlotCallGate.h), the
// one deadline of the call's waits for a camera's event handler (EventHandlerCallBound.h), and
// the boundary no exception crosses.
#pragma once

#include <cstdint>
#include <optional>
#include <source_location>
#include <string>
#include <string_view>
#include <utility>

#include "api/ReturnedLinkRestore.h"
#include "api/SlotCallGate.h"
#include "device/EventHandlerCallBound.h"
#include "util/CriticalSection.h"
#include "util/Log.h"
#include "util/ResultCodes.h"

// A printf format and the place that writes it, so every record shows its own source line.
struct TApiLogFormat {
    // Implicit on purpose: call sites pass the format literal and the line comes along.
    TApiLogFormat(const char* text, std::source_location where = std::source_location::current())
        : mText(text), mWhere(where) {}

    const char* mText;
    std::source_location mWhere;
};

class TApiCall {
public:
    // Runs `body(call)` in a new frame starting at `startResult` and named after the calling
    // function; returns what the body returns. An exception that leaves the body is logged at
    // error severity, the Result record is written and 20001 is returned: nothing is thrown.
    template <class Body>
    static uint32_t Guarded(Body&& body, uint32_t startResult = kResultSuccess,
                            std::source_location where = std::source_location::current()) noexcept {
        return GuardedFor(TSlotAccess::user, static_cast<Body&&>(body), startResult, where);
    }

    // The same for a call that builds or frees the current slot's objects (an owner: see
    // SlotCallGate.h).
    template <class Body>
    static uint32_t GuardedOwner(
        Body&& body, uint32_t startResult = kResultSuccess,
        std::source_location where = std::source_location::current()) noexcept {
        return GuardedFor(TSlotAccess::owner, static_cast<Body&&>(body), startResult, where);
    }

    // The same for a call that uses its slot (or the frame alone) as `access` says.
    template <class Body>
    static uint32_t GuardedFor(
        TSlotAccess access, Body&& body, uint32_t startResult = kResultSuccess,
        std::source_location where = std::source_location::current()) noexcept {
        return GuardedAs(OrvelLog::ShortFunctionName(where.function_name()), startResult,
                         static_cast<Body&&>(body), access);
    }

    // The same for a call that sets the head up for an acquisition (a user of the slot): a head
    // whose USB link came back since is first set up again by an owner of the slot
    // (ReturnedLinkRestore.h), before the call pins the slot.
    template <class Body>
    static uint32_t GuardedOnRestoredHead(
        Body&& body, uint32_t startResult = kResultSuccess,
        std::source_location where = std::source_location::current()) noexcept {
        RestoreHeadOfReturnedLink();
        return GuardedAs(OrvelLog::ShortFunctionName(where.function_name()), startResult,
                         static_cast<Body&&>(body));
    }

    // The same under a given log name (`name` must outlive the call: a literal). The call pins
    // the current slot for `access`; when it is not admitted (SlotCallGate.h: the slot's owner
    // builds or frees it, the frame is torn down, the process is ending) it answers 20075.
    template <class Body>
    static uint32_t GuardedAs(std::string_view name, uint32_t startResult, Body&& body,
                              TSlotAccess access = TSlotAccess::user) noexcept {
        try {
            const TSlotCallScope slot(access);
            if (!slot.MayRun()) {
                return kResultNotInitialised;
            }
            const TEventHandlerCallBound handlerBound;
            TApiCall call(name, startResult);
            uint32_t result = kResultError;
            try {
                result = body(call);
            } catch (const std::exception& exception) {
                result = call.FailAfterException(exception.what());
            } catch (...) {
                result = call.FailAfterException("unknown exception");
            }
            // Only here, with the body returned and every local of it destroyed, does the call
            // let go of the lock: a rollback or scope guard of the body runs under it.
            call.EndFrame();
            return result;
        } catch (...) {
            return kResultError;
        }
    }

    // The frame of the entry points that write no log records: `body()` runs with the current
    // slot pinned for `access` and its result is returned; 20075 without running it when the
    // call is not admitted. An exception that leaves the body gives 20001.
    template <class Body>
    static uint32_t Unlogged(TSlotAccess access, Body&& body) noexcept {
        try {
            const TSlotCallScope slot(access);
            if (!slot.MayRun()) {
                return kResultNotInitialised;
            }
            const TEventHandlerCallBound handlerBound;
            return body();
        } catch (...) {
            return kResultError;
        }
    }

    TApiCall(std::string_view name, uint32_t startResult) : mName(name), mResult(startResult) {}
    TApiCall(const TApiCall&) = delete;
    TApiCall& operator=(const TApiCall&) = delete;

    // The "Params: " record: `format` filled printf-style, line breaks removed, at debug
    // severity. Nothing is formatted when the logger does not admit debug records.
    template <class... Arguments>
    void Params(TApiLogFormat format, Arguments... arguments) const {
        Debug(format, arguments...);
    }

    // Any further debug record under the function's name.
    template <class... Arguments>
    void Debug(TApiLogFormat format, Arguments... arguments) const {
        if (OrvelLog::Enabled(OrvelLog::Severity::debug)) {
            Write(format, FormatRecord(format.mText, arguments...));
        }
    }

    // Makes the "Result: " record as Params does and returns the call's result. The record is
    // written when the frame ends, after the body has returned and the global SDK lock (when
    // taken) has been released: Finish lets go of nothing.
    template <class... Arguments>
    uint32_t Finish(TApiLogFormat format, Arguments... arguments) {
        if (OrvelLog::Enabled(OrvelLog::Severity::debug)) {
            mResultRecord.emplace(format, FormatRecord(format.mText, arguments...));
        }
        return mResult;
    }

    uint32_t GetResult() const { return mResult; }
    // Sets the result unconditionally (a Part's own result, e.g. a head command's code).
    void SetResult(uint32_t result) { mResult = result; }
    bool HasFailed() const { return mFailed; }

    // Records `code` as the call's failure unless an earlier guard failed; always false, so a
    // guard chain stops at the first failure.
    bool Fail(uint32_t code);

    // The guards, called in the order each function's checks come. Each returns true when its
    // check passes; on failure it records its code (see Fail). After a failure they check
    // nothing more and return false.
    // Slot state 0: 20075; state 2 (device only): 20013.
    bool RequireSlotInitialised();
    // Slot state 0: 20075 (device-only slots pass).
    bool RequireSlotSetUp();
    // The current slot holds no settings record or head controller (a state the slot tables
    // never leave a set-up slot in): 20075.
    bool RequireSlotRecords();
    // An acquisition runs on the current slot (IsAcquiring): 20072.
    // Both checks of a settings call enter the global SDK lock first and keep it until the call
    // ends: an acquisition preparation holds the lock from its checks to the start, so it never
    // runs between such a check and the settings it guards, nor while the call changes them.
    bool RequireNotAcquiring();
    // Settings may not change now (IsSettingChangeAllowed): 20072.
    bool RequireSettingChangeAllowed();
    // Not supported by this camera: 20991.
    bool RequireSupported(bool supported);
    // Not available on this device: 20992.
    bool RequireAvailable(bool available);
    // Parameter `position` (1 to 6) invalid: 20066, 20067, 20068, 20069, 20076, 20077.
    bool RequireParameter(int position, bool valid);

    // Enters the global SDK lock (re-entrant) for the rest of the call: the frame lets go of it
    // only once the body has returned, so nothing the body declared outlives it. There is no
    // earlier way out of it. That is all the lock guarantees, and only to a body that calls this
    // (itself or through a guard that does): a body that never does (ShutDown, Initialize, the
    // head data's commit) runs without the lock, its locals' destructors too, but for the blocks
    // of the helpers that take the lock for themselves and let it go before the frame ends. Each
    // such helper of the SDK is listed with its reason by tests/api/CheckEntryPointFrames.py,
    // which fails on one that is not.
    void LockSDK();

    // The code of an invalid parameter at `position` (1 to 6); 20066 for any other position.
    static uint32_t ParameterCode(int position);

private:
    static std::string FormatRecord(const char* format, ...);
    void Write(const TApiLogFormat& format, const std::string& text) const;
    // The body left by an exception (its locals already destroyed under the lock): the error
    // record, then 20001 as the call's result.
    uint32_t FailAfterException(const char* what) noexcept;
    // The end of the frame: the global SDK lock is let go, then the Result record is written.
    void EndFrame() noexcept;

    std::string_view mName;
    uint32_t mResult;
    bool mFailed = false;
    std::optional<OrvelUtility::TAutoOrvelCriticalSection> mGlobalLock;
    std::optional<std::pair<TApiLogFormat, std::string>> mResultRecord;
};
