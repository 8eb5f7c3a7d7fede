// The USB camera device's frame reading: the read step that takes one transfer of frames from the
// data pipe into the ring buffer (the acquisition memory) with each frame's metadata and time
// stamps, the synchronous single-frame read, and the camera status requests.
#include <algorithm>
#include <array>
#include <climits>
#include <vector>

#include "device/DeviceUSB.h"
#include "device/DeviceUSBRequests.h"
#include "device/SharedWord.h"
#include "device/UsbResultCodes.h"

using OrvelDevice::LoadShared;
using OrvelDevice::StoreShared;
using OrvelUtility::TAutoOrvelCriticalSection;

namespace {

constexpr uint32_t kRunTillAbortModeA = 5;
constexpr uint32_t kRunTillAbortModeB = 7;
constexpr uint32_t kBulkTimeOutAllowanceMs = 5000;
// A wait for frames is cut into slices of this many milliseconds, so that an abort ends it.
constexpr uint32_t kFrameWaitSliceMs = 500;
constexpr uint32_t kNotSupported = 20991;
constexpr uint32_t kBadPointer = 20066;
constexpr uint64_t kSingleFrameGranule = 512;

// Heads with the end-of-exposure pipe and the camera event counters.
bool HasExposurePipe(uint32_t productId) {
    return productId == 17 || productId == 18 || productId == 14;
}

// The status the end-of-exposure pipe last gave, as GetCameraStatus reports it.
struct TCameraStatusEntry {
    uint32_t word;
    uint32_t status;
};

constexpr std::array<TCameraStatusEntry, 3> kCameraStatuses{{{1, 1}, {2, 0}, {3, 2}}};

uint32_t SaturatingAdd(uint32_t first, uint32_t second) {
    return first > UINT32_MAX - second ? UINT32_MAX : first + second;
}

}  // namespace

// Runs after PollUSBStatus announced frames; the read thread ends the step. The plan and buffer are
// those of the run that is current when the step begins; frames of a run that an abort or a new run
// replaced meanwhile are dropped, and a buffer replaced by a new start stays alive while this read
// uses it.
void DeviceUSB::ReadTransfer() {
    TTransferPlan plan;
    uint64_t generation = 0;
    {
        std::lock_guard frames(mFrameMutex);
        if (!IsAcquiring() || !mPlan.buffer) {
            return;
        }
        plan = mPlan;
        generation = mRunGeneration;
    }
    const uint32_t frames = TransferFrames(plan);
    const auto length = static_cast<uint32_t>(
        std::min<uint64_t>(plan.layout.TransferBytes(frames), plan.buffer->size()));
    uint32_t received = 0;
    // A link that has just gone brings no frames: nothing is made up for them.
    const bool read =
        !HasSsResetOccurred() &&
        ReceiveTransfer(TransferTimeout(plan), plan.buffer->data(), length, received, generation);
    if (read) {
        std::lock_guard lock(mFrameMutex);
        if (generation == mRunGeneration) {
            ProcessFrames(plan, std::min<uint64_t>(received / plan.layout.FrameBytes(), frames));
        }
    }
}

// The frames of a full transfer, or, when the head shortens its last transfer, the frames still
// expected. The transfer's fill bytes up to 512 never count as frames.
uint32_t DeviceUSB::TransferFrames(const TTransferPlan& plan) const {
    const uint32_t mode = Notify().acquisitionMode;
    if (mHeadController.HasRecentFrontEndBoard() && mode != kRunTillAbortModeA &&
        mode != kRunTillAbortModeB) {
        const uint32_t remaining = mHeadController.GetExpectedFrameCount() - mFramesReceived;
        if (remaining < plan.framesPerTransfer) {
            return remaining;
        }
    }
    return plan.framesPerTransfer;
}

// Triggered transfers of several frames wait for the trigger without a limit (0).
uint32_t DeviceUSB::TransferTimeout(const TTransferPlan& plan) const {
    if (Notify().triggerMode != 0 && plan.framesPerTransfer > 1) {
        return 0;
    }
    return SaturatingAdd(mAcquisitionWordC.load(), kBulkTimeOutAllowanceMs);
}

