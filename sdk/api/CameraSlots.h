// The per-slot tables of the camera API: the current slot, each slot's state, settings record,
// head controller, capability record, readout pattern generator and temperature records, and
// the temperature monitor with stop flag and wake event that the process frame's teardown ends.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "api/CameraEntryList.h"
#include "api/CameraInformation.h"
#include "api/TemperatureThread.h"
#include "ddg/DDGControlInterface.h"
#include "head/CameraI2c.h"
#include "head/IntensifierRecord.h"
#include "head/IntensifierRecordAccessor.h"
#include "head/Micro.h"
#include "head/PreAmpGainMap.h"
#include "head/TemperatureRecord.h"
#include "pattern/PatternGeneratorProgram.h"
#include "settings/AcqData.h"
#include "settings/CameraCapabilities.h"
#include "util/CriticalSection.h"
#include "util/Event.h"

// One slot for every camera the head layer can address.
inline constexpr int32_t kCameraSlotCount = Micro::kCameraCount;

// Slot states: nothing set up, initialised, device only (InitializeDevice ran), acquiring.
enum class TSlotState : int32_t { none = 0, initialised = 1, deviceOnly = 2, acquiring = 3 };

// The slot the API functions work on (0 at process start); written by SetCurrentCamera under the
// global SDK lock.
extern std::atomic<int32_t> gCurrentSlot;

extern std::array<std::atomic<TSlotState>, kCameraSlotCount> gSlotState;
// Settings record of each slot; null for a slot without a camera.
extern std::array<std::unique_ptr<TAcqData>, kCameraSlotCount> gSlotAcqData;
// Capability record of each slot; null until Initialize builds it.
extern std::array<std::unique_ptr<TCameraCapabilities>, kCameraSlotCount> gSlotCapabilities;
// Readout pattern generator of each slot: a TPatternGenerator in every slot from process start
// (tests may put a double in its place).
extern std::array<std::unique_ptr<IPatternGeneratorProgram>, kCameraSlotCount>
    gSlotPatternGenerator;
// Settings-changed flag of each slot: 1 once a setting call changed a setting of the slot;
// acquisition preparation applies the settings to the head and clears it.
extern std::array<std::atomic<uint8_t>, kCameraSlotCount> gSlotSettingsChanged;
// Head-restore flag of each slot: 1 once the slot's USB link came back, until a call that owns the
// slot has set the head up again (ReturnedLinkRestore.h); the device's threads raise it.
extern std::array<std::atomic<uint8_t>, kCameraSlotCount> gSlotHeadRestorePending;
// The series length last given to SetNumberKinetics in each slot, as the caller gave it: 0 for
// every slot at process start, never reset (acquisition mode 9 reads it back).
extern std::array<std::atomic<int32_t>, kCameraSlotCount> gSlotRequestedKinetics;
// Pixels of one image of each slot's readout regions (fast kinetics: all its sub-images), as the
// last acquisition preparation (or timings query) computed them for the next acquisition. Data
// retrieval checks the caller's size on the series the head controller stores instead.
extern std::array<std::atomic<int32_t>, kCameraSlotCount> gSlotPixelsPerImage;
// 2 while filter mode 2 has turned the slot's accumulation into a series that data retrieval
// has not yet turned back, else 0.
extern std::array<std::atomic<int32_t>, kCameraSlotCount> gSlotSavedAcquisitionMode;
// The end-of-acquisition event of each slot (manual reset); acquisition preparation resets it.
extern std::array<OrvelUtility::TOrvelEvent, kCameraSlotCount> gSlotAcquisitionEvent;
// Temperature limits of each slot (detector.ini's cooling entry).
extern std::array<TTemperatureRecord, kCameraSlotCount> gSlotTemperature;

// Pre-amplifier gain map of each slot (its head controller holds a reference); null until
// InitializeDevice makes it.
extern std::array<std::unique_ptr<TPreAmpGainMap>, kCameraSlotCount> gSlotPreAmpGainMap;

// Head controller of each slot; null for a slot without a camera.
extern std::array<std::unique_ptr<Micro>, kCameraSlotCount> gSlotMicro;

// Delay-generator control interface of each slot; null for a camera without a delay generator.
extern std::array<std::unique_ptr<IDDGControlInterface>, kCameraSlotCount> gSlotDDGControl;

// 1 only while StartAcquisition's acquisition preparation runs on the slot, else 0.
extern std::array<std::atomic<int32_t>, kCameraSlotCount> gSlotStartingAcquisition;

// The I2C bus the raw I2C calls of each slot use: 1 (the start value) the head's external bus,
// 0 the head's own bus.
extern std::array<std::atomic<uint8_t>, kCameraSlotCount> gSlotExternalI2C;

// Intensifier head record of each slot, read by Initialize, and the accessor that serves its
// items; both null for a camera without one. ShutDown destroys the record, then the accessor.
extern std::array<std::unique_ptr<TIntensifierRecord>, kCameraSlotCount> gSlotIntensifierRecord;
extern std::array<std::unique_ptr<TIntensifierRecordAccessor>, kCameraSlotCount>
    gSlotIntensifierAccessor;
// The current slot's intensifier record accessor, or null.
TIntensifierRecordAccessor* CurrentIntensifierAccessor();

