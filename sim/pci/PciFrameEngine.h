// The simulated card's acquisition engine: a thread that reads the head's loaded program, exposes
// frames on the head's sensor at the planned pace of the SDK clock, writes them by "DMA" into the
// host's registered buffer (a ring of image slots; an image's frames are added into its slot),
// keeps the frame status record and raises the driver events (4 end of exposure, 1 frames
// transferred, 2 last frames).
#pragma once

#include <array>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <stop_token>
#include <vector>

#include "sim/head/FrameClockGovernor.h"
#include "sim/head/SimulatedHead.h"
#include "sim/pci/PciFramePlan.h"
#include "sim/system/SimulatorThread.h"
#include "util/KeptThread.h"

namespace OrvelSim {

// The host memory the card writes frames into.
struct PciDmaTarget {
    uint8_t* address = nullptr;
    uint32_t elements = 0;
    uint32_t bytesPerElement = 4;  // or 2
};

// A frame the card wrote: its count from 1, the SDK time its readout ended (microseconds after
// the start, as the head's own clock schedules it) and the area and binning it was read with.
struct PciFrameRecord {
    uint64_t counter = 0;
    double microseconds = 0.0;
    FrameGeometry area;
    uint32_t pixels = 0;
};

class PciFrameEngine {
public:
    // Frames recorded per series; later frames are written but not recorded.
    static constexpr size_t kRecordedFrames = 4096;

    // The card around the engine: raises driver event `event` (0 to 9), and takes the status
    // code of a series the engine had to give up.
    class Host {
    public:
        virtual void RaiseEvent(uint32_t event) = 0;
        virtual void ReportFailure(uint32_t statusCode) = 0;

    protected:
        ~Host() = default;
    };

    static constexpr uint32_t kStarted = 20002;
    static constexpr uint32_t kNoTarget = 20018;        // no buffer, or not one image slot fits
    static constexpr uint32_t kExposureFailed = 20019;  // the sensor could not give the frame

    PciFrameEngine(SimulatedHead& head, Host& host);
    // Stops the thread.
    ~PciFrameEngine();
    PciFrameEngine(const PciFrameEngine&) = delete;
    PciFrameEngine& operator=(const PciFrameEngine&) = delete;

    // Replaces the DMA target (none: withdrawn). Returns once no frame is being written into the
    // old one.
    void SetTarget(std::optional<PciDmaTarget> target);
    std::optional<PciDmaTarget> Target() const;

    // Reads the first frame of the program loaded in the head's sequencer; a stop asked through
    // the token may end it early.
    using ProgramReader = std::function<std::optional<SequencerFrame>(std::stop_token)>;

    // Starts the series of `plan` (a running one is stopped first); kNoTarget, with nothing
    // started, when there is no target or it does not hold one image slot. Where the sequencer
    // times the frames, `readProgram` is run on the engine's thread and its frame times the
    // series (PciFramePlan::TimedBy): reading a program walks its patterns, which may take long,
    // and a camera answers a start at once whatever program it runs.
    uint32_t Start(const PciFramePlan& plan, ProgramReader readProgram = {});
    // Ends the series promptly and returns once the thread has left (on the series' own thread:
    // at once, and the series ends when the call returns to it). Start and Stop may be called
    // from any threads; one at a time, each waits for the series it ends.
    void Stop();
    // No host will handle the series' last frames (none listens for their event): the SDK clock,
    // held since the last frame, runs on. A host that handles them ends the series with a stop.
    void LastFramesUnheard();
    bool IsRunning() const;

    // How often, in this process, a series' last frames went to a host that neither stopped the
    // series nor went away within the grace (two seconds of real time): each time the SDK clock
    // of the whole process stood still for that long. The tests fail where it happened.
    static uint64_t HostGraceExpiries();

    // The frame status record: unused, image number (the images completed, so the first image is
    // number 1 once its last frame is in), frames into the next image, frame counter, head status
    // (pixels of the last frame at the converter's maximum).
    std::array<uint32_t, 5> FrameStatus() const;
    // The half of the driver's buffer the next frame goes to.
    uint32_t CurrentBufferHalf() const;
    // Frames written since the last start.
    uint64_t FramesWritten() const;
    // The frames written since the last start, in order.
    std::vector<PciFrameRecord> Frames() const;

private:
    void RequestStop();
    void Run(const PciFramePlan& plan, const ProgramReader& readProgram, std::stop_token stop);
    // True when the series ended with its last frame handed to the host.
    bool RunSeries(const PciFramePlan& plan);
    // Keeps the clock held until the host stops the series (its handler of the last frames does),
    // or no host listens for them, or the grace has passed (counted).
    void AwaitHostsStop();
    // Waits until `due` microseconds of SDK time after `origin`; false when the series was
    // stopped during the wait.
    bool Pace(uint64_t origin, double due);
    // One frame's pixels, marked as the head marks them, and its count of pixels at the
    // converter's maximum.
    std::vector<uint32_t> ExposeFrame(const PciFramePlan& plan, uint64_t counter,
                                      uint32_t& saturated);
    // The frames of the image that begins with `firstFrame` summed, when they can be drawn at
    // once; nullopt when each frame needs pixels of its own.
    std::optional<SensorModel::SummedExposure> ExposeImage(const PciFramePlan& plan,
                                                           uint64_t firstFrame);
    // Writes `pixels` (a frame, or with `wholeImage` its image's sum; none: nothing to write) and
    // raises the frame's event (the last-frames event for the series' `last`); false when the
    // series was stopped or the target withdrawn.
    bool Deliver(const PciFramePlan& plan, uint64_t frameCounter, bool last,
                 const std::vector<uint32_t>* pixels, bool wholeImage, uint32_t saturated,
                 double due);
    enum class SlotWrite { kReplace, kAdd, kImage };
    void WriteFrameLocked(const PciFramePlan& plan, uint64_t slot,
                          const std::vector<uint32_t>& frame, SlotWrite write);
    uint64_t SlotBytesLocked(const PciFramePlan& plan) const;
    uint64_t SlotsLocked(const PciFramePlan& plan) const;

    SimulatedHead& mHead;
    Host& mHost;
    mutable std::mutex mMutex;
    std::condition_variable mStopChanged;  // also: no host listens for the last frames
    bool mStopRequested = false;
    std::stop_source mProgramStop;  // ends a program reading when the series is stopped
    bool mLastFramesUnheard = false;
    FrameClockGovernor mGovernor;
    bool mRunning = false;
    std::optional<PciDmaTarget> mTarget;
    std::array<uint32_t, 5> mStatus{};
    uint64_t mFramesWritten = 0;
    std::vector<PciFrameRecord> mFrames;
    // The series run on one thread and each image is drawn on another, both kept from one series
    // to the next; the running series' outcome goes first, waited for. Its outcome is held by
    // one Start or Stop at a time (mSeriesMutex): a thread that starts the next series must not
    // replace it while another waits on it.
    OrvelUtility::KeptThread mDrawThread{StartSimulatorThread};
    OrvelUtility::KeptThread mSeriesThread{StartSimulatorThread};
    std::mutex mSeriesMutex;
    OrvelUtility::KeptThread::Outcome mSeries;
};

}  // namespace OrvelSim