// Reads in slices of kFrameWaitSliceMs: a slice that times out is followed by the next while the
// run of `generation` goes on and the time-out (0: none) allows, continuing after what already
// arrived.
bool DeviceUSB::ReceiveTransfer(uint32_t timeoutMs, uint8_t* buffer, uint32_t length,
                                uint32_t& received, uint64_t generation) {
    received = 0;
    uint64_t waited = 0;
    while (received < length) {
        uint32_t slice = kFrameWaitSliceMs;
        if (timeoutMs != 0) {
            slice = static_cast<uint32_t>(std::min<uint64_t>(slice, timeoutMs - waited));
        }
        uint32_t got = 0;
        const uint32_t result = ReadFrameData(slice, buffer + received, length - received, got,
                                              OrvelUsb::kStatusEndpoint);
        received += got;
        if (result == kSuccess) {
            return true;
        }
        waited += slice;
        if (result != OrvelUsb::kTimeOut || !IsAcquiring() || mRunGeneration != generation ||
            !mKeepRunning || (timeoutMs != 0 && waited >= timeoutMs)) {
            return false;
        }
    }
    return true;
}

// Under mFrameMutex. Pixels go into the ring only when every image slot of the series lies inside
// it.
void DeviceUSB::ProcessFrames(const TTransferPlan& plan, uint64_t frames) {
    const uint64_t frameBytes = plan.layout.FrameBytes();
    const uint32_t pixels = plan.layout.pixels;
    TUSBPixelConversion conversion = plan.conversion;
    conversion.ringPixelType = mRingPixelType;
    const uint64_t slotBytes = conversion.SlotBytes(pixels);
    const bool ringTakesPixels = slotBytes > 0 && RingHolds(plan);
    if (plan.layout.metadata) {
        mStatusBlock.SetBytesPerPixel(plan.layout.bytesPerPixel);
    }
    for (uint64_t f = 0; f < frames; ++f) {
        const std::span<const uint8_t> frame(plan.buffer->data() + f * frameBytes, frameBytes);
        const uint32_t n = mFramesReceived.load();
        const uint32_t image = n / plan.framesPerImage;
        const uint32_t slot = plan.bufferImages > 0 ? image % plan.bufferImages : 0;
        if (ringTakesPixels) {
            const std::span<uint8_t> slotBytesSpan(mAcquisitionBuffer + slot * slotBytes,
                                                   slotBytes);
            conversion.Convert(frame, pixels, slotBytesSpan, n % plan.framesPerImage != 0);
        }
        if (plan.layout.metadata) {
            KeepFrameMetadata(frame, pixels);
        }
        mReadPosition = slot + 1;
        // Counted only once its pixels are in the slot: the event handler hands every image the
        // count covers to acquisition memory, which copies it from there.
        mFramesReceived.fetch_add(1);
    }
}

void DeviceUSB::KeepFrameMetadata(std::span<const uint8_t> frame, uint32_t pixels) {
    mStatusBlock.CopyFromFrame(frame, pixels);
    if (mStatusBlock.Parse() != TFrameMetadata::kParsed) {
        return;
    }
    mMetadataLog->LogFrameMetadata();
    mTimeStamps.Store(mStatusBlock, mTimeStampClockPeriod.load());
    if (mHeadController.IsVexaUltraModel() && mTimeStamps.ControlData() != 0) {
        if (const OrvelUtility::TWaitHandle event = Notify().frameConditionEvent) {
            event->Set();
        }
    }
}

