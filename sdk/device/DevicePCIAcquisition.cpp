// The PCI camera device's acquisition side: the event handler's start, the acquisition memory
// that the card writes frames into, the driver's buffer mapping, and acquisition start, abort and
// state.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

#include "device/DelayGeneratorSteps.h"
#include "device/DevicePCI.h"
#include "device/DevicePCIControlCodes.h"
#include "device/PCIImageTimeStamps.h"
#include "device/SharedWord.h"
#include "util/Log.h"
#include "util/ProfileReader.h"

namespace Request = OrvelDevice::PCIRequest;
using OrvelDevice::LoadShared;
using OrvelDevice::StoreShared;
using OrvelDevice::WordAt;
using OrvelDevice::WordBytes;

namespace {

constexpr uint64_t kMiB = 1048576;
constexpr uint64_t kMinimumBufferMiB = 5;
constexpr uint64_t kDefaultBufferMiB = 48;
constexpr uint64_t kMaximumBufferBytes = 300 * kMiB;  // 0x12C00000
constexpr uint32_t kOneFramePerBufferBuild = 1024;
constexpr uint32_t kAbortedRequest = 5;
constexpr uint32_t kAcquiringState = 3;
constexpr uint32_t kSpoolFullState = 4;
constexpr size_t kSpoolPathCharacters = 279;

enum : int32_t {
    kSizeSet = 0,
    kSizeAboveMaximum = 1,
    kSizeBelowMinimum = 2,
    kSizeNotAllocated = 3,
};

struct BufferLimits {
    uint64_t minimum = 0;
    uint64_t maximum = 0;
    uint64_t defaultSize = 0;
};

// m = the MiB one image of 32-bit pixels needs (single precision, as the driver sizes it).
BufferLimits LimitsFor(uint32_t pixelCount) {
    const float imageMiB = 4.0f * static_cast<float>(pixelCount) / static_cast<float>(kMiB);
    const uint64_t twoImages = 2 * static_cast<uint64_t>(std::ceil(imageMiB));
    return {(twoImages <= kMinimumBufferMiB ? kMinimumBufferMiB : twoImages) * kMiB,
            kMaximumBufferBytes,
            (twoImages <= kDefaultBufferMiB ? kDefaultBufferMiB : twoImages) * kMiB};
}

int32_t SaturatedInt(uint64_t bytes) {
    return static_cast<int32_t>(std::min<uint64_t>(bytes, INT32_MAX));
}

}  // namespace

// The handler runs once per device: a second start leaves the running one alone.
void DevicePCI::StartEventThread() {
    if (mEventHandler.IsRunning()) {
        return;
    }
    const OrvelDevice::EventHandlerArguments arguments =
        OrvelDevice::Words(CameraIndex()).eventHandlerArguments;
    if (!mEventHandler.Start(arguments.deviceHandle)) {
        if (OrvelLog::Record record{OrvelLog::Severity::error}) {
            record << "PCI camera " << CameraIndex() << ": event handler not started";
        }
        return;
    }
    mEventThread = mEventHandler.ThreadHandle();
}

void DevicePCI::StopEventThread() {
    mEventHandler.Stop();
}

OrvelUtility::TWaitHandle DevicePCI::GetEventThreadHandle() {
    return mEventHandler.ThreadHandle();
}

void DevicePCI::GetCircularBufferLimits(uint32_t pixelCount, int32_t& minimum, int32_t& maximum,
                                        int32_t& defaultSize) {
    const BufferLimits limits = LimitsFor(pixelCount);
    minimum = SaturatedInt(limits.minimum);
    maximum = SaturatedInt(limits.maximum);
    defaultSize = SaturatedInt(limits.defaultSize);
}

