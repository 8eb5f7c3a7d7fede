// ShutDown, which closes the current camera slot and frees everything its start-up built, and
// the process-frame entry points OpenSDKProcess and CloseSDKProcess.
#include <array>
#include <cstddef>
#include <exception>

#include "api/ApiCall.h"
#include "api/ApiGuards.h"
#include "api/CameraSlots.h"
#include "api/CameraSystemSelection.h"
#include "api/InitialisationSemaphoreWait.h"
#include "api/IntensifiedPreparation.h"
#include "api/ProcessFrame.h"
#include "api/SlotCallGate.h"
#include "api/SlotCameras.h"
#include "api/SlotTemperatureState.h"
#include "api/SystemsInUse.h"
#include "api/orvelsdk.h"
#include "head/Micro.h"
#include "util/CriticalSection.h"
#include "util/Log.h"

namespace {

constexpr std::string_view kName = "ShutDown";
constexpr uint32_t kProcessRoutineFailed = 20049;

// DAC command of the photon-counting output: channel 3 (12 on EMCCD-family heads), command 2 and
// the 12-bit value 0.
constexpr uint8_t kDACChannel = 3;
constexpr uint8_t kEMCCDFamilyDACChannel = 12;
constexpr uint8_t kDACZeroHigh = 0x20;
// The intensified front end's shut-down write: register 13 := 0.
constexpr uint8_t kFrontEndShutDownRegister = 13;

// Runs one teardown step; an exception it throws is logged and the teardown goes on, so the slot
// always reaches state 0 and every lock is left.
template <class Step>
void Guarded(const char* step, Step&& run) noexcept {
    try {
        run();
    } catch (const std::exception& exception) {
        OrvelLog::Record{OrvelLog::Severity::error, kName, __LINE__}
            << step << " failed: " << exception.what();
    } catch (...) {
        OrvelLog::Record{OrvelLog::Severity::error, kName, __LINE__} << step << " failed";
    }
}

// Zero on the photon-counting DAC output and the intensified front end's shut-down write.
void SwitchOffHeadI2COutputs(Micro& micro, const TAcqData& settings) {
    if (settings.PhotonCountingCCD != 0) {
        const uint8_t channel = (settings.bVexa & 1) != 0 ? kEMCCDFamilyDACChannel : kDACChannel;
        const std::array<uint8_t, 3> bytes{channel, kDACZeroHigh, 0x00};
        uint8_t address = 0;
        micro.GetEMGainDACAddress(address);
        micro.I2CBlockWrite(address, static_cast<int32_t>(bytes.size()), bytes.data());
    }
    if (settings.Quell != 0) {
        micro.I2CWrite(settings.mFrontEndI2CAddress, kFrontEndShutDownRegister, 0);
    }
}

// The steps of ShutDown on a set-up slot, in order: device threads, head outputs, registry line,
// acquisition event, DAC outputs, metadata, cooler, temperature monitor (all without the global
// SDK lock, which the monitor and the API calls take themselves); then, under the lock, the
// acquisition abort and the head controller and settings record with the slot state; then the
// slot's other records.
class TSlotShutDown {
public:
    TSlotShutDown(TApiCall& call, std::size_t slot) : mCall(call), mSlot(slot) {}

    void Run() {
        Micro* const micro = gSlotMicro[mSlot].get();
        const TAcqData* const settings = gSlotAcqData[mSlot].get();
        // The device's threads end first: the link check of a USB camera whose link comes back
        // loads its firmware, which must not land among the head writes below. Ending them takes
        // no API lock (Device::StopEventThread); the abort below needs none of them.
        Guarded("Ending device threads", [&] {
            if (micro != nullptr) {
                micro->StopEventThread();
            }
        });
        if (micro != nullptr && settings != nullptr) {
            Guarded("SwitchOffHeadI2COutputs", [&] { SwitchOffHeadI2COutputs(*micro, *settings); });
        }
        Guarded("RemoveSystemFromSharedMemory", [&] {
            const auto system = static_cast<int32_t>(mSlot);
            RemoveSystemFromSharedMemory(SystemKindOf(system), system);
        });
        mCall.Debug("Clearing events...\n");
        Guarded("Clearing events", [&] { ReleaseAcquisitionEvent(micro); });
        Guarded("SetDACOutput", [] {
            if (SetDACOutputScale(1) == kResultSuccess) {
                SetDACOutput(1, 16, 0);
                SetDACOutput(2, 16, 0);
            }
        });
        Guarded("SetMetaData", [] { SetMetaData(0); });
        Guarded("Switching off cooler", [&] { SwitchOffCooler(micro); });
        ClearTargetReached();
        mCall.Debug("Terminating temperature threads...\n");
        Guarded("Terminating temperature threads", [&] { StopTemperatureMonitor(mSlot); });
        DestroyHeadUnderLock();
        // The delay-generator object refers to the critical section: it goes first.
        gSlotDDGControl[mSlot].reset();
        mCall.Debug("Left critical section - deleting...\n");
        gSlotCriticalSection[mSlot].reset();
        mCall.Debug("Critical section deleted! Freeing memory...\n");
        FreeSlotRecords();
    }

private:
    // Wakes whatever waits for the slot's acquisition event and detaches it from the device.
    void ReleaseAcquisitionEvent(Micro* micro) {
        gSlotAcquisitionEvent[mSlot].Set();
        if (micro != nullptr) {
            micro->AttachToDevice(nullptr);
        }
    }

