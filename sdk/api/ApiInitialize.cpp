// Initialize: brings the current camera slot to the initialised state under the cross-process
// initialisation semaphore (registry claim, device-only start-up, controller files, versions,
// head description, acquisition buffer, geometry, first settings), or closes it again.
#include <array>
#include <cstdint>
#include <exception>

#include "api/ApiCall.h"
#include "api/CameraSlots.h"
#include "api/CameraSystemSelection.h"
#include "api/CameraSystems.h"
#include "api/ControllerFiles.h"
#include "api/DetectorIni.h"
#include "api/FilterMode.h"
#include "api/HeadAccessEntryPoints.h"
#include "api/InitialSettings.h"
#include "api/InitialisationSemaphoreWait.h"
#include "api/NoiseFilters.h"
#include "api/ProcessFrame.h"
#include "api/SlotCallGate.h"
#include "api/SystemsInUse.h"
#include "api/orvelsdk.h"
#include "head/HeadData.h"
#include "head/Micro.h"
#include "pattern/PatternFileQueries.h"
#include "util/Clock.h"
#include "util/CriticalSection.h"
#include "util/Log.h"
#include "util/ScopeGuard.h"
#include "util/SystemSettings.h"

namespace {

constexpr std::string_view kName = "Initialize";
constexpr uint32_t kNotAllocated = 20010;
constexpr uint32_t kReadoutProgramNotLoaded = 20006;

// A driver build of the newer head hardware and the clocks and builds that go with it.
constexpr uint32_t kNewerDriverBuildAbove = 1050;
constexpr int32_t kSequencerControllerClock = 27000000;
constexpr uint16_t kSequencerFirmwareBuild = 163;
constexpr uint16_t kSequencerHardwareWord = 178;
constexpr int32_t kHighSpeedControllerClock = 35000000;
constexpr uint16_t kHighSpeedFirmwareBuild = 261;
// Firmware from this build on needs a driver of at least kLeastDriverBuild.
constexpr uint16_t kDriverCheckedFirmwareBuild = 30;
constexpr uint32_t kLeastDriverBuild = 1024;
// Firmware builds 501 to 519 shift a binned pixel in a microsecond, whatever the readout speed.
constexpr uint16_t kFirstTimingCorrectedBuild = 501;
constexpr uint16_t kLastTimingCorrectedBuild = 519;
constexpr float kBinnedPixelTime = 1.0e-6f;
// Heads outside the EMCCD family take their set-point record from this build on.
constexpr uint16_t kSetPointFirmwareBuildAbove = 53;
// Classic controller cards need this long after their start-up.
constexpr uint32_t kClassicSettleMs = 2000;
// Head description loader outcomes that leave the readout program unloaded.
constexpr int32_t kLoaderNoProgram = 3;
constexpr int32_t kLoaderNoPattern = 4;

// The working part of Initialize, between the registry claim and the semaphore's release: the
// device-only start-up, then the steps under the global SDK lock, then the first settings.
class TCameraInitialisation {
public:
    TCameraInitialisation(std::size_t slot, const char* dir) : mSlot(slot), mDir(dir) {}

    uint32_t Run() {
        // The claim of the registry check holds through the start-up, so no other process can
        // take the camera meanwhile; a start-up that fails withdraws it on its way out.
        const auto system = static_cast<int32_t>(mSlot);
        bool started = false;
        const TScopeGuard withdrawUnlessStarted([&started, system] {
            if (!started) {
                RemoveSystemFromSharedMemory(SystemKindOf(system), system);
            }
        });
        mResult = InitializeDevice(mDir);
        mDebug = TSystemSettings(GetDetectorIniPath()).IsDebug();
        if (mResult != kResultSuccess) {
            return mResult;
        }
        Micro& micro = *gSlotMicro[mSlot];
        TAcqData& settings = *gSlotAcqData[mSlot];
        SetUpUnderGlobalLock(micro, settings);
        gSlotSettingsChanged[mSlot].store(1);
        micro.SetAcquisitionPrepared(false);
        gSlotAcquisitionEvent[mSlot].Reset();
        micro.AttachToDevice(&gSlotAcquisitionEvent[mSlot]);
        if (micro.IsClassicPCIController()) {
            SleepMilliseconds(kClassicSettleMs);
        }
        if (!gSlotCapabilities[mSlot]) {
            gSlotCapabilities[mSlot] =
                std::make_unique<TCameraCapabilities>(micro, settings, TPatternFileQueries());
        }
        ApplyFirstSettings(mSlot, micro, settings, mResult);
        if (mResult == kResultSuccess) {
            CreateDelayGeneratorInterface(mSlot, micro, settings);
            started = true;
        }
        if (mLoaderStatus == kLoaderNoProgram || mLoaderStatus == kLoaderNoPattern) {
            mResult = kReadoutProgramNotLoaded;
        }
        return mResult;
    }