// The size is the INI's [System] "CircularBufferSize" (MiB) within the limits, else the default.
bool DevicePCI::AllocateCircularBuffer(uint32_t pixelCount) {
    FreeBlock();
    OrvelDevice::FrameCallback(CameraIndex()).frameListener.Set(nullptr);
    const BufferLimits limits = LimitsFor(pixelCount);
    const int32_t configured = OrvelPlatform::ProfileReader::ReadInt("System", "CircularBufferSize",
                                                                     -1, mHead.GetIniPath());
    uint64_t bytes = limits.defaultSize;
    if (configured != -1) {
        // Compared unsigned, as the driver does: a negative size is above every maximum.
        bytes = static_cast<uint64_t>(static_cast<uint32_t>(configured)) * kMiB;
        bytes = std::max(std::min(bytes, limits.maximum), limits.minimum);
    }
    return AllocateBlock(bytes);
}

int32_t DevicePCI::SetCircularBufferSize(uint32_t pixelCount, uint32_t sizeMB) {
    const BufferLimits limits = LimitsFor(pixelCount);
    const uint64_t bytes = uint64_t{sizeMB} * kMiB;
    if (bytes > limits.maximum) {
        return kSizeAboveMaximum;
    }
    if (bytes < limits.minimum) {
        return kSizeBelowMinimum;
    }
    FreeBlock();
    return AllocateBlock(bytes) ? kSizeSet : kSizeNotAllocated;
}

uint32_t DevicePCI::GetMemorySizeMB(uint32_t& sizeMB) {
    sizeMB = static_cast<uint32_t>(mAcquisitionBufferSize / kMiB);
    return kSuccess;
}

// A failed allocation leaves no block and a size of 0.
bool DevicePCI::AllocateBlock(uint64_t bytes) {
    if (bytes > UINT32_MAX) {
        return false;
    }
    if (!mBlock.Allocate(bytes)) {
        return false;
    }
    mAcquisitionBuffer = mBlock.get();
    mAcquisitionBufferSize = static_cast<uint32_t>(bytes);
    return true;
}

// The driver is made to let go of a block it writes into before the block goes.
void DevicePCI::FreeBlock() {
    ReleaseDriverTarget();
    mBlock.reset();
    mAcquisitionBuffer = nullptr;
    mAcquisitionBufferSize = 0;
}

void DevicePCI::ReleaseDriverTarget() {
    if (!mBlockRegistered) {
        return;
    }
    if (LoadShared(OrvelDevice::Words(CameraIndex()).acquiring) != 0) {
        StopDriverAcquisition();
    }
    RegisterBuffer(nullptr, 0, 4);
    mBlockRegistered = false;
}

uint32_t DevicePCI::RegisterBuffer(const void* address, uint32_t count, uint32_t bytesPerElement) {
    std::array<uint8_t, Request::kBufferRegistrationBytes> input{};
    const auto addressWord = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(address));
    OrvelUtility::StoreLittleEndian32(input.data(), static_cast<uint32_t>(addressWord));
    OrvelUtility::StoreLittleEndian32(input.data() + 4, static_cast<uint32_t>(addressWord >> 32));
    OrvelUtility::StoreLittleEndian32(input.data() + 8, count);
    OrvelUtility::StoreLittleEndian32(input.data() + 12, bytesPerElement);
    return PlainResult(Request::kRegisterBuffer, input, kBufferNotRegistered);
}

// The block is handed out whole when the pixels fit; with a driver device open it becomes the
// card's DMA target, and a target the driver refuses is no memory at all.
template <class Pixel>
void DevicePCI::AllocatePixels(Pixel*& buffer, uint32_t pixelCount) {
    buffer = nullptr;
    const uint64_t bytes = uint64_t{pixelCount} * sizeof(Pixel);
    if (!mBlock || bytes > mAcquisitionBufferSize) {
        return;
    }
    if (HasHandle()) {
        if (RegisterBuffer(mBlock.get(), pixelCount, sizeof(Pixel)) != kSuccess) {
            return;
        }
        mBlockRegistered = true;
    }
    buffer = reinterpret_cast<Pixel*>(mBlock.get());
}

void DevicePCI::Allocate(uint32_t*& buffer, uint32_t pixelCount) {
    AllocatePixels(buffer, pixelCount);
}

void DevicePCI::Allocate(uint16_t*& buffer, uint32_t pixelCount) {
    AllocatePixels(buffer, pixelCount);
}

void DevicePCI::Release(uint32_t*) {}

void DevicePCI::Release(uint16_t*) {}