    void SwitchOffCooler(Micro* micro) {
        if (micro == nullptr) {
            return;
        }
        if (micro->GetCoolerMode() != 0) {
            mCall.Debug("Cooler not switched off!\n");
            return;
        }
        mCall.Debug("Switching off cooler...\n");
        CoolerOFF();
        // CoolerOFF leaves the cooler register of these heads alone.
        if (micro->IsVexaUltra()) {
            micro->SetCoolerOn(false);
        }
        micro->RunHeadShutdownSteps();
    }

    void ClearTargetReached() {
        const OrvelUtility::TAutoOrvelCriticalSection lock(&GetGlobalSDKLock());
        gSlotTemperatureState[mSlot].TargetReached = 0;
    }

    // The acquisition abort, the gain map, the head controller and the settings record go, and
    // the slot state becomes 0, as one unit for every other API call.
    void DestroyHeadUnderLock() {
        mCall.Debug("Entering critical section...\n");
        const OrvelUtility::TAutoOrvelCriticalSection lock(&GetGlobalSDKLock());
        mCall.Debug("Aborting any acquisitions...\n");
        Micro* const micro = gSlotMicro[mSlot].get();
        Guarded("Aborting any acquisitions", [&] {
            if (IsAcquiring() && micro != nullptr) {
                micro->AbortAcquisition();
            }
        });
        if (micro != nullptr) {
            micro->SetPreAmpGainMap(nullptr);
        }
        gSlotPreAmpGainMap[mSlot].reset();
        mCall.Debug("Destroying micro...\n");
        // The intensified head's last set-up reads the camera information (which delay generator
        // the head carries), so it runs while that is still there.
        if (micro != nullptr) {
            Guarded("ovsys_PrepareQuell", [] { ovsys_PrepareQuell(nullptr, nullptr, 0); });
            Guarded("Front-end shut-down write", [&] {
                const TAcqData* const settings = gSlotAcqData[mSlot].get();
                if (settings != nullptr && settings->Quell != 0) {
                    micro->I2CWrite(settings->mFrontEndI2CAddress, kFrontEndShutDownRegister, 0);
                }
            });
        }
        // These refer to the head controller and the settings record.
        gSlotCameraInformation[mSlot].reset();
        gSlotIntensifierRecord[mSlot].reset();
        gSlotIntensifierAccessor[mSlot].reset();
        gSlotCameraEntryList[mSlot].reset();
        gSlotCameraI2c[mSlot].reset();
        // The USB camera's key is taken from its device before the device closes.
        CloseUSBCameraOfSlot(static_cast<int32_t>(mSlot));
        gSlotMicro[mSlot].reset();
        gSlotAcqData[mSlot].reset();
        // A head set-up still due after a returned link has no head left to set up.
        gSlotHeadRestorePending[mSlot].store(0);
        gSlotState[mSlot].store(TSlotState::none);
    }

    // The records the start-up made beside the head controller, freed once the slot is in
    // state 0.
    void FreeSlotRecords() { gSlotCapabilities[mSlot].reset(); }

    TApiCall& mCall;
    const std::size_t mSlot;
};

}  // namespace

unsigned int ShutDown() {
    return TApiCall::GuardedOwner([](TApiCall& call) {
        const std::size_t slot = CurrentSlotIndex();
        OrvelLog::Record{OrvelLog::Severity::info, kName, __LINE__} << "ShutDown: " << slot;
        call.Debug("PCICardNum[ %d ]\n", static_cast<int>(slot));
        {
            // After a time-out the shut-down goes on without the semaphore (and gives back none).
            // The wait gives up when the process begins to end: the process end then closes the
            // camera itself, once this call has left.
            const TInitialisationSemaphoreWait wait;
            if (gSlotState[slot].load() == TSlotState::none || wait.ProcessEnding()) {
                call.SetResult(kResultNotInitialised);
            } else {
                TSlotShutDown(call, slot).Run();
            }
        }
        return call.Finish("Result: ui ret[ %u ]\n", call.GetResult());
    });
}

// Opened before the set-up: what the set-up runs may itself pass the call gate, and a call of
// another thread that comes meanwhile sets the frame up first (EnsureSDKProcess) all the same.
unsigned int OpenSDKProcess() {
    OpenSlotsForFrameSetUp();
    return InitialiseSDKProcess() != 0 ? kProcessRoutineFailed : kResultSuccess;
}

// The program's last call: its cameras' devices close under it, so no call after it may reach
// one. The slots are shut first, so a call of another thread cannot start a camera up again
// behind the teardown.
unsigned int CloseSDKProcess() {
    ShutSlotsForFrameTeardown();
    return ShutdownSDKProcess() != 0 ? kProcessRoutineFailed : kResultSuccess;
}
