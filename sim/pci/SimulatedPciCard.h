// One simulated PCI controller card behind the kernel driver: every I/O control request of the
// driver, answered at once, over the card's registers, the head's command mailbox and the frame
// engine, with the state a driver keeps per card (items, memory words, buffer mapping, DMA target,
// acquisition words, registered events, posted status) and the faults tests inject.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <vector>

#include "sim/head/SequencerFrameCache.h"
#include "sim/head/SequencerRecorder.h"
#include "sim/head/SimulatedHead.h"
#include "sim/pci/DriverEventTable.h"
#include "sim/pci/PciCardRegisters.h"
#include "sim/pci/PciFrameEngine.h"
#include "sim/pci/PciFramePlan.h"
#include "sim/pci/PciRequestFaults.h"

namespace OrvelSim {

struct PciCardSettings {
    uint32_t cardType = 0;  // 0 classic, 1 high speed, 2 "KCB-33"
    // Minor number 60 in the high half, build 1052 in the low half: every driver feature.
    uint32_t driverVersion = (60u << 16) | 1052u;
    std::array<uint32_t, 3> identification{0x0001, 0x0002, 0x00030004};
    uint8_t frontEndIdentity = 0x40;     // item 0x45: 0x40 EMCCD head on the I2C control path
    uint32_t physicalBase = 0x20000000;  // where the driver's mapped buffer appears
};

class SimulatedPciCard : private PciFrameEngine::Host {
public:
    static constexpr uint32_t kItemCount = 256;
    static constexpr uint32_t kMemoryWords = 65536;
    static constexpr uint32_t kMaximumMapBytes = 256u << 20;
    static constexpr uint32_t kPageBytes = 4096;
    static constexpr uint32_t kIdleState = 1;
    static constexpr uint32_t kAcquiringState = 3;
    static constexpr uint32_t kErrorState = 4;

    SimulatedPciCard(SimulatedHead& head, DriverEventTable& events,
                     const PciCardSettings& settings = {});
    ~SimulatedPciCard();
    SimulatedPciCard(const SimulatedPciCard&) = delete;
    SimulatedPciCard& operator=(const SimulatedPciCard&) = delete;

    // One I/O control request; an error number of the driver's callers (0 success).
    int32_t Control(uint32_t code, std::span<const uint8_t> input, std::span<uint8_t> output,
                    uint32_t& bytesReturned);
    // The host's handle goes: the series stops, the DMA target and the events are forgotten.
    void CloseHandle();

    // Posts a driver status code (word 1 of request 0x2222F0) and raises event 0. Acquisition
    // errors (20017, 20018, 20019, 20022, 20025) end a running series and put the acquisition
    // state to 4.
    void PostDriverStatus(uint32_t statusCode);

    SimulatedHead& Head() { return mHead; }
    PciCardRegisters& Registers() { return mRegisters; }
    PciRequestFaults& Faults() { return mFaults; }
    void SetCardType(uint32_t cardType);
    void SetDriverVersion(uint32_t version);
    void SetItem(uint32_t item, uint8_t value);
    void SetCameraStatus(uint32_t status);

    // What the host has sent, for tests.
    uint32_t RequestCount(uint32_t code) const;
    std::optional<PciAcquisitionWords> AcquisitionWords() const;
    uint32_t MapSize() const;
    std::array<uint32_t, 2> MappedBuffer() const;
    std::optional<PciDmaTarget> Target() const;
    std::array<uint32_t, 10> RegisteredEvents() const;
    std::vector<uint32_t> Memory(size_t words) const;
    uint32_t ControllerOption() const;
    uint32_t TriggerMode() const;
    std::array<uint32_t, 3> PhotonCounting() const;
    bool IsArmed() const;
    bool IsAcquiring() const { return mEngine.IsRunning(); }
    uint64_t FramesWritten() const { return mEngine.FramesWritten(); }
    // The frames of the last series, with the area and binning each was read with.
    std::vector<PciFrameRecord> Frames() const { return mEngine.Frames(); }

private:
    using Handler = int32_t (SimulatedPciCard::*)(std::span<const uint8_t>, std::span<uint8_t>,
                                                  uint32_t&);
    struct RequestEntry {
        uint32_t code;
        uint32_t inputBytes;   // at least
        uint32_t outputBytes;  // at least
        Handler handler;
    };
    static std::span<const RequestEntry> Table();
    static const RequestEntry* Find(uint32_t code);

    void RaiseEvent(uint32_t event) override;
    void ReportFailure(uint32_t statusCode) override;
    void RecordStatus(uint32_t statusCode);
    uint32_t AcquisitionState() const;