uint32_t DevicePCI::RegisterUserBuffer(void* address, uint32_t count) {
    if (!IsOpen()) {
        return kNotOpen;
    }
    return RegisterBuffer(address, count, 4);
}

// Before build 1024 the driver maps one line of the buffer, later all of it.
uint32_t DevicePCI::AllocateAcquisitionBuffer(uint32_t width, uint32_t count) {
    mMappedBuffer = {};
    mMapSize = 0;
    if (mSkipMapping != 0) {
        return kMappingFailed;
    }
    mOpen = 1;
    uint32_t version = 0;
    GetKernelDriverVersion(version);
    const uint64_t bytes = (version & 0xFFFF) < kOneFramePerBufferBuild
                               ? uint64_t{4} * width
                               : uint64_t{4} * width * uint64_t{count};
    if (bytes > UINT32_MAX) {
        return kMappingFailed;
    }
    mMapSize = static_cast<uint32_t>(bytes);
    std::array<uint8_t, 8> answer{};
    if (!Channel().Succeeds(Request::kMapBuffer, WordBytes(std::array{mMapSize}), answer)) {
        return kMappingFailed;
    }
    mMappedBuffer = {WordAt(answer, 0), WordAt(answer, 1)};
    return mMappedBuffer[0] != 0 && mMappedBuffer[1] != 0 ? kSuccess : kMappingFailed;
}

// The driver gets room for every entry the caller holds, and the entries' true length.
uint32_t DevicePCI::GetBufferPageList(uint32_t bufferHalf, uint32_t byteCount,
                                      std::span<uint64_t> entries) {
    if (!IsOpen()) {
        return kNotOpen;
    }
    if (entries.size() > UINT32_MAX / Request::kPageEntryBytes) {
        return kMappingFailed;
    }
    const auto capacity = static_cast<uint32_t>(entries.size());
    std::vector<uint8_t> answer(entries.size() * Request::kPageEntryBytes);
    const auto input = WordBytes(std::array{bufferHalf, byteCount, capacity});
    if (!Channel().Send(Request::kPageList, input, answer, 0).Succeeded()) {
        return kMappingFailed;
    }
    for (size_t i = 0; i < entries.size(); ++i) {
        entries[i] = uint64_t{WordAt(answer, 2 * i)} | (uint64_t{WordAt(answer, 2 * i + 1)} << 32);
    }
    return kSuccess;
}

uint32_t DevicePCI::SetAcquisitionParameters(const TAcquisitionParameters& parameters) {
    if (!IsOpen()) {
        return kNotOpen;
    }
    OrvelDevice::CameraNotifyRecord& record = Notify();
    record.framesPerImage = parameters[0];
    record.seriesLength = parameters[1];
    record.acquisitionMode = parameters[2];
    record.framesPerTransfer = static_cast<int32_t>(parameters[6]);
    const auto input =
        WordBytes(std::array{parameters[0], parameters[1], parameters[2], parameters[3],
                             parameters[4], parameters[5], parameters[7]});
    return PlainResult(Request::kAcquisitionParameters, input);
}

// Waits first for the event handler to finish the event it is handling: having marked the last
// series ended, it may still be stopping the card and closing the shutter, which must not land on
// this series. A handler still busy after the wait's bound refuses the start before it touches
// anything.
uint32_t DevicePCI::StartAcquisition() {
    if (!IsOpen()) {
        return kNotOpen;
    }
    if (const uint32_t idle = WaitForEventHandler(); idle != kSuccess) {
        return idle;
    }
    StartSeriesDelayGenerator(*this);
    OrvelDevice::CameraWords& words = OrvelDevice::Words(CameraIndex());
    OrvelDevice::CameraNotifyRecord& record = Notify();
    words.frontEndResetCount = 1;
    OrvelDevice::StoreAcquisitionProgress(CameraIndex(), {});
    StoreShared(words.acquiring, 1u);
    if (const OrvelUtility::TWaitHandle event = record.acquisitionEvent) {
        event->Reset();
    }
    SetShutterState(true);
    return StatusResult(Request::kStartAcquisition);
}