// The block-only I2C adapter of each slot's head controller and the entry list that keeps it:
// Initialize makes each when the slot has none; ShutDown destroys the list, then the adapter.
extern std::array<std::unique_ptr<TCameraI2c>, kCameraSlotCount> gSlotCameraI2c;
extern std::array<std::unique_ptr<TCameraEntryList>, kCameraSlotCount> gSlotCameraEntryList;

// The temperature monitor of a slot. Its loop runs while the stop flag is 0 and waits on the
// wake event (up to 5000 ms) between readings.
struct TTemperatureThreadSlot {
    std::unique_ptr<TTemperatureThread> mThread;
    std::atomic<int32_t> mStopFlag{0};
    OrvelUtility::TOrvelEvent mWakeEvent{false, false};
    // Set by the monitor for its pass (under the global SDK lock), before it looks at the stop
    // flag: the process end, which sets the flag before it looks at this, either finds the pass
    // here or the pass finds the flag and reads nothing.
    std::atomic<bool> mInPass{false};
};

extern std::array<TTemperatureThreadSlot, kCameraSlotCount> gTemperatureThreads;

// --- Camera initialisation and shut-down ---
// The per-camera critical section of each slot: made by InitializeDevice when the slot has none
// (an existing one, which the slot's delay-generator interface may hold, is kept), deleted by
// ShutDown once the head controller, and with it the device's event threads, is gone. A
// delay-generator upload between the kinetics of a running series holds it.
extern std::array<std::unique_ptr<OrvelUtility::TOrvelCriticalSection>, kCameraSlotCount>
    gSlotCriticalSection;
// Ends the temperature monitor of `slot` when it runs: the stop flag and the wake event are set
// under the global SDK lock (the monitor takes it around each pass), then, with the lock left,
// the monitor is destroyed, which waits for its thread. The caller must not hold the global SDK
// lock.
void StopTemperatureMonitor(std::size_t slot);

// Switches off the cooler of the camera in `slot` (CoolerOFF's work after its checks): when the
// slot's cooler is on, under the global SDK lock the head gets the set point -999 and, once it
// took it, the record's cooler flag goes to 0, the head's status to 20034, the device's last
// temperature status to 0 and the settings' target to -999, and the EM gain limit is re-checked.
// 20075 for a slot without a head controller (or outside 0..7); the head's code when it refused
// (the cooler then stays on); else 20002 (also when the cooler was off: nothing is sent).
uint32_t CoolerOFFInSlot(int32_t slot);

// The current slot as an index of the tables (always 0 to 7): inside an API call the slot that
// was current when the thread's outermost call started (SetCurrentCamera on another thread does
// not move a call in progress), else the slot SetCurrentCamera chose.
std::size_t CurrentSlotIndex();
// The current slot's state, head controller, settings record and capability record (null when
// the slot has none). Inside a call that its slot shut out (see SlotCallGate.h) the slot reads
// as state 0 with no objects, and the state, the flags and the objects are not written.
TSlotState CurrentSlotState();
void SetCurrentSlotState(TSlotState state);
// The acquiring state of a slot is two words that change together, under the global SDK lock
// only: the slot's state 3 and its head controller's acquiring flag, which refuses a new
// acquisition store while set. StartAcquisition enters it (the head controller raises its flag as
// it starts the device, the slot's state follows when the start succeeded, in one hold of the
// lock); GetStatus leaves it, judging the head's state in the same hold of the lock as it writes
// the slot's. A state read without the lock is only a hint, read again under it.
// Puts the current slot from state 3 back to state 1 and clears its head controller's acquiring
// flag; in any other state it writes nothing, so a call never overwrites a state that another call
// set meanwhile. The caller holds the global SDK lock.
void LeaveAcquiringState();
Micro* CurrentMicro();
TAcqData* CurrentAcqData();
TCameraCapabilities* CurrentCapabilities();
// True when the current slot has a capability record and `predicate` holds for it.
bool CurrentCameraHas(bool (TCameraCapabilities::*predicate)() const);
// Sets the current slot's settings-changed flag.
void MarkCurrentSettingsChanged();
// The current slot's settings-changed flag.
bool CurrentSettingsChanged();
void SetCurrentSettingsChanged(bool changed);
// Sets the current slot's settings-changed flag and clears its head controller's
// acquisition-prepared flag: the next acquisition start prepares the acquisition again.
void MarkCurrentReadoutChanged();
// The readout pattern generator of the current slot, or null.
IPatternGeneratorProgram* CurrentPatternGenerator();
// The delay-generator control interface of the current slot, or null.
IDDGControlInterface* CurrentDDGControl();

// Installs the API's slot tables as what the head controllers read of their slots (settings
// record, pattern generator, capability record). Initialisation calls it before it builds a head
// controller; calling it again changes nothing.
void InstallApiSlotTables();

// --- Information items and head data ---

// Camera information object of each slot (it owns the slot's head data); null for a slot whose
// head has none.
extern std::array<std::unique_ptr<TCameraInformation>, kCameraSlotCount> gSlotCameraInformation;
// The current slot's camera information object, or null.
TCameraInformation* CurrentCameraInformation();
