// The per-slot tables of the camera API, the lookup the head controllers read them through, and
// switching a slot's cooler off.
#include "api/CameraSlots.h"

#include "api/CoolingEMGainLimit.h"
#include "api/DDGStepSeries.h"
#include "api/InformationItems.h"
#include "api/ProcessFrame.h"
#include "api/SlotCallGate.h"
#include "api/SlotPhotonCountingCamera.h"
#include "api/SlotReadoutRegions.h"
#include "api/SlotTemperatureState.h"
#include "head/MicroSlotTables.h"
#include "pattern/PatternGenerator.h"
#include "util/CriticalSection.h"
#include "util/ResultCodes.h"
#include "util/UntilProcessEnd.h"

std::atomic<int32_t> gCurrentSlot{0};
std::array<std::atomic<TSlotState>, kCameraSlotCount> gSlotState{};
std::array<std::unique_ptr<TAcqData>, kCameraSlotCount> gSlotAcqData;
std::array<std::unique_ptr<TCameraCapabilities>, kCameraSlotCount> gSlotCapabilities;
namespace {

// The set point that switches a cooler off.
constexpr int32_t kCoolerOffTarget = -999;

std::array<std::unique_ptr<IPatternGeneratorProgram>, kCameraSlotCount> MakeSlotGenerators() {
    std::array<std::unique_ptr<IPatternGeneratorProgram>, kCameraSlotCount> generators;
    for (std::unique_ptr<IPatternGeneratorProgram>& generator : generators) {
        generator = std::make_unique<TPatternGenerator>();
    }
    return generators;
}

}  // namespace

std::array<std::unique_ptr<IPatternGeneratorProgram>, kCameraSlotCount> gSlotPatternGenerator =
    MakeSlotGenerators();
std::array<std::atomic<uint8_t>, kCameraSlotCount> gSlotSettingsChanged{};
std::array<std::atomic<uint8_t>, kCameraSlotCount> gSlotHeadRestorePending{};
std::array<std::atomic<int32_t>, kCameraSlotCount> gSlotRequestedKinetics{};
std::array<std::atomic<int32_t>, kCameraSlotCount> gSlotPixelsPerImage{};
std::array<std::atomic<int32_t>, kCameraSlotCount> gSlotSavedAcquisitionMode{};
std::array<OrvelUtility::TOrvelEvent, kCameraSlotCount> gSlotAcquisitionEvent{
    OrvelUtility::TOrvelEvent{true, false}, OrvelUtility::TOrvelEvent{true, false},
    OrvelUtility::TOrvelEvent{true, false}, OrvelUtility::TOrvelEvent{true, false},
    OrvelUtility::TOrvelEvent{true, false}, OrvelUtility::TOrvelEvent{true, false},
    OrvelUtility::TOrvelEvent{true, false}, OrvelUtility::TOrvelEvent{true, false}};
std::array<TTemperatureRecord, kCameraSlotCount> gSlotTemperature{};
std::array<std::unique_ptr<TPreAmpGainMap>, kCameraSlotCount> gSlotPreAmpGainMap;
std::array<std::unique_ptr<Micro>, kCameraSlotCount> gSlotMicro;
std::array<std::unique_ptr<IDDGControlInterface>, kCameraSlotCount> gSlotDDGControl;
std::array<std::atomic<int32_t>, kCameraSlotCount> gSlotStartingAcquisition{};
std::array<std::atomic<uint8_t>, kCameraSlotCount> gSlotExternalI2C{1, 1, 1, 1, 1, 1, 1, 1};
std::array<TTemperatureThreadSlot, kCameraSlotCount> gTemperatureThreads;
std::array<std::unique_ptr<OrvelUtility::TOrvelCriticalSection>, kCameraSlotCount>
    gSlotCriticalSection;

void StopTemperatureMonitor(std::size_t slot) {
    TTemperatureThreadSlot& temperature = gTemperatureThreads[slot];
    if (!temperature.mThread) {
        return;
    }
    {
        const OrvelUtility::TAutoOrvelCriticalSection lock(&GetGlobalSDKLock());
        temperature.mStopFlag.store(1);
        temperature.mWakeEvent.Set();
    }
    temperature.mThread.reset();
}

