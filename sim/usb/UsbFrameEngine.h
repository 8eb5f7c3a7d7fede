// The acquisition engine of a simulated USB camera: a thread that, once the host starts an
// acquisition (DECODE_CMD 0xB3), exposes frames at the planned pace of the SDK clock and sends
// them as the camera does: N frames a transfer on the data pipe, filled up to 512 bytes (the last
// transfer only as long as the frames left), each transfer announced by status byte 1 on the
// status pipe, the end of each exposure on the end-of-exposure pipe of the heads that have one.
// It stops on the abort (DECODE_CMD 0xA3, or front-end register 0x7C on FX3 firmware) and when
// the host stops the head's sequencer (front-end register 0x23 written 0), and it obeys
// the fault switches: USB time-outs hold the data back, lost frames never leave the camera, and
// the cable can come out after a number of frames. Each exposure triggers the head's delay
// generator, where it has one.
#pragma once

#include <array>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <thread>
#include <vector>

#include "sim/head/FrameClockGovernor.h"
#include "sim/head/SequencerFrameCache.h"
#include "sim/head/SequencerRecorder.h"
#include "sim/head/SimulatedHead.h"
#include "sim/usb/SimulatedUsbDevice.h"
#include "sim/usb/UnreadTransferClockHold.h"
#include "sim/usb/UsbFramePlan.h"
#include "sim/usb/UsbMetadataBlock.h"

namespace OrvelSim {

// The IRIG record the camera stamps the frame with frame count `frameCount`.
std::array<uint8_t, 16> UsbIrigRecordOf(uint64_t frameCount);

// One frame the engine exposed: its frame count, the end of its cycle on the camera's schedule
// (SDK microseconds from the series' start), the area it was read with and its pixels.
struct UsbFrameRecord {
    uint64_t counter = 0;
    uint64_t microseconds = 0;
    FrameGeometry area;
    uint32_t pixels = 0;
};

class UsbFrameEngine {
public:
    // Frames recorded per series; later frames are sent but not recorded.
    static constexpr size_t kRecordedFrames = 4096;
    // Status bytes of the status pipe.
    static constexpr uint8_t kFramesReadyStatus = 1;
    static constexpr uint8_t kHeadFlagsChangedStatus = 8;
    static constexpr uint8_t kStoppedStatus = 0;
    // The end-of-exposure byte.
    static constexpr uint8_t kExposureEndedStatus = 1;
    // Front-end registers the engine watches.
    static constexpr uint8_t kRegisterAbort = 0x7C;
    static constexpr uint8_t kRegisterSequencerRun = 0x23;
    static constexpr uint8_t kMetadataCounterResetBit = 0x80;
    // The camera holds at most this many bytes the host has not read; beyond it, it waits.
    static constexpr size_t kFifoBytes = size_t{32} << 20;
    // Camera ticks per microsecond (25 ns ticks); the metadata's tick count.
    static constexpr uint64_t kTicksPerMicrosecond = 40;

    // `head` and `device` outlive the engine; `unplug` pulls the camera's cable; `sequencer`
    // records the head's readout program (none: frames of the settings' area).
    UsbFrameEngine(SimulatedHead& head, SimulatedUsbDevice& device, std::function<void()> unplug,
                   std::shared_ptr<const SequencerRecorder> sequencer = nullptr);
    // Stops a running series and the thread.
    ~UsbFrameEngine();
    UsbFrameEngine(const UsbFrameEngine&) = delete;
    UsbFrameEngine& operator=(const UsbFrameEngine&) = delete;

    void SetSettings(const UsbFrameSettings& settings);
    UsbFrameSettings Settings() const;

