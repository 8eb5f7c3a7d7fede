// VEZ Arar control object; see DDGLiteControlInterface.h.
#include "ddg/DDGLiteControlInterface.h"

#include <cmath>

#include "ddg/DDGLiteEntryPoints.h"
#include "settings/DDGLiteSettings.h"
#include "util/CriticalSection.h"
#include "util/GlobalSDKLockSource.h"

namespace {

using Lock = OrvelUtility::TAutoOrvelCriticalSection;

// Times go to the board's entry points as float seconds and come back as picoseconds rounded to
// whole 25 ns counts. The setters gather results in TFirstRefusal and keep going after a refusal,
// while output switches and polarity are single bits of one control byte. Code that reaches the
// entry points holds TLocks throughout, so a sequence of calls is not interleaved with another
// thread's. The gate is identifier 0x40000000 and the output 0x40000001, because plain indices are
// refused with 20066.
constexpr int32_t kGateChannel = kDDGLiteFirstChannelId;
constexpr int32_t kOutputChannel = kDDGLiteFirstChannelId + 1;
constexpr uint8_t kEnableBit = 0x01;
constexpr uint8_t kPolarityBit = 0x10;
constexpr double kPicosecondsPerTick = 25'000.0;
constexpr uint32_t kSuccess = IDDGControlInterface::kSuccess;

// The entry points' time: seconds in single precision.
float Seconds(uint64_t picoseconds) {
    // The scaling is done in double, so only the final cast rounds to single precision: 1,000,000
    // ps becomes about 1e-6 s.
    return static_cast<float>(static_cast<double>(picoseconds) * 1e-12);
}

// A time read back: the whole 25 ns counts the record holds, so nothing of the float's rounding
// is left (40 counts are 1,000,000 ps, not 999,999).
uint64_t Picoseconds(float seconds) {
    const double ticks = std::round(double{seconds} / double{TDDGLiteSettings::kSecondsPerTick});
    // Zero, negative and NaN inputs fail this test and give 0, which keeps them away from the cast
    // to an unsigned type.
    return ticks > 0.0 ? static_cast<uint64_t>(ticks * kPicosecondsPerTick) : 0;
}

// The first result other than success.
class TFirstRefusal {
public:
    // Later results cannot replace a refusal: 20002, 20067, 20002, 20991 leaves 20067. The calls
    // themselves are still made, because each argument is evaluated before Take looks at it.
    void Take(uint32_t result) {
        if (mResult == kSuccess) {
            mResult = result;
        }
    }
    uint32_t Get() const { return mResult; }

private:
    uint32_t mResult = kSuccess;
};

// The global SDK lock before the camera's, the order every API call keeps; the entry points take
// the global lock again on this thread.
class TLocks {
public:
    explicit TLocks(OrvelUtility::TOrvelCriticalSection& cameraLock)
        : mGlobal(InstalledGlobalSDKLock()), mCamera(&cameraLock) {}

private:
    // Members are constructed in declaration order and destroyed in reverse, so the camera lock is
    // released first. Swapping these two lines would reverse the locking order and could deadlock
    // against an API call.
    Lock mGlobal;
    Lock mCamera;
};

// Sets bit 0 (enable) of `channel`'s control byte as the record holds it.
uint32_t EnableChannel(int32_t channel) {
    uint8_t control = 0;
    TFirstRefusal result;
    result.Take(GetDDGLiteControlByte(channel, &control));
    // OR keeps the other bits, so an output with its polarity bit set goes from 0x10 to 0x11.
    result.Take(SetDDGLiteControlByte(channel, static_cast<uint8_t>(control | kEnableBit)));
    return result.Get();
}

}  // namespace

TDDGLiteControlInterface::TDDGLiteControlInterface(OrvelUtility::TOrvelCriticalSection& cameraLock,
                                                   std::atomic<uint8_t>& settingsChanged)
    : mCameraLock(cameraLock), mSettingsChanged(&settingsChanged) {}

// Switches the global control byte off, stores the times, then enables the gate channel and
// switches the global byte on again. Delay and width only reach the settings here, and the control
// bytes go to the head at once. By the entry points' limits, a delay of 0 is accepted but kept as
// 100 ns, so it reads back as 100,000 ps.
uint32_t TDDGLiteControlInterface::SetGateTime(uint64_t delay, uint64_t width) {
    const TLocks locks(mCameraLock);
    TFirstRefusal result;
    result.Take(SetDDGLiteGlobalControlByte(0));
    result.Take(SetDDGLiteInitialDelay(kGateChannel, Seconds(delay)));
    result.Take(SetDDGLitePulseWidth(kGateChannel, Seconds(width)));
    uint32_t pulses = 0;
    result.Take(GetDDGLitePulsesPerExposure(kGateChannel, &pulses));
    // The record's pulse counts start at 0, so a gate that was never given a count gets one pulse.
    // A count already chosen is left alone.
    if (pulses == 0) {
        result.Take(SetDDGLitePulsesPerExposure(kGateChannel, 1));
    }
    // Raised whatever the setters answered, since one of them may have stored its value even when
    // another refused.
    mSettingsChanged->store(1);
    result.Take(EnableChannel(kGateChannel));
    result.Take(SetDDGLiteGlobalControlByte(1));
    return result.Get();
}