uint32_t CoolerOFFInSlot(int32_t slot) {
    if (slot < 0 || slot >= kCameraSlotCount || !gSlotMicro[static_cast<std::size_t>(slot)]) {
        return kResultNotInitialised;
    }
    const auto index = static_cast<std::size_t>(slot);
    TTemperatureRecord& record = gSlotTemperature[index];
    if (record.miCoolerOn != 1) {
        return kResultSuccess;
    }
    OrvelUtility::TAutoOrvelCriticalSection lock(&GetGlobalSDKLock());
    if (record.miCoolerOn != 1) {
        return kResultSuccess;
    }
    Micro& micro = *gSlotMicro[index];
    // The slot's state follows the head: a refused set point leaves the cooler on, so the next
    // call reaches the head again.
    const uint32_t result = micro.SetTemperature(kCoolerOffTarget);
    if (result != kResultSuccess) {
        return result;
    }
    micro.SetTemperatureStatus(kTemperatureCoolerOff);
    record.miCoolerOn = 0;
    ClearTemperatureNotification(index);
    if (TAcqData* settings = gSlotAcqData[index].get()) {
        settings->set_temperature = kCoolerOffTarget;
        ReapplyEMGainLimitAfterCoolingChange(micro, *settings);
    }
    return kResultSuccess;
}

std::size_t CurrentSlotIndex() {
    std::size_t pinned = 0;
    if (PinnedSlot(pinned)) {
        return pinned;
    }
    const int32_t slot = gCurrentSlot.load();
    // The slot is only ever set to a table index; the clamp keeps a stray value in the tables.
    return slot >= 0 && slot < kCameraSlotCount ? static_cast<std::size_t>(slot) : 0;
}

TSlotState CurrentSlotState() {
    return PinnedSlotReachable() ? gSlotState[CurrentSlotIndex()].load() : TSlotState::none;
}

void SetCurrentSlotState(TSlotState state) {
    if (PinnedSlotReachable()) {
        gSlotState[CurrentSlotIndex()].store(state);
    }
}

void LeaveAcquiringState() {
    if (!PinnedSlotReachable()) {
        return;
    }
    const std::size_t slot = CurrentSlotIndex();
    TSlotState acquiring = TSlotState::acquiring;
    if (gSlotState[slot].compare_exchange_strong(acquiring, TSlotState::initialised) &&
        gSlotMicro[slot]) {
        gSlotMicro[slot]->SetAcquiring(false);
    }
}

Micro* CurrentMicro() {
    return PinnedSlotReachable() ? gSlotMicro[CurrentSlotIndex()].get() : nullptr;
}

TAcqData* CurrentAcqData() {
    return PinnedSlotReachable() ? gSlotAcqData[CurrentSlotIndex()].get() : nullptr;
}

TCameraCapabilities* CurrentCapabilities() {
    return PinnedSlotReachable() ? gSlotCapabilities[CurrentSlotIndex()].get() : nullptr;
}

bool CurrentCameraHas(bool (TCameraCapabilities::*predicate)() const) {
    const TCameraCapabilities* capabilities = CurrentCapabilities();
    return capabilities != nullptr && (capabilities->*predicate)();
}

void MarkCurrentSettingsChanged() {
    SetCurrentSettingsChanged(true);
}

bool CurrentSettingsChanged() {
    return gSlotSettingsChanged[CurrentSlotIndex()].load() != 0;
}

void SetCurrentSettingsChanged(bool changed) {
    if (!PinnedSlotReachable()) {
        return;
    }
    gSlotSettingsChanged[CurrentSlotIndex()].store(changed ? 1 : 0);
}

void MarkCurrentReadoutChanged() {
    MarkCurrentSettingsChanged();
    if (Micro* const micro = CurrentMicro()) {
        micro->MarkSettingsChanged();
    }
}

IPatternGeneratorProgram* CurrentPatternGenerator() {
    return PinnedSlotReachable() ? gSlotPatternGenerator[CurrentSlotIndex()].get() : nullptr;
}

