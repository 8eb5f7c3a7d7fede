// The simulated card's frame DMA.
#include "sim/pci/PciFrameEngine.h"

#include <algorithm>
#include <cstring>
#include <exception>
#include <system_error>

#include "util/Clock.h"

namespace OrvelSim {
namespace {

constexpr uint32_t kEventEndOfExposure = 4;
constexpr uint32_t kEventFramesTransferred = 1;
constexpr uint32_t kEventLastFrames = 2;
constexpr uint32_t kLargest16BitPixel = 0xFFFF;

}  // namespace

PciFrameEngine::PciFrameEngine(SimulatedHead& head, Host& host) : mHead(head), mHost(host) {}

PciFrameEngine::~PciFrameEngine() {
    Stop();
}

void PciFrameEngine::SetTarget(std::optional<PciDmaTarget> target) {
    std::lock_guard lock(mMutex);
    mTarget = target;
}

std::optional<PciDmaTarget> PciFrameEngine::Target() const {
    std::lock_guard lock(mMutex);
    return mTarget;
}

uint32_t PciFrameEngine::Start(const PciFramePlan& plan) {
    Stop();
    std::lock_guard lock(mMutex);
    if (!mTarget || SlotsLocked(plan) == 0) {
        return kNoTarget;
    }
    mStatus = {};
    mFramesWritten = 0;
    mStopRequested = false;
    mRunning = true;
    try {
        mThread = std::thread([this, plan] { Run(plan); });
    } catch (const std::system_error&) {
        mRunning = false;
        return kExposureFailed;
    }
    return kStarted;
}

void PciFrameEngine::Stop() {
    {
        std::lock_guard lock(mMutex);
        mStopRequested = true;
    }
    mStopChanged.notify_all();
    if (mThread.joinable() && mThread.get_id() != std::this_thread::get_id()) {
        mThread.join();
    }
}

bool PciFrameEngine::IsRunning() const {
    std::lock_guard lock(mMutex);
    return mRunning;
}

std::array<uint32_t, 5> PciFrameEngine::FrameStatus() const {
    std::lock_guard lock(mMutex);
    return mStatus;
}

uint32_t PciFrameEngine::CurrentBufferHalf() const {
    std::lock_guard lock(mMutex);
    return static_cast<uint32_t>(mStatus[3] & 1);
}

uint64_t PciFrameEngine::FramesWritten() const {
    std::lock_guard lock(mMutex);
    return mFramesWritten;
}

// Frame slots of the ring: as many frames as the target holds, or the images the host asked
// for when fewer.
uint64_t PciFrameEngine::SlotsLocked(const PciFramePlan& plan) const {
    if (!mTarget || plan.framePixels == 0) {
        return 0;
    }
    const uint64_t slots = mTarget->elements / plan.framePixels;
    if (plan.ringImages == 0) {
        return slots;
    }
    return std::min<uint64_t>(slots, uint64_t{plan.ringImages} * plan.framesPerImage);
}

bool PciFrameEngine::Pace(uint64_t microseconds) {
    const auto milliseconds = static_cast<uint32_t>(
        std::min<uint64_t>((microseconds + 999) / 1000, OrvelUtility::kInfiniteWait - 1));
    std::unique_lock lock(mMutex);
    return !OrvelUtility::SdkClock::WaitFor(mStopChanged, lock, milliseconds,
                                            [this] { return mStopRequested; });
}

void PciFrameEngine::Run(const PciFramePlan& plan) {
    RunSeries(plan);
    std::lock_guard lock(mMutex);
    mRunning = false;
}

void PciFrameEngine::RunSeries(const PciFramePlan& plan) {
    const uint32_t framesLost = mHead.Faults().framesLost.load();
    for (uint64_t counter = 1; plan.totalFrames == 0 || counter <= plan.totalFrames; ++counter) {
        if (!Pace(plan.frameMicroseconds)) {
            return;
        }
        mHost.RaiseEvent(kEventEndOfExposure);
        std::vector<uint32_t> frame;
        try {
            frame = mHead.Expose(plan.exposure);
        } catch (const std::exception&) {
            mHost.ReportFailure(kExposureFailed);
            return;
        }
        frame.resize(plan.framePixels, 0);
        const uint32_t maximum = mHead.Sensor().AdcMaximum();
        const auto saturated = static_cast<uint32_t>(std::count_if(
            frame.begin(), frame.end(), [maximum](uint32_t p) { return p >= maximum; }));
        if (counter <= framesLost) {
            std::lock_guard lock(mMutex);
            mStatus[3] = static_cast<uint32_t>(counter);
            continue;  // lost on the way: counted, never written, not announced
        }
        if (!Deliver(plan, counter, frame, saturated)) {
            return;
        }
    }
}

bool PciFrameEngine::Deliver(const PciFramePlan& plan, uint64_t counter,
                             const std::vector<uint32_t>& frame, uint32_t saturated) {
    const bool last = plan.totalFrames != 0 && counter == plan.totalFrames;
    {
        std::lock_guard lock(mMutex);
        if (mStopRequested) {
            return false;
        }
        const uint64_t slots = SlotsLocked(plan);
        if (slots == 0) {
            return false;  // the target was withdrawn
        }
        WriteFrameLocked(plan, (counter - 1) % slots, frame);
        const uint64_t perImage = plan.framesPerImage;
        mStatus[1] = static_cast<uint32_t>(counter / perImage);  // images completed
        mStatus[2] = static_cast<uint32_t>(counter % perImage);
        mStatus[3] = static_cast<uint32_t>(counter);
        mStatus[4] = saturated;
        ++mFramesWritten;
    }
    mHost.RaiseEvent(last ? kEventLastFrames : kEventFramesTransferred);
    return !last;
}

void PciFrameEngine::WriteFrameLocked(const PciFramePlan& plan, uint64_t slot,
                                      const std::vector<uint32_t>& frame) {
    const PciDmaTarget& target = *mTarget;
    uint8_t* const start =
        target.address + slot * plan.framePixels * uint64_t{target.bytesPerElement};
    if (target.bytesPerElement == 4) {
        std::memcpy(start, frame.data(), frame.size() * sizeof(uint32_t));
        return;
    }
    for (size_t i = 0; i < frame.size(); ++i) {
        const auto pixel = static_cast<uint16_t>(std::min(frame[i], kLargest16BitPixel));
        std::memcpy(start + 2 * i, &pixel, sizeof pixel);
    }
}

}  // namespace OrvelSim