// Works like SetGateTime on the output's channel, but stores only the delay: the width is not used
// and the pulse count is not touched.
uint32_t TDDGLiteControlInterface::SetExternalOutputTime(uint32_t index, uint64_t delay,
                                                         uint64_t /*width*/) {
    // Checked before locking, so a bad index takes no lock and leaves the board untouched.
    if (index != 0) {
        return kBadIndex;
    }
    const TLocks locks(mCameraLock);
    TFirstRefusal result;
    result.Take(SetDDGLiteGlobalControlByte(0));
    result.Take(SetDDGLiteInitialDelay(kOutputChannel, Seconds(delay)));
    mSettingsChanged->store(1);
    result.Take(EnableChannel(kOutputChannel));
    result.Take(SetDDGLiteGlobalControlByte(1));
    return result.Get();
}

uint32_t TDDGLiteControlInterface::GetGateTime(uint64_t& delay, uint64_t& width) {
    const TLocks locks(mCameraLock);
    float delaySeconds = 0.0f;
    float widthSeconds = 0.0f;
    GetDDGLiteInitialDelay(kGateChannel, &delaySeconds);
    GetDDGLitePulseWidth(kGateChannel, &widthSeconds);
    delay = Picoseconds(delaySeconds);
    width = Picoseconds(widthSeconds);
    return kSuccess;
}

// Only `delay` is written. `width` keeps whatever the caller had in it, so callers should
// initialise it.
uint32_t TDDGLiteControlInterface::GetExternalOutputTime(uint32_t index, uint64_t& delay,
                                                         uint64_t& /*width*/) {
    if (index != 0) {
        return kBadIndex;
    }
    const TLocks locks(mCameraLock);
    float delaySeconds = 0.0f;
    GetDDGLiteInitialDelay(kOutputChannel, &delaySeconds);
    delay = Picoseconds(delaySeconds);
    return kSuccess;
}

// `bit` is a mask, not a bit number. Both locks span the read and the write, so a change by
// another thread cannot be lost between them. The settings-changed flag is not raised, because
// control bytes go to the head immediately.
uint32_t TDDGLiteControlInterface::ChangeOutputBit(uint8_t bit, bool set) {
    const TLocks locks(mCameraLock);
    uint8_t control = 0;
    GetDDGLiteControlByte(kOutputChannel, &control);
    // Clearing 0x10 in 0x11 leaves 0x01, so changing the polarity does not disturb the enable bit.
    // The cast narrows the int that `~` and `|` produce.
    control = static_cast<uint8_t>(set ? control | bit : control & ~bit);
    SetDDGLiteControlByte(kOutputChannel, control);
    return kSuccess;
}

uint32_t TDDGLiteControlInterface::ReadOutputBit(uint8_t bit, bool& set) {
    const TLocks locks(mCameraLock);
    uint8_t control = 0;
    GetDDGLiteControlByte(kOutputChannel, &control);
    set = (control & bit) != 0;
    return kSuccess;
}

uint32_t TDDGLiteControlInterface::SetExternalOutputEnabled(uint32_t index, uint8_t flag) {
    if (index != 0) {
        return kBadIndex;
    }
    // Only bit 0 of the flag decides: 2 disables the output and 3 enables it.
    return ChangeOutputBit(kEnableBit, (flag & 1) != 0);
}

uint32_t TDDGLiteControlInterface::GetExternalOutputEnabled(uint32_t index, uint8_t& flag) {
    if (index != 0) {
        return kBadIndex;
    }
    bool set = false;
    ReadOutputBit(kEnableBit, set);
    flag = set ? 1 : 0;
    return kSuccess;
}

uint32_t TDDGLiteControlInterface::SetExternalOutputPolarity(uint32_t index, int32_t polarity) {
    if (index != 0) {
        return kBadIndex;
    }
    // A value such as 2 clears the bit and therefore reads back as 0.
    return ChangeOutputBit(kPolarityBit, polarity == 1);
}

uint32_t TDDGLiteControlInterface::GetExternalOutputPolarity(uint32_t index, int32_t& polarity) {
    if (index != 0) {
        return kBadIndex;
    }
    bool set = false;
    ReadOutputBit(kPolarityBit, set);
    polarity = set ? 1 : 0;
    return kSuccess;
}

uint32_t TDDGLiteControlInterface::GetNumberExternalOutputs(uint32_t& count) {
    // Must agree with the `index != 0` tests above, which accept output 0 alone.
    count = 1;
    return kSuccess;
}