namespace {

// The slot tables as the head controllers see them; a slot outside 0..7 has nothing.
class TApiSlotTables final : public IMicroSlotTables {
public:
    TAcqData* GetSettings(int32_t slot) override {
        return InRange(slot) ? gSlotAcqData[Index(slot)].get() : nullptr;
    }
    IPatternGeneratorProgram* GetPatternGenerator(int32_t slot) override {
        return InRange(slot) ? gSlotPatternGenerator[Index(slot)].get() : nullptr;
    }
    TCameraCapabilities* GetCapabilities(int32_t slot) override {
        return InRange(slot) ? gSlotCapabilities[Index(slot)].get() : nullptr;
    }
    THeadData* GetHeadData(int32_t slot) override {
        if (!InRange(slot) || !gSlotCameraInformation[Index(slot)]) {
            return nullptr;
        }
        return gSlotCameraInformation[Index(slot)]->GetHeadData();
    }
    ICameraItemSource* GetCameraItemSource(int32_t slot) override {
        return InRange(slot) ? &SlotCameraItems(Index(slot)) : nullptr;
    }
    const TListModeTracks* GetListModeTracks(int32_t slot) override {
        return InRange(slot) ? &gSlotListModeTracks[Index(slot)] : nullptr;
    }
    bool IsKineticGateStepping(int32_t slot) override {
        return ovsys_IsFrameDDGUpdateNeeded(slot) == 1;
    }
    void ApplyKineticGateStep(int32_t slot, int32_t frame) override {
        ovsys_SendFrameDDGCommands(slot, frame);
    }
    void MarkSettingsChanged(int32_t slot) override {
        if (InRange(slot)) {
            gSlotSettingsChanged[Index(slot)].store(1);
        }
    }
    void MarkHeadRestorePending(int32_t slot) override {
        if (InRange(slot)) {
            gSlotHeadRestorePending[Index(slot)].store(1);
        }
    }
    IPhotonCountingCamera* GetPhotonCountingCamera(int32_t slot) override {
        return InRange(slot) && Index(slot) == CurrentSlotIndex()
                   ? &CurrentSlotPhotonCountingCamera()
                   : nullptr;
    }

private:
    static bool InRange(int32_t slot) { return slot >= 0 && slot < kCameraSlotCount; }
    static std::size_t Index(int32_t slot) { return static_cast<std::size_t>(slot); }
};

TApiSlotTables gApiSlotTables;

}  // namespace

void InstallApiSlotTables() {
    SetMicroSlotTables(&gApiSlotTables);
}

TIntensifierRecordAccessor* CurrentIntensifierAccessor() {
    return PinnedSlotReachable() ? gSlotIntensifierAccessor[CurrentSlotIndex()].get() : nullptr;
}

IDDGControlInterface* CurrentDDGControl() {
    return PinnedSlotReachable() ? gSlotDDGControl[CurrentSlotIndex()].get() : nullptr;
}

// Defined last, so they are destroyed before the settings records and head controllers their
// head data refers to.
std::array<std::unique_ptr<TCameraInformation>, kCameraSlotCount> gSlotCameraInformation;
std::array<std::unique_ptr<TIntensifierRecord>, kCameraSlotCount> gSlotIntensifierRecord;
std::array<std::unique_ptr<TIntensifierRecordAccessor>, kCameraSlotCount> gSlotIntensifierAccessor;
std::array<std::unique_ptr<TCameraI2c>, kCameraSlotCount> gSlotCameraI2c;
std::array<std::unique_ptr<TCameraEntryList>, kCameraSlotCount> gSlotCameraEntryList;

TCameraInformation* CurrentCameraInformation() {
    return PinnedSlotReachable() ? gSlotCameraInformation[CurrentSlotIndex()].get() : nullptr;
}

namespace {

// At process exit the slot tables are destroyed after the services their objects use (the
// device libraries, the log), which are made on first use and so go first, while a program's
// thread may still be calling in. A slot still set up then (the application never shut it down)
// is therefore not destroyed: its objects are left to the end of the process, as its device
// handles are, and stay reachable from here for leak checkers. An unload of the library instead
// destroys them, after the process-end handler has ended their threads and released their
// devices: their memory and the spooling threads of their acquisition memory go with the library.
// Defined after the tables, so it runs before them.
class TSlotsLeftAtExit {
public:
    TSlotsLeftAtExit() = default;
    TSlotsLeftAtExit(const TSlotsLeftAtExit&) = delete;
    TSlotsLeftAtExit& operator=(const TSlotsLeftAtExit&) = delete;
    ~TSlotsLeftAtExit() {
        if (OrvelUtility::IsLibraryUnloading()) {
            return;
        }
        for (std::size_t slot = 0; slot < kCameraSlotCount; ++slot) {
            Keep(gSlotCameraInformation[slot]);
            Keep(gSlotIntensifierRecord[slot]);
            Keep(gSlotIntensifierAccessor[slot]);
            Keep(gSlotCameraEntryList[slot]);
            Keep(gSlotCameraI2c[slot]);
            Keep(gSlotDDGControl[slot]);
            Keep(gSlotCapabilities[slot]);
            Keep(gSlotPreAmpGainMap[slot]);
            Keep(gTemperatureThreads[slot].mThread);
            Keep(gSlotMicro[slot]);
            Keep(gSlotAcqData[slot]);
            Keep(gSlotCriticalSection[slot]);
        }
    }

private:
    template <class T>
    static void Keep(std::unique_ptr<T>& owner) {
        if (owner) {
            sKept[sCount++] = owner.release();
        }
    }

    static constexpr std::size_t kTables = 12;
    // Trivially destructible, so it outlives every destructor that runs at exit.
    static inline std::array<const void*, kTables * kCameraSlotCount> sKept{};
    static inline std::size_t sCount = 0;
};

const TSlotsLeftAtExit gSlotsLeftAtExit;

}  // namespace
