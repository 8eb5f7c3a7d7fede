// The simulated USB camera's acquisition engine. Choices where the host side leaves the camera
// open:
// - The host reads each status byte with two interrupt reads and keeps the second, so every
//   status byte goes out twice.
// - A start while a series runs continues it; a start after a stop begins a new series once the
//   stopped one has ended. An abort drops what the host has not read yet, and a new series
//   starts with empty pipes.
// - The metadata frame count restarts at 1 after a write of register 100 with bit 7 set, and
//   otherwise runs on across series; the FIFO level is the data the host has not read yet.
// - Lost frames are exposed and counted (their frame count is used up) but never sent.
// - The stop command answers the host's waiting status reads with a status byte 0, so that the
//   host's polling threads end without waiting for their time-outs.
#include "sim/usb/UsbFrameEngine.h"

#include <algorithm>
#include <chrono>
#include <climits>
#include <exception>

#include "device/DeviceUSBRequests.h"
#include "sim/system/SimulatorThread.h"
#include "util/Clock.h"

namespace OrvelSim {
namespace {

constexpr uint16_t kStartCommand = 0xB3;
constexpr uint16_t kAbortCommand = 0xA3;
constexpr uint64_t kPixelStride = 1000;
constexpr uint64_t kBackPressurePauseMicroseconds = 1000;

// Writes `value` as `width` bytes from `out` on and returns the byte after them.
uint8_t* WritePixel(uint8_t* out, uint32_t value, uint32_t width, bool littleEndian) {
    for (uint32_t i = 0; i < width; ++i) {
        const uint32_t shift = littleEndian ? 8 * i : 8 * (width - 1 - i);
        out[i] = static_cast<uint8_t>(value >> shift);
    }
    return out + width;
}

}  // namespace

std::array<uint8_t, 16> UsbIrigRecordOf(uint64_t frameCount) {
    std::array<uint8_t, 16> record{};
    for (size_t i = 0; i < record.size(); ++i) {
        record[i] = static_cast<uint8_t>((frameCount >> (8 * (i % 8))) ^ (0x5A + i));
    }
    return record;
}

UsbFrameEngine::UsbFrameEngine(SimulatedHead& head, SimulatedUsbDevice& device,
                               std::function<void()> unplug,
                               std::shared_ptr<const SequencerRecorder> sequencer)
    : mHead(head),
      mDevice(device),
      mUnplug(std::move(unplug)),
      mProgramFrame(std::move(sequencer), head.PatternClockMicroseconds()),
      mUnreadTransfers(device, OrvelUsb::kBulkInEndpoint) {
    mThread = StartSimulatorThread([this] { Run(); });
}

UsbFrameEngine::~UsbFrameEngine() {
    Shutdown();
}

void UsbFrameEngine::Shutdown() {
    {
        std::lock_guard lock(mMutex);
        mShutdown = true;
        mStopRequested = true;
    }
    mChanged.notify_all();
    if (mThread.joinable()) {
        mThread.join();
    }
}

void UsbFrameEngine::SetSettings(const UsbFrameSettings& settings) {
    std::lock_guard lock(mMutex);
    mSettings = settings;
}

UsbFrameSettings UsbFrameEngine::Settings() const {
    std::lock_guard lock(mMutex);
    return mSettings;
}

void UsbFrameEngine::OnDecodeCommand(uint16_t command) {
    if (command == kAbortCommand) {
        Stop();
        return;
    }
    if (command != kStartCommand) {
        return;
    }
    {
        std::lock_guard lock(mMutex);
        if (!mRunning || mStopRequested) {
            HoldForStartLocked();
        }
    }
    mChanged.notify_all();
}

// Owed from the start, not from when the engine's thread gets to it: a thread that load holds
// back (or that reads a long program) must not let the host's time run out before the first
// frame. The camera runs its series from the start.
void UsbFrameEngine::HoldForStartLocked() {
    if (!mStartRequested) {
        mStartRequested = true;
        mStartMicroseconds = OrvelUtility::SdkClock::Microseconds();
    }
    mGovernor.HoldAt(mStartMicroseconds);
}

void UsbFrameEngine::OnFrontEndWrite(uint8_t reg, std::span<const uint8_t> written) {
    if (written.empty()) {
        return;
    }
    if ((reg == kRegisterAbort && written[0] == 1) ||
        (reg == kRegisterSequencerRun && written[0] == 0)) {
        Stop();
        return;
    }
    if (reg == UsbFramePlan::kRegisterMetadata && (written[0] & kMetadataCounterResetBit) != 0) {
        std::lock_guard lock(mMutex);
        mCounterResetPending = true;
    }
}

// What the host has not read yet is dropped with the series; Send queues nothing after it.
void UsbFrameEngine::Stop() {
    {
        std::lock_guard lock(mMutex);
        mStartRequested = false;
        if (mRunning) {
            mStopRequested = true;
        } else {
            mGovernor.Release();  // the start dropped owes nothing
        }
        ClearPipes();
    }
    mChanged.notify_all();
}

void UsbFrameEngine::OnUnplugged() {
    mUnreadTransfers.FollowHost();
}

std::array<uint8_t, 6> UsbFrameEngine::EventCounts() const {
    std::lock_guard lock(mMutex);
    return {
        0, static_cast<uint8_t>(mEndsOfExposure >> 8),   static_cast<uint8_t>(mEndsOfExposure),
        0, static_cast<uint8_t>(mStartsOfExposure >> 8), static_cast<uint8_t>(mStartsOfExposure)};
}

void UsbFrameEngine::AnnounceHeadFlagsChanged() {
    QueueStatus(kHeadFlagsChangedStatus);
}

void UsbFrameEngine::OnStopCommand() {
    Stop();
    QueueStatus(kStoppedStatus);
    mDevice.QueueIn(OrvelUsb::kEndOfExposureEndpoint, {kStoppedStatus});
}

bool UsbFrameEngine::IsRunning() const {
    std::lock_guard lock(mMutex);
    return mRunning;
}

uint32_t UsbFrameEngine::SeriesStarted() const {
    std::lock_guard lock(mMutex);
    return mSeriesStarted;
}

uint64_t UsbFrameEngine::FramesSent() const {
    std::lock_guard lock(mMutex);
    return mFramesSent;
}

uint64_t UsbFrameEngine::FrameCount() const {
    std::lock_guard lock(mMutex);
    return mFrameCount;
}

std::vector<UsbFrameRecord> UsbFrameEngine::Frames() const {
    std::lock_guard lock(mMutex);
    return mFrames;
}

std::optional<SequencerFrame> UsbFrameEngine::LoadedProgramFrame(
    const SensorPortReadout& ports) const {
    const SensorParameters& sensor = mHead.Sensor().Parameters();
    return mProgramFrame.Read(ports.PortWidth(sensor.width), ports.PortHeight(sensor.height));
}

// The registers are read without the engine's lock: the firmware calls the engine's doors while it
// holds its own locks. The pipes' lock may be taken under the engine's, never the other way.
void UsbFrameEngine::Run() {
    for (;;) {
        UsbFrameSettings settings;
        {
            std::unique_lock lock(mMutex);
            OrvelUtility::SdkClock::WaitFor(mChanged, lock, OrvelUtility::kInfiniteWait,
                                            [this] { return mStartRequested || mShutdown; });
            if (mShutdown) {
                return;
            }
            mStartRequested = false;
            mStopRequested = false;
            mRunning = true;
            ++mSeriesStarted;
            mFramesSent = 0;
            mPendingTriggers = 0;
            mFrames.clear();
            settings = mSettings;
        }
        ClearPipes();
        const SensorPortReadout ports = SensorPortReadout::Of(mHead.Controller());
        const std::optional<SequencerFrame> program = LoadedProgramFrame(ports);
        UsbFramePlan plan = UsbFramePlan::Make(mHead.Controller(), mHead.Description().productId,
                                               settings, program);
        if (program) {
            const SensorParameters& sensor = mHead.Sensor().Parameters();
            plan.ReadThrough(ports, sensor.width, sensor.height);
        }
        // A series the host stops exposes as many frames as the stop leaves time for: the next
        // series must not draw other noise for it.
        mHead.Sensor().StartSeries();
        RunSeries(plan);
        std::lock_guard lock(mMutex);
        mRunning = false;
        // The ended series' last hold goes; a start taken meanwhile holds the clock again.
        if (mStartRequested) {
            HoldForStartLocked();
        } else {
            mGovernor.Release();
        }
    }
}

void UsbFrameEngine::RunSeries(const UsbFramePlan& plan) {
    const FaultSwitches& faults = mHead.Faults();
    const uint64_t framesLost = faults.framesLost.load();
    const int32_t unplugAfter = faults.usbUnplugAfterFrames.load();
    // Frames keep to the camera's own schedule from the start: a late one does not delay the
    // rest.
    uint64_t origin = OrvelUtility::SdkClock::Microseconds();
    uint64_t due = 0;
    uint64_t exposed = 0;
    while (plan.totalFrames == 0 || exposed < plan.totalFrames) {
        const uint64_t group =
            plan.totalFrames == 0
                ? plan.framesPerTransfer
                : std::min<uint64_t>(plan.framesPerTransfer, plan.totalFrames - exposed);
        std::vector<uint8_t> transfer;
        transfer.reserve(group * plan.FrameBytes() + UsbFramePlan::kTransferGranule);
        bool unplugNow = false;
        for (uint64_t g = 0; g < group && !unplugNow; ++g) {
            if (plan.settings.externalTrigger) {
                // A triggered exposure starts when its trigger comes.
                mGovernor.Release();
                if (!WaitForTrigger()) {
                    return;
                }
                origin = OrvelUtility::SdkClock::Microseconds();
                due = 0;
            }
            {
                std::lock_guard lock(mMutex);
                ++mStartsOfExposure;
            }
            if (T564DelayGenerator* const delayGenerator = mHead.T564()) {
                delayGenerator->Trigger();
            }
            due += plan.frameMicroseconds;
            mGovernor.Owe(origin + due);
            if (!PaceUntil(origin + due)) {
                return;
            }
            uint64_t frameCount = 0;
            uint64_t tickCount = 0;
            {
                std::lock_guard lock(mMutex);
                if (mCounterResetPending) {
                    mFrameCount = 0;
                    mTickCount = 0;
                    mCounterResetPending = false;
                }
                frameCount = ++mFrameCount;
                mTickCount += plan.frameMicroseconds * kTicksPerMicrosecond;
                tickCount = mTickCount;
                ++mEndsOfExposure;
                if (mFrames.size() < kRecordedFrames) {
                    mFrames.push_back({frameCount, due, plan.area, plan.pixels});
                }
            }
            if (plan.endOfExposurePipe) {
                mDevice.QueueIn(OrvelUsb::kEndOfExposureEndpoint, {kExposureEndedStatus});
            }
            std::vector<uint32_t> pixels;
            try {
                pixels = Expose(plan, frameCount);
            } catch (const std::exception&) {
                return;  // the sensor cannot give this area: the camera stops
            }
            mHead.StampFrameCounter(pixels, frameCount);
            mHead.AddFrameSpike(pixels, frameCount);
            ++exposed;
            if (exposed <= framesLost) {
                continue;  // lost on the way: counted, never sent
            }
            AppendFrame(transfer, plan, pixels, frameCount, tickCount);
            uint64_t sent = 0;
            {
                std::lock_guard lock(mMutex);
                sent = ++mFramesSent;
            }
            unplugNow = unplugAfter >= 0 && sent >= static_cast<uint64_t>(unplugAfter);
        }
        if (!transfer.empty()) {
            const uint64_t granule = UsbFramePlan::kTransferGranule;
            transfer.resize((transfer.size() + granule - 1) / granule * granule, 0);
            const bool last = plan.totalFrames != 0 && exposed >= plan.totalFrames;
            if (!Send(std::move(transfer), last)) {
                return;
            }
            if (last) {
                RunSeriesEndHook();
            }
        }
        if (unplugNow) {
            mUnplug();
            return;
        }
    }
}

void UsbFrameEngine::SetSeriesEndHook(std::function<void()> hook) {
    std::lock_guard lock(mMutex);
    mSeriesEndHook = std::move(hook);
}

void UsbFrameEngine::RunSeriesEndHook() {
    std::function<void()> hook;
    {
        std::lock_guard lock(mMutex);
        hook = mSeriesEndHook;
    }
    if (hook) {
        hook();
    }
}

void UsbFrameEngine::FireTrigger() {
    {
        std::lock_guard lock(mMutex);
        ++mPendingTriggers;
    }
    mChanged.notify_all();
}

bool UsbFrameEngine::WaitForTrigger() {
    std::unique_lock lock(mMutex);
    OrvelUtility::SdkClock::WaitFor(mChanged, lock, OrvelUtility::kInfiniteWait,
                                    [this] { return mStopRequested || mPendingTriggers > 0; });
    if (mStopRequested) {
        return false;
    }
    --mPendingTriggers;
    return true;
}

bool UsbFrameEngine::PaceUntil(uint64_t sdkMicroseconds) {
    std::unique_lock lock(mMutex);
    return !OrvelUtility::SdkClock::WaitUntil(mChanged, lock, sdkMicroseconds,
                                              [this] { return mStopRequested; });
}

std::vector<uint32_t> UsbFrameEngine::Expose(const UsbFramePlan& plan, uint64_t frameCount) {
    if (plan.settings.testPattern) {
        std::vector<uint32_t> pixels(plan.pixels);
        for (uint32_t k = 0; k < plan.pixels; ++k) {
            pixels[k] = static_cast<uint32_t>(frameCount * kPixelStride + k);
        }
        return pixels;
    }
    ExposureRequest request;
    request.area = plan.area;
    request.exposureSeconds = plan.exposureSeconds;
    request.serialClockMegahertz = plan.serialClockMegahertz;
    std::vector<uint32_t> pixels;
    if (plan.portAreas.empty()) {
        pixels = mHead.Expose(request);
    } else {
        // The ports' parts are exposed together: one exposure each, of the same length.
        std::vector<std::vector<uint32_t>> parts;
        for (const FrameGeometry& area : plan.portAreas) {
            request.area = area;
            parts.push_back(mHead.Expose(request));
            parts.back().resize(plan.area.Pixels(), 0);
        }
        pixels = plan.ports.Assemble(parts, plan.area);
    }
    pixels.resize(plan.pixels, 0);
    return pixels;
}

// Pixels of the plan's width in its byte order (16-bit ones cut to their range, or, for the test
// pattern, wrapped), the padding pixel, then the metadata block.
void UsbFrameEngine::AppendFrame(std::vector<uint8_t>& transfer, const UsbFramePlan& plan,
                                 const std::vector<uint32_t>& pixels, uint64_t frameCount,
                                 uint64_t tickCount) {
    const bool wide = plan.bytesPerPixel == 4;
    // The frame's bytes are sized once and written in place: a frame holds up to millions of
    // pixels, and appending them a byte at a time made this the simulator's costliest loop.
    const size_t start = transfer.size();
    transfer.resize(start + (pixels.size() + (plan.PaddingPixel() ? 1 : 0)) * plan.bytesPerPixel,
                    0);
    uint8_t* out = transfer.data() + start;
    for (const uint32_t pixel : pixels) {
        uint32_t value = pixel;
        if (!wide) {
            value = plan.settings.testPattern ? (pixel & 0xFFFF) : std::min(pixel, 0xFFFFu);
        }
        out = WritePixel(out, value, plan.bytesPerPixel, plan.littleEndian);
    }
    if (!plan.metadata) {
        return;
    }
    UsbFrameMetadata metadata;
    metadata.tickCount = tickCount;
    metadata.frameCount = frameCount;
    metadata.fifoLevel = static_cast<uint32_t>(
        std::min<size_t>(mDevice.QueuedInBytes(OrvelUsb::kBulkInEndpoint), UINT32_MAX));
    metadata.irig = UsbIrigRecordOf(frameCount);
    const std::vector<uint8_t> block = BuildUsbMetadataBlock(plan.metadataBlockBytes, metadata);
    transfer.insert(transfer.end(), block.begin(), block.end());
}

// While the USB times out, or the host has left too much unread, the camera holds the transfer.
// The series ends with its last transfer: a start the host sends once it has read it begins the
// next series, however late this thread gets back to its loop.
bool UsbFrameEngine::Send(std::vector<uint8_t> transfer, bool last) {
    while (mHead.Faults().usbTimeout.load() ||
           mDevice.QueuedInBytes(OrvelUsb::kBulkInEndpoint) > kFifoBytes) {
        mGovernor.Release();  // the host's turn: the transfers it has not read hold its clock
        if (!PaceUntil(OrvelUtility::SdkClock::Microseconds() + kBackPressurePauseMicroseconds)) {
            return false;
        }
    }
    std::lock_guard lock(mMutex);
    if (mStopRequested) {
        return false;
    }
    mUnreadTransfers.Queue(std::move(transfer));
    QueueStatus(kFramesReadyStatus);
    if (last) {
        mRunning = false;
    }
    return true;
}

void UsbFrameEngine::QueueStatus(uint8_t status) {
    mDevice.QueueIn(OrvelUsb::kStatusEndpoint, {status});
    mDevice.QueueIn(OrvelUsb::kStatusEndpoint, {status});
}

void UsbFrameEngine::ClearPipes() {
    mDevice.ClearIn(OrvelUsb::kStatusEndpoint);
    mDevice.ClearIn(OrvelUsb::kBulkInEndpoint);
    mDevice.ClearIn(OrvelUsb::kEndOfExposureEndpoint);
}

}  // namespace OrvelSim