    // The camera firmware's doors; any thread, never blocking on the series.
    void OnDecodeCommand(uint16_t command);
    void OnFrontEndWrite(uint8_t reg, std::span<const uint8_t> written);
    // The 6-byte answer of the event-count request: end-of-exposure count in bytes 1-2 and
    // start-of-exposure count in bytes 4-5, each big-endian (16 bits, wrapping).
    std::array<uint8_t, 6> EventCounts() const;
    // Tells the host that the head flags changed (status byte 8).
    void AnnounceHeadFlagsChanged();
    // The stop command: the series ends, and status byte 0 answers reads waiting on the status
    // and end-of-exposure pipes.
    void OnStopCommand();
    // Ends a running series (the camera lost power or restarts).
    void Stop();
    // Ends a running series and the thread, joined: the unplug callback the thread may be in has
    // returned when this does. The owner calls it as it goes, before it takes down what that
    // callback uses.
    void Shutdown();
    // The device left the bus: what it had queued for the host no longer holds the clock.
    void OnUnplugged();
    // An external trigger: with UsbFrameSettings::externalTrigger, one exposure of the running
    // series may start. Triggers left from an earlier series do not count.
    void FireTrigger();

    // Runs `hook` on the engine's thread right after the last transfer of each series has left,
    // before the thread is back waiting for a start: tests hold the thread there, where a start
    // the host sends once it has read that transfer must not be lost.
    void SetSeriesEndHook(std::function<void()> hook);

    bool IsRunning() const;
    // Series started, and frames sent in the last one (lost frames not counted).
    uint32_t SeriesStarted() const;
    uint64_t FramesSent() const;
    // The metadata frame count of the last frame exposed.
    uint64_t FrameCount() const;
    // The frames of the last series, lost ones included.
    std::vector<UsbFrameRecord> Frames() const;

private:
    void Run();
    // Takes a start (under mMutex): the clock stays at the start until its series begins.
    void HoldForStartLocked();
    void RunSeries(const UsbFramePlan& plan);
    // The first frame of the loaded program, which each of the outputs `ports` selects runs over
    // its part of the sensor.
    std::optional<SequencerFrame> LoadedProgramFrame(const SensorPortReadout& ports) const;
    // False when the series was stopped before the SDK clock reached `sdkMicroseconds`.
    bool PaceUntil(uint64_t sdkMicroseconds);
    // False when the series was stopped before a trigger came.
    bool WaitForTrigger();
    std::vector<uint32_t> Expose(const UsbFramePlan& plan, uint64_t frameCount);
    void AppendFrame(std::vector<uint8_t>& transfer, const UsbFramePlan& plan,
                     const std::vector<uint32_t>& pixels, uint64_t frameCount, uint64_t tickCount);
    // False when the series was stopped while the camera waited; the `last` transfer ends it.
    // While the host leaves no room, the camera owes it nothing: the governor is released. Until
    // the host reads the transfer, it holds the SDK clock.
    bool Send(std::vector<uint8_t> transfer, bool last);
    void RunSeriesEndHook();
    void QueueStatus(uint8_t status);
    void ClearPipes();

    SimulatedHead& mHead;
    SimulatedUsbDevice& mDevice;
    const std::function<void()> mUnplug;
    mutable SequencerFrameCache mProgramFrame;
    UnreadTransferClockHold mUnreadTransfers;
    // Owned by the series under way; from a start the camera took until its series begins, it
    // holds the clock at the start (set under mMutex while no series runs).
    FrameClockGovernor mGovernor;
    mutable std::mutex mMutex;
    std::condition_variable mChanged;
    UsbFrameSettings mSettings;
    bool mStartRequested = false;
    uint64_t mStartMicroseconds = 0;  // SDK time of the start taken
    bool mStopRequested = false;
    bool mShutdown = false;
    bool mRunning = false;
    bool mCounterResetPending = false;
    std::function<void()> mSeriesEndHook;
    uint32_t mPendingTriggers = 0;
    uint32_t mSeriesStarted = 0;
    uint64_t mFramesSent = 0;
    uint64_t mFrameCount = 0;
    std::vector<UsbFrameRecord> mFrames;
    // The camera's clock at the end of the last exposure: it counts from the counter reset at the
    // camera's own pace, one frame period a frame, whatever the host's scheduling does.
    uint64_t mTickCount = 0;
    uint16_t mStartsOfExposure = 0;
    uint16_t mEndsOfExposure = 0;
    std::thread mThread;
};

}  // namespace OrvelSim