    int32_t ReadMailboxRegister(std::span<const uint8_t>, std::span<uint8_t>, uint32_t&);
    int32_t WriteMailboxRegister(std::span<const uint8_t>, std::span<uint8_t>, uint32_t&);
    int32_t ReadCardRegister(std::span<const uint8_t>, std::span<uint8_t>, uint32_t&);
    int32_t WriteCardRegister(std::span<const uint8_t>, std::span<uint8_t>, uint32_t&);
    int32_t QueryItem(std::span<const uint8_t>, std::span<uint8_t>, uint32_t&);
    int32_t SetItemRequest(std::span<const uint8_t>, std::span<uint8_t>, uint32_t&);
    int32_t ReadMemory(std::span<const uint8_t>, std::span<uint8_t>, uint32_t&);
    int32_t WriteMemory(std::span<const uint8_t>, std::span<uint8_t>, uint32_t&);
    int32_t MapBuffer(std::span<const uint8_t>, std::span<uint8_t>, uint32_t&);
    int32_t UnmapBuffer(std::span<const uint8_t>, std::span<uint8_t>, uint32_t&);
    int32_t PlainStatus(std::span<const uint8_t>, std::span<uint8_t>, uint32_t&);
    int32_t EchoValue(std::span<const uint8_t>, std::span<uint8_t>, uint32_t&);
    int32_t Release(std::span<const uint8_t>, std::span<uint8_t>, uint32_t&);
    int32_t DriverVersion(std::span<const uint8_t>, std::span<uint8_t>, uint32_t&);
    int32_t StartAcquisition(std::span<const uint8_t>, std::span<uint8_t>, uint32_t&);
    int32_t AbortAcquisition(std::span<const uint8_t>, std::span<uint8_t>, uint32_t&);
    int32_t QueryAcquisitionState(std::span<const uint8_t>, std::span<uint8_t>, uint32_t&);
    int32_t RegisterBuffer(std::span<const uint8_t>, std::span<uint8_t>, uint32_t&);
    int32_t ResetDriver(std::span<const uint8_t>, std::span<uint8_t>, uint32_t&);
    int32_t SetAcquisitionWords(std::span<const uint8_t>, std::span<uint8_t>, uint32_t&);
    int32_t SetControllerOption(std::span<const uint8_t>, std::span<uint8_t>, uint32_t&);
    int32_t SetTriggerMode(std::span<const uint8_t>, std::span<uint8_t>, uint32_t&);
    int32_t SetPhotonCounting(std::span<const uint8_t>, std::span<uint8_t>, uint32_t&);
    int32_t Arm(std::span<const uint8_t>, std::span<uint8_t>, uint32_t&);
    int32_t RegisterEvents(std::span<const uint8_t>, std::span<uint8_t>, uint32_t&);
    int32_t FrameStatus(std::span<const uint8_t>, std::span<uint8_t>, uint32_t&);
    int32_t DriverStatus(std::span<const uint8_t>, std::span<uint8_t>, uint32_t&);
    int32_t FrameLimit(std::span<const uint8_t>, std::span<uint8_t>, uint32_t&);
    int32_t PageList(std::span<const uint8_t>, std::span<uint8_t>, uint32_t&);
    int32_t CurrentBufferHalf(std::span<const uint8_t>, std::span<uint8_t>, uint32_t&);
    int32_t Identification(std::span<const uint8_t>, std::span<uint8_t>, uint32_t&);
    int32_t CardType(std::span<const uint8_t>, std::span<uint8_t>, uint32_t&);
    int32_t CameraStatus(std::span<const uint8_t>, std::span<uint8_t>, uint32_t&);
    int32_t CameraStatusEnable(std::span<const uint8_t>, std::span<uint8_t>, uint32_t&);

    SimulatedHead& mHead;
    DriverEventTable& mEvents;
    PciRequestFaults mFaults;
    PciCardRegisters mRegisters;

    mutable std::mutex mMutex;  // serialises the requests, as the driver does
    PciCardSettings mSettings;
    std::array<uint8_t, kItemCount> mItems{};
    std::vector<uint32_t> mMemory;
    std::map<uint32_t, uint32_t> mRequestCounts;
    uint32_t mMapSize = 0;
    std::array<uint32_t, 2> mMapped{};
    std::optional<PciAcquisitionWords> mAcquisitionWords;
    uint32_t mControllerOption = 0;
    uint32_t mTriggerMode = 0;
    std::array<uint32_t, 3> mPhotonCounting{};
    uint32_t mCameraStatusEnable = 0;
    bool mArmed = false;
    // The head's sequencer memory: the program the head runs.
    const std::shared_ptr<SequencerRecorder> mSequencer;
    SequencerFrameCache mProgramFrame{mSequencer, mHead.PatternClockMicroseconds()};

    mutable std::mutex mEventMutex;  // what the engine's thread shares with the requests
    std::array<uint32_t, 10> mRegisteredEvents{};
    uint32_t mPostedStatus = 0;
    bool mAcquisitionError = false;
    uint32_t mCameraStatus = 0;

    PciFrameEngine mEngine;  // last: its thread stops before anything it uses goes
};

}  // namespace OrvelSim