    bool IsDebug() const { return mDebug; }

private:
    void SetUpUnderGlobalLock(Micro& micro, TAcqData& settings) {
        const OrvelUtility::TAutoOrvelCriticalSection lock(&GetGlobalSDKLock());
        RefreshUSBCount(micro);
        if (!micro.IsDemoMode() && !IsUSBCamera(micro)) {
            mResult = SetUpControllerCard(micro, settings, GetDetectorIniPath(), mResult).result;
        }
        uint16_t firmwareBuild = 0;
        if (mResult == kResultSuccess) {
            firmwareBuild = CheckVersions(micro, settings);
        }
        if (mResult == kResultSuccess && settings.bVexa != 0) {
            const THeadDescriptionOutcome outcome =
                ApplyHeadDescription(mSlot, micro, settings, mDebug, mResult);
            mLoaderStatus = outcome.status;
            mResult = outcome.result;
        }
        micro.InitialiseTransferWidth(settings);
        micro.SetHeadModel(settings.mHeadModel.c_str());
        if (mResult == kResultSuccess && settings.bVexa == 0 &&
            firmwareBuild > kSetPointFirmwareBuildAbove) {
            const TTemperatureRateControl& rate = settings.TemperatureRateControl;
            micro.WriteTemperatureSetPoint(static_cast<float>(rate.TemperatureRate),
                                           rate.TemperatureShutdown, true);
        }
        if (mResult == kResultSuccess) {
            mResult = AllocateBuffer(micro, settings);
        }
        const std::array<uint32_t, 6> geometry = ImageGeometry(settings);
        if (mResult == kResultSuccess) {
            mResult = micro.SendImageGeometry(geometry);
        }
        const TTemperatureRecord& temperature = gSlotTemperature[mSlot];
        micro.SetTemperatureRange(temperature.miHeadMaxTemperature,
                                  temperature.miHeadMinTemperature);
        if (mResult == kResultSuccess) {
            mResult = micro.SetControllerOption(settings.SystemOperation);
        }
        if (mResult == kResultSuccess) {
            gSlotState[mSlot].store(TSlotState::initialised);
            micro.StartEventThread();
        }
        StoreFilterMode(0);
        SpikeFilterParameters() = TSpikeFilterParameters{};
    }

    // A USB camera reached through its library; any other camera is set up as a PCI camera.
    static bool IsUSBCamera(const Micro& micro) {
        return micro.IsUSB() && micro.IsUSBLibraryLoaded();
    }

    // A USB camera stores its count of attached cameras as the process's USB system count, and
    // reads out fast.
    static void RefreshUSBCount(Micro& micro) {
        if (!IsUSBCamera(micro)) {
            return;
        }
        micro.SetTimingShift(1);
        micro.SetFastReadout(true);
        uint32_t count = 0;
        micro.GetNumberUSBDevices(count);
        StoreNumberOfUSBSystems(count);
    }

    // The firmware- and driver-dependent settings; returns the head's firmware build.
    uint16_t CheckVersions(Micro& micro, TAcqData& settings) {
        Micro::THardwareVersion hardware;
        micro.GetHardwareVersion(hardware);
        uint16_t version = 0;
        uint16_t build = 0;
        micro.GetHeadFirmwareVersion(version, build);
        if (build >= kFirstTimingCorrectedBuild && build <= kLastTimingCorrectedBuild) {
            settings.mbFastBinning = 1;
            settings.mBinHShiftSpeed = kBinnedPixelTime;
        }
        if (micro.IsUSB()) {
            if (micro.IsVexaUltraModel()) {
                settings.mbNewHeadHardware = 1;
            }
            return build;
        }
        uint32_t driverVersion = 0;
        micro.GetDriverVersion(driverVersion);
        const uint32_t driverBuild = driverVersion & 0xFFFFu;
        const bool sequencerHardware = settings.mControllerClock == kSequencerControllerClock &&
                                       build >= kSequencerFirmwareBuild &&
                                       hardware.words[1] >= kSequencerHardwareWord;
        const bool highSpeedHardware = settings.mControllerClock == kHighSpeedControllerClock &&
                                       build >= kHighSpeedFirmwareBuild;
        if (driverBuild > kNewerDriverBuildAbove && (sequencerHardware || highSpeedHardware)) {
            settings.mbNewHeadHardware = 1;
        }
        if (build >= kDriverCheckedFirmwareBuild && driverBuild < kLeastDriverBuild) {
            mResult = kNotAllocated;
        }
        return build;
    }