// Waits for the event handler to finish the event it is handling, so nothing of the stopped
// acquisition is reported after this returns. A handler still busy after the wait's bound is
// logged and the abort goes on: the acquisition is stopped all the same.
uint32_t DevicePCI::AbortAcquisition() {
    if (!IsOpen()) {
        return kNotOpen;
    }
    const uint32_t result = StatusResult(Request::kAbortAcquisition);
    WaitForEventHandler();
    OrvelDevice::CameraNotifyRecord& record = Notify();
    if (const OrvelUtility::TWaitHandle event = record.driverEvent) {
        event->Set();
    }
    record.frontEndCounter = 0;
    StoreShared(OrvelDevice::Words(CameraIndex()).acquiring, 0u);
    mHead.ControlAcquisitionState(kAbortedRequest);
    SetShutterState(false);
    return result;
}

uint32_t DevicePCI::StopDriverAcquisition() {
    if (!IsOpen()) {
        return kNotOpen;
    }
    return StatusResult(Request::kAbortAcquisition);
}

// While the acquiring flag is set the state is 3 whatever the driver says; a full spool is 4.
uint32_t DevicePCI::GetAcquisitionState(int32_t& state) {
    if (!IsOpen()) {
        return kNotOpen;
    }
    uint32_t result = kRequestFailed;
    if (const auto answer = Channel().SendForStatus(Request::kAcquisitionState)) {
        state = static_cast<int32_t>(answer->value);
        result = answer->result;
    }
    if (LoadShared(OrvelDevice::Words(CameraIndex()).acquiring) != 0) {
        state = kAcquiringState;
    }
    const OrvelDevice::SpoolRecord& spool = OrvelDevice::Spool(CameraIndex());
    if (spool.value == 1 && spool.full == 1) {
        state = kSpoolFullState;
    }
    return result;
}

uint32_t DevicePCI::SetShutterState(bool open) {
    return mHead.WriteShutterControl(open);
}

uint32_t DevicePCI::SetSpoolParameters(uint32_t spoolValue, uint32_t spoolMode, uint32_t, uint32_t,
                                       const char* path, uint32_t, uint32_t) {
    OrvelDevice::SpoolRecord& spool = OrvelDevice::Spool(CameraIndex());
    spool.value = spoolValue;
    spool.mode = spoolMode;
    spool.path.fill('\0');
    if (path != nullptr) {
        std::copy_n(path, std::min(std::strlen(path), kSpoolPathCharacters), spool.path.begin());
    }
    spool.status = 0;
    spool.full = 0;
    switch (spoolMode) {
        case 0:
            spool.enabled = 1;
            break;
        case 1:
            spool.enabled = Notify().framesPerImage > 1 ? 1 : 0;
            break;
        case 2:
            spool.enabled = 0;
            break;
        default:
            break;
    }
    return kSuccess;
}

uint32_t DevicePCI::GetCameraStatus(uint32_t& status) {
    if (!IsOpen()) {
        return kNotOpen;
    }
    const auto answer = Channel().SendForStatus(Request::kCameraStatus);
    if (!answer) {
        return kRequestFailed;
    }
    status = answer->value;
    return answer->result;
}

uint32_t DevicePCI::SetDriverEvent(OrvelUtility::TWaitHandle event) {
    if (!IsOpen()) {
        return kNotOpen;
    }
    Notify().driverEvent = std::move(event);
    return kSuccess;
}

uint32_t DevicePCI::SetAcquisitionEvent(OrvelUtility::TWaitHandle event) {
    if (!IsOpen()) {
        return kNotOpen;
    }
    Notify().acquisitionEvent = std::move(event);
    return kSuccess;
}

uint32_t DevicePCI::SetFrameConditionEvent(OrvelUtility::TWaitHandle event) {
    if (!IsOpen()) {
        return kNotOpen;
    }
    Notify().frameConditionEvent = std::move(event);
    return kSuccess;
}

int32_t DevicePCI::GetImageTimeStamps(TSystemTime& startTime, std::span<float> times) {
    return OrvelDevice::PCIImageTimeStamps(CameraIndex()).Read(startTime, times);
}
