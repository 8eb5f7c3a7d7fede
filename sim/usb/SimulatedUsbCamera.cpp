// A simulated USB camera. Requests go first to the controller (silicon, boot loader, loader
// program) and otherwise to the running camera firmware. When a download starts the camera
// firmware the device leaves the bus and comes back at once on the same port with the camera's
// vendor id, product id, pipes and the firmware's release; a program that is no camera firmware
// leaves an FX2 as it was (the silicon keeps it enumerated) and takes an FX3 off the bus until
// the camera loses power.
#include "sim/usb/SimulatedUsbCamera.h"

#include <algorithm>
#include <cerrno>
#include <stdexcept>
#include <utility>

#include "device/UsbIds.h"
#include "util/Clock.h"

namespace OrvelSim {
namespace {

constexpr uint16_t kFx3BootProductId = 0x00F3;

bool UsesFx3(int32_t productId) {
    return productId == 18 || productId == 22;
}

}  // namespace

std::shared_ptr<SimulatedUsbCamera> SimulatedUsbCamera::Attach(std::shared_ptr<SimulatedUsbBus> bus,
                                                               SimulatedHead& head,
                                                               UsbCameraOptions options) {
    auto camera = std::make_shared<SimulatedUsbCamera>(Private{}, std::move(bus), head, options);
    std::weak_ptr<SimulatedUsbCamera> weak = camera;
    camera->mDevice->SetVendorHandler(
        [weak](const UsbControlSetup& setup, std::span<uint8_t> data) {
            const auto self = weak.lock();
            return self ? self->Serve(setup, data) : -ENODEV;
        });
    std::lock_guard lock(camera->mMutex);
    if (options.pluggedIn && !camera->PlugInLocked(camera->mPlace)) {
        throw std::logic_error("another device is plugged in at the camera's port");
    }
    return camera;
}

SimulatedUsbCamera::SimulatedUsbCamera(Private, std::shared_ptr<SimulatedUsbBus> bus,
                                       SimulatedHead& head, const UsbCameraOptions& options)
    : mBus(std::move(bus)),
      mHead(head),
      mSequencer(SequencerRecorder::InstallOn(head.Bus())),
      mOptions(options),
      mController(UsesFx3(head.Description().productId) ? UsbControllerKind::Fx3
                                                        : UsbControllerKind::Fx2),
      mFirmware(head, options.firmware),
      mPlace(options.place),
      mFirstAddress(options.address) {
    if (options.programmed) {
        UsbFirmwareIdentity identity;
        identity.vendorId = OrvelUsb::kCameraVendorId;
        const bool fx3 = mController.Kind() == UsbControllerKind::Fx3;
        identity.release = fx3 ? kFx3FirmwareRelease : kFx2FirmwareRelease;
        identity.bcdUsb = fx3 ? UsbFirmwareIdentity::kUsb3 : UsbFirmwareIdentity::kUsb2;
        mController.StartFirmware(identity);
        mDevice = std::make_shared<SimulatedUsbDevice>(CameraProfile(identity));
    } else {
        mDevice = std::make_shared<SimulatedUsbDevice>(UnprogrammedProfile());
    }
    ConnectAcquisitionEngine();
}

// The engine hears the start, abort and stop commands, the FX3 abort register, the sequencer's
// run register and the metadata counter reset, and answers the event-count request.
void SimulatedUsbCamera::ConnectAcquisitionEngine() {
    mEngine = std::make_unique<UsbFrameEngine>(
        mHead, *mDevice, [this] { CableComesOut(); }, mSequencer);
    UsbFrameEngine* const engine = mEngine.get();
    mFirmware.SetDecodeCommandHook(
        [engine](uint16_t command) { engine->OnDecodeCommand(command); });
    mFirmware.SetEventCountSource([engine] { return engine->EventCounts(); });
    mFirmware.SetStopCommandHook([engine] { engine->OnStopCommand(); });
    for (const uint8_t reg : {UsbFrameEngine::kRegisterAbort, UsbFrameEngine::kRegisterSequencerRun,
                              UsbFramePlan::kRegisterMetadata}) {
        mHead.Controller().SetWriteHook(reg, [engine, reg](std::span<const uint8_t> written) {
            engine->OnFrontEndWrite(reg, written);
        });
    }
}

SimulatedUsbCamera::~SimulatedUsbCamera() {
    // The engine's thread pulls the cable through this camera, which reads mEngine: it ends before
    // the camera lets go of the engine, and a replug it scheduled then is dropped after it.
    mEngine->Shutdown();
    mScheduledReplug.Stop();
    for (const uint8_t reg : {UsbFrameEngine::kRegisterAbort, UsbFrameEngine::kRegisterSequencerRun,
                              UsbFramePlan::kRegisterMetadata}) {
        mHead.Controller().SetWriteHook(reg, nullptr);
    }
    mEngine.reset();
    mDevice->SetVendorHandler(nullptr);
    mBus->Detach(*mDevice);
}

UsbControllerKind SimulatedUsbCamera::ControllerKind() const {
    return mController.Kind();
}

UsbControllerProgram SimulatedUsbCamera::Program() const {
    std::lock_guard lock(mMutex);
    return mController.Program();
}

bool SimulatedUsbCamera::IsPluggedIn() const {
    std::lock_guard lock(mMutex);
    return mPluggedIn;
}

uint16_t SimulatedUsbCamera::ProductId() const {
    return static_cast<uint16_t>(mHead.Description().productId);
}

std::vector<UsbControllerMemory::Run> SimulatedUsbCamera::ControllerMemory() const {
    std::lock_guard lock(mMutex);
    return mController.Memory().Runs();
}

// The series the camera may be running goes on; what it sends no longer reaches a host.
void SimulatedUsbCamera::Unplug() {
    std::lock_guard lock(mMutex);
    mBus->Detach(*mDevice);
    mPluggedIn = false;
    mEngine->OnUnplugged();
}

// The cable comes out once: scheduled to go back in, it stays in through the series that follow.
void SimulatedUsbCamera::CableComesOut() {
    Unplug();
    FaultSwitches& faults = mHead.Faults();
    const int32_t afterMs = faults.usbReplugAfterMs.load();
    if (afterMs < 0) {
        return;
    }
    faults.usbUnplugAfterFrames = -1;
    mScheduledReplug.Schedule(
        OrvelUtility::SdkClock::Microseconds() + static_cast<uint64_t>(afterMs) * 1000,
        faults.usbReplugPowerLost.load());
}

void SimulatedUsbCamera::Replug(bool powerLost) {
    std::lock_guard lock(mMutex);
    ReplugLocked(powerLost, mPlace);
}

void SimulatedUsbCamera::PlugInto(const UsbPlace& place, bool powerLost) {
    std::lock_guard lock(mMutex);
    if (mPluggedIn) {
        throw std::logic_error("the camera's cable is in");
    }
    if (!ReplugLocked(powerLost, place)) {
        throw std::logic_error("another device is plugged in at that port");
    }
}

// A controller that crashed off the bus stays off until it loses power, wherever its cable goes.
bool SimulatedUsbCamera::ReplugLocked(bool powerLost, const UsbPlace& place) {
    if (powerLost) {
        LosePowerLocked();
    }
    if (mPluggedIn) {
        return true;
    }
    if (mOffBusUntilPowerLoss) {
        mPlace = place;
        return true;
    }
    return PlugInLocked(place);
}

void SimulatedUsbCamera::LosePower() {
    std::lock_guard lock(mMutex);
    LosePowerLocked();
}

void SimulatedUsbCamera::LosePowerLocked() {
    mEngine->Stop();
    mController.PowerCycle();
    mFirmware.Restart();
    mSequencer->Clear();
    mDevice->SetProfile(UnprogrammedProfile());
    mOffBusUntilPowerLoss = false;
    if (mPluggedIn) {
        mBus->Reenumerate(*mDevice);
    }
}

// The link's drop reaches the engine as an unplug does; the bus keeps the camera's place for it.
void SimulatedUsbCamera::LinkBlip() {
    std::lock_guard lock(mMutex);
    if (!mPluggedIn) {
        return;
    }
    mBus->Reenumerate(*mDevice);
    mEngine->OnUnplugged();
}

UsbPlace SimulatedUsbCamera::Place() const {
    std::lock_guard lock(mMutex);
    return mPlace;
}

bool SimulatedUsbCamera::PlugInLocked(const UsbPlace& place) {
    if (!mBus->TryAttach(mDevice, place, std::exchange(mFirstAddress, uint8_t{0}))) {
        return false;
    }
    mPluggedIn = true;
    mPlace = place;
    if (const auto description = mBus->Describe(*mDevice); description) {
        mPlace.port = description->portPath.back();
    }
    return true;
}

// The USB faults of the head's switches hit every vendor request, the controller's own included.
void SimulatedUsbCamera::SetRequestObserver(RequestObserver observer) {
    std::lock_guard lock(mObserverMutex);
    mObserver = std::move(observer);
}

int SimulatedUsbCamera::Serve(const UsbControlSetup& setup, std::span<uint8_t> data) {
    RequestObserver observer;
    {
        std::lock_guard lock(mObserverMutex);
        observer = mObserver;
    }
    if (observer) {
        observer(setup);
    }
    const FaultSwitches& faults = mHead.Faults();
    if (faults.usbTimeout) {
        return -ETIMEDOUT;
    }
    if (faults.usbStall) {
        return -EPIPE;
    }
    std::lock_guard lock(mMutex);
    if (const auto answer = mController.Serve(setup, data)) {
        if (answer->programStarted) {
            ProgramStarted();
        }
        return answer->result;
    }
    return mFirmware.Serve(setup, data, *mDevice, mController.Firmware()->release);
}

void SimulatedUsbCamera::ProgramStarted() {
    const UsbControllerProgram program = mController.Program();
    if (program == UsbControllerProgram::CameraFirmware) {
        mEngine->Stop();
        mFirmware.Restart();
        if (!mOptions.returnsAfterDownload) {
            mBus->Detach(*mDevice);
            mPluggedIn = false;
            mOffBusUntilPowerLoss = true;
            return;
        }
        mDevice->SetProfile(CameraProfile(*mController.Firmware()));
        mBus->Reenumerate(*mDevice);
        return;
    }
    if (program == UsbControllerProgram::Crashed && mController.Kind() == UsbControllerKind::Fx3) {
        mBus->Detach(*mDevice);
        mPluggedIn = false;
        mOffBusUntilPowerLoss = true;
    }
}

UsbDeviceProfile SimulatedUsbCamera::UnprogrammedProfile() const {
    if (mController.Kind() == UsbControllerKind::Fx3) {
        return UsbDeviceProfile::UnprogrammedFx3(kFx3BootProductId);
    }
    UsbDeviceProfile profile = UsbDeviceProfile::UnprogrammedFx2();
    if (mOptions.idsBeforeFirmware) {
        profile.vendorId = OrvelUsb::kCameraVendorId;
        profile.productId = ProductId();
    }
    return profile;
}

UsbDeviceProfile SimulatedUsbCamera::CameraProfile(const UsbFirmwareIdentity& identity) const {
    UsbDeviceProfile profile = UsbDeviceProfile::Camera(ProductId(), identity.release);
    profile.vendorId = identity.vendorId;
    profile.bcdUsb = identity.bcdUsb;
    for (UsbEndpointDescription& endpoint : profile.endpoints) {
        endpoint.maxPacketSize = mOptions.maxPacketSize;
    }
    return profile;
}

}  // namespace OrvelSim