    // The acquisition buffer for the sensor (a photon-counting sensor outside the EMCCD family
    // has one row more). When it cannot be had, the size it needs is recorded for the driver's
    // next start: width × 4 × height bytes, computed in 64 bits and written only when it is
    // positive and fits 32 bits.
    static uint32_t AllocateBuffer(Micro& micro, const TAcqData& settings) {
        const int32_t width = settings.no_horizontal_pixels;
        const int32_t height = settings.no_vertical_pixels;
        const int32_t rows =
            height + (settings.PhotonCountingCCD != 0 && settings.bVexa == 0 ? 1 : 0);
        if (width > 0 && rows > 0 &&
            micro.AllocateAcquisitionBuffer(static_cast<uint32_t>(width),
                                            static_cast<uint32_t>(rows)) == kResultSuccess) {
            return kResultSuccess;
        }
        const int64_t needed = int64_t{width} * 4 * int64_t{height};
        if (width > 0 && height > 0 && needed <= int64_t{UINT32_MAX}) {
            micro.UpdateDMASizeInRegistry(static_cast<uint32_t>(needed));
        }
        return kNotAllocated;
    }

    // The geometry block of head command 19: dummy pixels and sensor size, the vertical ones
    // scaled by the slow-vertical-speed factor.
    static std::array<uint32_t, 6> ImageGeometry(const TAcqData& settings) {
        const int32_t f = settings.FakeSlowVerticalSpeedFactor;
        const auto word = [](int64_t value) { return static_cast<uint32_t>(value); };
        return {word(int64_t{settings.mInitialBottomDummyPixels} * f),
                word(int64_t{settings.no_vertical_pixels} * f),
                word(int64_t{settings.mInitialTopDummyPixels} * f),
                word(settings.mInitialLeftDummyPixels),
                word(settings.no_horizontal_pixels),
                word(settings.mInitialRightDummyPixels)};
    }

    const std::size_t mSlot;
    const char* const mDir;
    uint32_t mResult = kResultSuccess;
    bool mDebug = false;
    int32_t mLoaderStatus = THeadData::kLoaded;
};

// Runs the initialisation; an exception that escapes it is logged and ends as a failure.
uint32_t RunInitialisation(TCameraInitialisation& initialisation) noexcept {
    try {
        return initialisation.Run();
    } catch (const std::exception& exception) {
        OrvelLog::Record{OrvelLog::Severity::error, kName, __LINE__} << "Initialisation failed: "
                                                                     << exception.what();
    } catch (...) {
        OrvelLog::Record{OrvelLog::Severity::error, kName, __LINE__} << "Initialisation failed";
    }
    return kResultError;
}

bool IsOpen(TSlotState state) {
    return state == TSlotState::initialised || state == TSlotState::acquiring;
}

}  // namespace

unsigned int Initialize(const char* dir) {
    return TApiCall::GuardedOwner([&](TApiCall& call) {
        const std::size_t slot = CurrentSlotIndex();
        OrvelLog::Record{OrvelLog::Severity::info, kName, __LINE__} << "Initialize: " << slot;
        call.Params("Params: dir[ %s ]\n", dir != nullptr ? dir : "");
        if (!AreCameraSystemsCounted()) {
            EnumerateCameraSystems();
        }
        EnsureSDKProcess();
        TCameraInitialisation initialisation(slot, dir);
        {
            // The wait for another process's start-up outlasts the process end's wait for the
            // calls in progress: it gives up when this process begins to end (or its library to
            // unload), and the call then starts nothing, as the calls after it do not.
            const TInitialisationSemaphoreWait wait;
            if (wait.ProcessEnding()) {
                return kResultNotInitialised;
            }
            if (!wait.Obtained()) {
                OrvelLog::Record{OrvelLog::Severity::warning, kName, __LINE__}
                    << "Initialisation semaphore not obtained; going on without it";
            }
            ovsys_InitialiseUSBDevices();
            const auto system = static_cast<int32_t>(slot);
            bool owner = false;
            const uint32_t selected = SetCurrentSystemIndex(system, &owner);
            if (selected != kResultSuccess) {
                return selected;
            }
            // A line of this process for a slot that is not open is stale: it is replaced.
            if (owner && IsOpen(gSlotState[slot].load())) {
                return kResultSuccess;
            }
            call.SetResult(RunInitialisation(initialisation));
        }
        const uint32_t result = call.GetResult();
        if (result != kResultSuccess &&
            !(result == kReadoutProgramNotLoaded && initialisation.IsDebug())) {
            SetCurrentSlotState(TSlotState::deviceOnly);
            ShutDown();
        }
        return call.Finish("Result: ui ret[ %u ]\n", call.GetResult());
    });
}