// Reads one frame of big-endian 16-bit pixels into image `imageIndex` of `image`; the image is
// blanked when the camera does not report a frame ready.
uint32_t DeviceUSB::ReadSingleFrame(uint32_t* image, uint32_t imageIndex) {
    if (image == nullptr) {
        return kBadPointer;
    }
    const uint64_t pixels = mHeadController.GetFramePixelCount();
    const uint64_t bytes =
        (pixels + kSingleFrameGranule - 1) / kSingleFrameGranule * kSingleFrameGranule * 2;
    if (bytes > UINT32_MAX) {
        return kAcquisitionBufferUnusable;
    }
    std::vector<uint8_t> data(bytes, 0);
    uint32_t received = 0;
    BulkTransferIn(data.data(), static_cast<uint32_t>(bytes), received, OrvelUsb::kStatusEndpoint);
    const bool ready = PollUSBStatus();
    uint32_t* const target = image + uint64_t{imageIndex} * pixels;
    if (ready) {
        const uint32_t framesPerImage = std::max(Notify().framesPerImage, 1u);
        const bool add = (mFramesReceived.load() - 1) % framesPerImage != 0;
        for (uint64_t k = 0; k < pixels; ++k) {
            const uint32_t value = uint32_t{data[2 * k]} << 8 | data[2 * k + 1];
            target[k] = add ? target[k] + value : value;
        }
    } else {
        std::fill_n(target, pixels, 0u);
    }
    mReadBusy = false;
    return kSuccess;
}

uint32_t DeviceUSB::GetCameraEventCount(uint32_t& startOfExposureCount,
                                        uint32_t& endOfExposureCount) {
    if (!HasExposurePipe(Notify().productId)) {
        return kNotSupported;
    }
    TAutoOrvelCriticalSection guard(&mLock);
    PrepareRequest(OrvelUsb::kDirectionIn, OrvelUsb::Request::kEventCounts, 0, 0);
    std::array<uint8_t, 6> counts{};
    uint32_t transferred = 0;
    if (!VendorRequest(counts.size(), &transferred, counts.data())) {
        return kSmallOperationFailed;
    }
    startOfExposureCount = uint32_t{counts[4]} << 8 | counts[5];
    endOfExposureCount = uint32_t{counts[1]} << 8 | counts[2];
    return kSuccess;
}

uint32_t DeviceUSB::GetCameraStatus(uint32_t& status) {
    const uint32_t productId = Notify().productId;
    if (HasExposurePipe(productId)) {
        const uint32_t word = LoadShared(Notify().usbStatusWord);
        const auto entry =
            std::find_if(kCameraStatuses.begin(), kCameraStatuses.end(),
                         [word](const TCameraStatusEntry& e) { return e.word == word; });
        status = entry != kCameraStatuses.end() ? entry->status : 0;
        return entry != kCameraStatuses.end() ? kSuccess : kSmallOperationFailed;
    }
    if (mHeadController.IsTirelOrPemrin()) {
        int32_t headStatus = 0;
        const uint32_t result = mHeadController.CheckTirelPemrinStatus(headStatus);
        if (result == kSuccess) {
            status = headStatus == TUSBAcqStatusEvent::kStatusIdle ? 0 : 1;
        }
        return result;
    }
    status = 0;
    return kSuccess;
}

uint32_t DeviceUSB::SetCameraStatusEnable(uint32_t value) {
    TAutoOrvelCriticalSection guard(&mLock);
    OrvelDevice::CameraNotifyRecord& record = Notify();
    const std::array<uint16_t, 2> commands{
        (value & 1) != 0 ? OrvelUsb::DecodeCommand::kStatusReportAOn
                         : OrvelUsb::DecodeCommand::kStatusReportAOff,
        (value & 2) != 0 ? OrvelUsb::DecodeCommand::kStatusReportBOn
                         : OrvelUsb::DecodeCommand::kStatusReportBOff};
    for (size_t i = 0; i < commands.size(); ++i) {
        PrepareRequest(OrvelUsb::kDirectionOut, OrvelUsb::Request::kDecodeCmd, commands[i], 0);
        uint32_t transferred = 0;
        if (!VendorRequest(0, &transferred, nullptr)) {
            return kSmallOperationFailed;
        }
        StoreShared(record.signalOnFramesFlags[i], (value >> i) & 1);
    }
    return kSuccess;
}
