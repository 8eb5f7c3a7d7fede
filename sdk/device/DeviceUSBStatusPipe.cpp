// The USB camera device's status polls: the one-byte status stream of pipe 2 (frames ready, head
// flags changed), the end-of-exposure pipe, the head-error register, and the two monitors of the
// link and of front-end register 0xB1.
#include <array>

#include "device/DeviceUSB.h"
#include "device/DeviceUSBRequests.h"
#include "device/SharedWord.h"
#include "util/Clock.h"

using OrvelDevice::LoadShared;
using OrvelDevice::StoreShared;
using OrvelDevice::TCameraMessage;

namespace {

namespace USBEvent = OrvelDevice::USBEvent;

// Status bytes of pipe 2.
constexpr uint8_t kFramesReadyStatus = 1;
constexpr uint8_t kHeadFlagsChangedStatus = 8;
constexpr uint32_t kUsbQuellProduct = 15;
constexpr uint8_t kHeadErrorRegister = 0x11;
constexpr uint8_t kHeadErrorBit = 0x01;
constexpr uint8_t kFrontEndStatusRegister = 0xB1;
constexpr uint8_t kFrontEndInOrderBit = 0x10;
constexpr uint32_t kMonitorPeriodMs = 1000;
// A failed end-of-exposure read pauses the poll, so that a broken pipe never makes it spin.
constexpr uint32_t kFailedPollPauseMs = 10;
constexpr uint32_t kLowByteMask = 0xFF;

// The head flag byte: each flag, the state it is in when its bit is set or clear, and what a
// change raises.
struct THeadFlag {
    uint8_t bit;
    bool stateWhenSet;  // phosphor: set is the state; TEC and front end: clear is "over"
    uint32_t event;
    TCameraMessage message;
};

constexpr std::array<THeadFlag, 3> kHeadFlags{{
    {0x01, true, USBEvent::kPhosphor, TCameraMessage::PhosphorFlag},
    {0x02, false, USBEvent::kTec, TCameraMessage::TecOverFlag},
    {0x04, false, USBEvent::kFrontEnd, TCameraMessage::FrontEndOverFlag},
}};

}  // namespace

bool DeviceUSB::PollUSBStatus() {
    if (!mKeepRunning) {
        return false;
    }
    uint8_t status = 0;
    uint32_t received = 0;
    if (!BulkTransferIn(&status, 1, received, OrvelUsb::kStatusEndpoint) || received == 0) {
        if (IsAcquiring() && IsHeadErrorSet()) {
            RaiseEvent(USBEvent::kHeadError);
        }
        return false;
    }
    bool framesReady = false;
    if (status == kFramesReadyStatus && IsAcquiring()) {
        mReadBusy = true;
        framesReady = true;
    }
    if (Notify().productId == kUsbQuellProduct && status == kHeadFlagsChangedStatus) {
        PollHeadFlags();
    }
    return framesReady;
}

// Each flag that changed is kept, raises its event and is posted to the client window, in the
// order of the table. A failed read leaves the kept flags as they were.
void DeviceUSB::PollHeadFlags() {
    uint8_t flags = 0;
    if (ReadHeadFlags(flags) != kSuccess) {
        return;
    }
    std::array<std::atomic<bool>*, kHeadFlags.size()> kept{&mLastPhosphor, &mLastTec,
                                                           &mLastFrontEnd};
    const OrvelDevice::CameraNotifyRecord& record = Notify();
    for (size_t i = 0; i < kHeadFlags.size(); ++i) {
        const THeadFlag& flag = kHeadFlags[i];
        const bool state = ((flags & flag.bit) != 0) == flag.stateWhenSet;
        if (kept[i]->load() == state) {
            continue;
        }
        kept[i]->store(state);
        RaiseEvent(flag.event);
        OrvelPlatform::PostWindowMessage(
            record.clientWindow, record.messageIds[static_cast<size_t>(flag.message)], 0, 0);
    }
}

bool DeviceUSB::IsHeadErrorSet() {
    if (!mHeadController.HasFeatureBit28()) {
        return false;
    }
    uint8_t value = 0;
    return I2CRead(OrvelUsb::kFrontEndDevice, kHeadErrorRegister, value) &&
           (value & kHeadErrorBit) != 0;
}

bool DeviceUSB::PollUSBAcquisition() {
    mPollWakeEvent->Wait(OrvelUtility::kInfiniteWait);
    if (!mKeepRunning) {
        return false;
    }
    uint8_t status = 0;
    uint32_t received = 0;
    if (!BulkTransferIn(&status, 1, received, OrvelUsb::kEndOfExposureEndpoint) || received == 0) {
        mThreadsStopping.Wait(kFailedPollPauseMs);
        return false;
    }
    uint32_t& statusWord = Notify().usbStatusWord;
    const uint32_t word = (LoadShared(statusWord) & ~kLowByteMask) | status;
    StoreShared(statusWord, word);
    if (word > 0) {
        RaiseEvent(USBEvent::kEndOfExposure);
    }
    return false;
}

bool DeviceUSB::MonitorSuperSpeedReset() {
    if (mKeepRunning) {
        HasSsResetOccurred();
        mThreadsStopping.Wait(kMonitorPeriodMs);
    }
    return false;
}

// The alert fires once per spell of the bit being clear; a failed read counts as clear.
bool DeviceUSB::MonitorFrontEndRegisterB1() {
    if (!mKeepRunning || mLinkLost) {
        return false;
    }
    uint8_t value = 0;
    if (!I2CRead(OrvelUsb::kFrontEndDevice, kFrontEndStatusRegister, value)) {
        value = 0;
    }
    if ((value & kFrontEndInOrderBit) != 0) {
        mFrontEndLatch = false;
    } else if (!mFrontEndLatch) {
        if (const OrvelUtility::TWaitHandle event = Notify().usbEventB) {
            event->Set();
            mFrontEndLatch = true;
        }
    }
    mThreadsStopping.Wait(kMonitorPeriodMs);
    return false;
}
