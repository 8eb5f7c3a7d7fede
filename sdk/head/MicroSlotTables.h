// What a head controller reads of the other per-slot objects of its camera slot: the slot's
// settings record, its readout pattern generator, its capability record, its head data and the
// source of its information items. The API's slot
// tables install the lookup; the head controller asks it by its own camera index.
#pragma once

#include <cstdint>

class ICameraItemSource;
class IPhotonCountingCamera;
class IPatternGeneratorProgram;
class TAcqData;
class TCameraCapabilities;
struct TListModeTracks;
class THeadData;

class IMicroSlotTables {
public:
    virtual ~IMicroSlotTables() = default;

    // The settings record of camera slot `slot`, or null when the slot has none.
    virtual TAcqData* GetSettings(int32_t slot) = 0;
    // The readout pattern generator of camera slot `slot`, or null when the slot has none.
    virtual IPatternGeneratorProgram* GetPatternGenerator(int32_t slot) = 0;
    // The capability record of camera slot `slot`, or null until the slot has one.
    virtual TCameraCapabilities* GetCapabilities(int32_t slot) = 0;
    // The head data of camera slot `slot` that its information items show, or null when the slot
    // has none.
    virtual THeadData* GetHeadData(int32_t /*slot*/) { return nullptr; }
    // Where the intensifier time calibration of camera slot `slot` reads the camera's items, or
    // null when nothing serves them.
    virtual ICameraItemSource* GetCameraItemSource(int32_t /*slot*/) { return nullptr; }
    // The list-mode tracks the readout regions of camera slot `slot` use, or null when nothing
    // serves them (no tracks then).
    virtual const TListModeTracks* GetListModeTracks(int32_t /*slot*/) { return nullptr; }
    // Whether the running acquisition of slot `slot` steps its delay generator's gate from
    // kinetic to kinetic, and the sending of the gate-step commands of kinetic `frame` (counted
    // from 1). Tables that do not serve delay generators step nothing.
    virtual bool IsKineticGateStepping(int32_t /*slot*/) { return false; }
    virtual void ApplyKineticGateStep(int32_t /*slot*/, int32_t /*frame*/) {}
    // Raises camera slot `slot`'s settings-changed flag, so its next preparation sets the head up
    // again from the settings record. Tables without the flag do nothing.
    virtual void MarkSettingsChanged(int32_t /*slot*/) {}
    // Raises camera slot `slot`'s flag that its head is to be set up again after its USB link
    // came back (Micro::RestoreHeadAfterLinkReturn, run by a call that owns the slot). Called from
    // the device's threads. Tables without the flag do nothing.
    virtual void MarkHeadRestorePending(int32_t /*slot*/) {}

    // Photon counting: the camera the photon-counting strategy of camera slot `slot` hands its
    // settings to. The API's camera reaches only the current slot, so null for any other slot
    // (and when nothing serves it).
    virtual IPhotonCountingCamera* GetPhotonCountingCamera(int32_t /*slot*/) { return nullptr; }
};

// Installs the process's slot tables (null: none). They must outlive their installation.
void SetMicroSlotTables(IMicroSlotTables* tables);
// The slot tables installed, or null.
IMicroSlotTables* GetMicroSlotTables();
