// The simulated card's frame DMA.
#include "sim/pci/PciFrameEngine.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <exception>

#include "util/Clock.h"

namespace OrvelSim {
namespace {

constexpr uint32_t kEventEndOfExposure = 4;
constexpr uint32_t kEventFramesTransferred = 1;
constexpr uint32_t kEventLastFrames = 2;
constexpr uint32_t kLargest16BitPixel = 0xFFFF;
// How long, in real time, the clock waits for a host that does not stop a series whose last frames
// it was sent: one that has no handler running, or has gone.
constexpr std::chrono::seconds kHostGrace{2};
// How often kHostGrace ran out, in any engine of the process.
std::atomic<uint64_t> gHostGraceExpiries{0};

template <typename Pixel, typename Convert>
void AddOrWrite(uint8_t* slot, const std::vector<uint32_t>& frame, bool add, Convert convert) {
    for (size_t i = 0; i < frame.size(); ++i) {
        Pixel value = convert(frame[i]);
        uint8_t* const place = slot + sizeof(Pixel) * i;
        if (add) {
            Pixel held = 0;
            std::memcpy(&held, place, sizeof held);
            value = static_cast<Pixel>(held + value);
        }
        std::memcpy(place, &value, sizeof value);
    }
}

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

uint32_t PciFrameEngine::Start(const PciFramePlan& plan, ProgramReader readProgram) {
    std::lock_guard seriesTurn(mSeriesMutex);
    RequestStop();
    mSeries.Wait();
    std::lock_guard lock(mMutex);
    if (!mTarget || SlotsLocked(plan) == 0) {
        return kNoTarget;
    }
    mStatus = {};
    mFramesWritten = 0;
    mFrames.clear();
    mStopRequested = false;
    mProgramStop = std::stop_source();
    mLastFramesUnheard = false;
    mRunning = true;
    // Owed from the start, not from when the thread first runs: a thread slow to start must not
    // let the host's time run out before the first frame. While the thread reads the program, the
    // clock stays at the start: the camera runs its program from there.
    const uint64_t now = OrvelUtility::SdkClock::Microseconds();
    if (plan.timedByProgram && readProgram) {
        mGovernor.HoldAt(now);
    } else {
        mGovernor.Owe(now + static_cast<uint64_t>(std::max(plan.frameMicroseconds, 0.0)));
    }
    OrvelUtility::KeptThread::Outcome series =
        mSeriesThread.Run([this, plan, read = std::move(readProgram),
                           stop = mProgramStop.get_token()] { Run(plan, read, stop); });
    if (series.Deferred()) {
        mRunning = false;
        mGovernor.Release();
        return kExposureFailed;
    }
    mSeries = std::move(series);
    return kStarted;
}

// The stop is asked for in the caller's turn: asked before a start that runs meanwhile, it would
// end the series that start replaces and leave the new one running, waited for without end.
void PciFrameEngine::Stop() {
    if (mSeriesThread.OnThread()) {
        RequestStop();
        return;  // the series ends once the caller returns to it
    }
    std::lock_guard seriesTurn(mSeriesMutex);
    RequestStop();
    mSeries.Wait();
}

void PciFrameEngine::RequestStop() {
    {
        std::lock_guard lock(mMutex);
        mStopRequested = true;
        mProgramStop.request_stop();
    }
    mStopChanged.notify_all();
}

void PciFrameEngine::LastFramesUnheard() {
    {
        std::lock_guard lock(mMutex);
        mLastFramesUnheard = true;
    }
    mStopChanged.notify_all();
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

std::vector<PciFrameRecord> PciFrameEngine::Frames() const {
    std::lock_guard lock(mMutex);
    return mFrames;
}

// Bytes from one image slot to the next: the frame's pixels rounded up to whole 32-bit words, as
// the host's circular buffer lays out its ring.
uint64_t PciFrameEngine::SlotBytesLocked(const PciFramePlan& plan) const {
    return (uint64_t{plan.framePixels} * mTarget->bytesPerElement + 3) / 4 * 4;
}

// Image slots of the ring: as many as the target holds, or the ring's images when fewer.
uint64_t PciFrameEngine::SlotsLocked(const PciFramePlan& plan) const {
    if (!mTarget || plan.framePixels == 0) {
        return 0;
    }
    const uint64_t slots =
        uint64_t{mTarget->elements} * mTarget->bytesPerElement / SlotBytesLocked(plan);
    if (plan.ringImages == 0) {
        return slots;
    }
    return std::min<uint64_t>(slots, plan.ringImages);
}

bool PciFrameEngine::Pace(uint64_t origin, double due) {
    const auto target = origin + static_cast<uint64_t>(std::max(due, 0.0));
    std::unique_lock lock(mMutex);
    return !OrvelUtility::SdkClock::WaitUntil(mStopChanged, lock, target,
                                              [this] { return mStopRequested; });
}

void PciFrameEngine::Run(const PciFramePlan& plan, const ProgramReader& readProgram,
                         std::stop_token stop) {
    const bool timed = plan.timedByProgram && readProgram;
    const bool lastFramesSent = RunSeries(timed ? plan.TimedBy(readProgram(stop)) : plan);
    {
        std::lock_guard lock(mMutex);
        mRunning = false;
    }
    if (lastFramesSent) {
        AwaitHostsStop();
    }
    mGovernor.Release();
}

// The series is over for the camera, but not for the host until its handler has taken the last
// frames and marked the acquisition ended, which it closes with a stop: a handler kept from
// running meanwhile (a loaded machine), before or after it read the frame status, would otherwise
// leave its host asking, on a clock nothing held, for an acquisition that has not ended yet.
void PciFrameEngine::AwaitHostsStop() {
    std::unique_lock lock(mMutex);
    if (!mStopChanged.wait_for(lock, kHostGrace,
                               [this] { return mStopRequested || mLastFramesUnheard; })) {
        gHostGraceExpiries.fetch_add(1, std::memory_order_relaxed);
    }
}

uint64_t PciFrameEngine::HostGraceExpiries() {
    return gHostGraceExpiries.load(std::memory_order_relaxed);
}

bool PciFrameEngine::RunSeries(const PciFramePlan& plan) {
    const uint32_t framesLost = mHead.Faults().framesLost.load();
    const uint64_t origin = OrvelUtility::SdkClock::Microseconds();
    double due = 0.0;
    // The frames of the current image summed, when drawn at its first frame.
    std::optional<SensorModel::SummedExposure> image;
    for (uint64_t counter = 1; plan.totalFrames == 0 || counter <= plan.totalFrames; ++counter) {
        const bool imageBegins = (counter - 1) % plan.framesPerImage == 0;
        if (counter > 1) {
            due += imageBegins ? plan.kineticIdleMicroseconds : plan.accumulateIdleMicroseconds;
        }
        due += plan.frameMicroseconds;
        mGovernor.Owe(origin + static_cast<uint64_t>(std::max(due, 0.0)));
        std::vector<uint32_t> frame;
        uint32_t saturated = 0;
        // The pixels are drawn while the exposure runs on the clock, under the conditions at its
        // start; a thread that cannot be started leaves the draw to Get().
        OrvelUtility::KeptThread::Outcome drawn;
        if (imageBegins || !image) {
            drawn = mDrawThread.Run([&] {
                if (imageBegins) {
                    image = framesLost == 0 ? ExposeImage(plan, counter) : std::nullopt;
                }
                if (!image) {
                    frame = ExposeFrame(plan, counter, saturated);
                }
            });
        }
        if (!Pace(origin, due)) {
            return false;
        }
        mHost.RaiseEvent(kEventEndOfExposure);
        try {
            if (drawn.Valid()) {
                drawn.Get();
            }
        } catch (const std::exception&) {
            mHost.ReportFailure(kExposureFailed);
            return false;
        }
        if (counter <= framesLost) {
            std::lock_guard lock(mMutex);
            mStatus[3] = static_cast<uint32_t>(counter);
            continue;  // lost on the way: counted, never written, not announced
        }
        const bool last = plan.totalFrames != 0 && counter == plan.totalFrames;
        const uint64_t intoImage = (counter - 1) % plan.framesPerImage;
        if (image) {
            saturated = image->saturated[intoImage];
        }
        const bool imageEnds = intoImage + 1 == plan.framesPerImage;
        const std::vector<uint32_t>* const pixels =
            image ? (imageEnds ? &image->pixels : nullptr) : &frame;
        if (!Deliver(plan, counter, last, pixels, image.has_value(), saturated, due)) {
            return false;
        }
        if (last) {
            return true;
        }
    }
    return false;
}

std::vector<uint32_t> PciFrameEngine::ExposeFrame(const PciFramePlan& plan, uint64_t counter,
                                                  uint32_t& saturated) {
    // A frame of one area is drawn straight into place; one of several, area after area.
    std::vector<uint32_t> frame;
    if (plan.regions.empty()) {
        frame = mHead.Expose(plan.exposure);
    } else {
        ExposureRequest request = plan.exposure;
        for (const FrameGeometry& region : plan.regions) {
            request.area = region;
            const std::vector<uint32_t> pixels = mHead.Expose(request);
            frame.insert(frame.end(), pixels.begin(), pixels.end());
        }
    }
    frame.resize(plan.framePixels, 0);
    mHead.StampFrameCounter(frame, counter);
    mHead.AddFrameSpike(frame, counter);
    const uint32_t maximum = mHead.Sensor().AdcMaximum();
    saturated = static_cast<uint32_t>(
        std::count_if(frame.begin(), frame.end(), [maximum](uint32_t p) { return p >= maximum; }));
    return frame;
}

// An image of several frames of one area whose frames the series holds entirely, none of them
// marked, is drawn as the sum of its frames, with each frame's count of pixels at the
// converter's maximum.
std::optional<SensorModel::SummedExposure> PciFrameEngine::ExposeImage(const PciFramePlan& plan,
                                                                       uint64_t firstFrame) {
    const uint64_t frames = plan.framesPerImage;
    const bool whole = plan.totalFrames == 0 || firstFrame - 1 + frames <= plan.totalFrames;
    if (frames < 2 || !whole || mHead.MarksFrames() || !plan.regions.empty()) {
        return std::nullopt;
    }
    ExposureRequest request = plan.exposure;
    request.accumulations = plan.framesPerImage;
    request.sumAccumulations = true;
    SensorModel::SummedExposure image = mHead.ExposeSum(request);
    image.pixels.resize(plan.framePixels, 0);
    return image;
}

bool PciFrameEngine::Deliver(const PciFramePlan& plan, uint64_t counter, bool last,
                             const std::vector<uint32_t>* pixels, bool wholeImage,
                             uint32_t saturated, double due) {
    {
        std::lock_guard lock(mMutex);
        if (mStopRequested) {
            return false;
        }
        const uint64_t slots = SlotsLocked(plan);
        if (slots == 0) {
            return false;  // the target was withdrawn
        }
        const uint64_t image = (counter - 1) / plan.framesPerImage;
        const bool firstFrame = (counter - 1) % plan.framesPerImage == 0;
        if (pixels != nullptr) {
            const SlotWrite write = wholeImage   ? SlotWrite::kImage
                                    : firstFrame ? SlotWrite::kReplace
                                                 : SlotWrite::kAdd;
            WriteFrameLocked(plan, image % slots, *pixels, write);
        }
        const uint64_t perImage = plan.framesPerImage;
        mStatus[1] = static_cast<uint32_t>(counter / perImage);  // images completed
        mStatus[2] = static_cast<uint32_t>(counter % perImage);
        mStatus[3] = static_cast<uint32_t>(counter);
        mStatus[4] = saturated;
        ++mFramesWritten;
        if (mFrames.size() < kRecordedFrames) {
            mFrames.push_back({counter, due, plan.exposure.area, plan.framePixels});
        }
    }
    mHost.RaiseEvent(last ? kEventLastFrames : kEventFramesTransferred);
    return true;
}

// The first frame of an image replaces the slot's pixels; later ones add to them (wrapping at
// the pixel width, as the card's adder does). A whole image's sum of frames, each within the
// pixel width, lands as the adder would have left it.
void PciFrameEngine::WriteFrameLocked(const PciFramePlan& plan, uint64_t slot,
                                      const std::vector<uint32_t>& frame, SlotWrite write) {
    const PciDmaTarget& target = *mTarget;
    uint8_t* const start = target.address + slot * SlotBytesLocked(plan);
    const bool add = write == SlotWrite::kAdd;
    if (target.bytesPerElement == 4) {
        AddOrWrite<uint32_t>(start, frame, add, [](uint32_t p) { return p; });
        return;
    }
    if (write == SlotWrite::kImage) {
        AddOrWrite<uint16_t>(start, frame, add,
                             [](uint32_t p) { return static_cast<uint16_t>(p); });
        return;
    }
    AddOrWrite<uint16_t>(start, frame, add, [](uint32_t p) {
        return static_cast<uint16_t>(std::min(p, kLargest16BitPixel));
    });
}

}  // namespace OrvelSim
