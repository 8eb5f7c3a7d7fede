// One USB camera on the simulated bus: the Cypress controller in front, the camera firmware with
// the head core behind it once a download has started it, the acquisition engine that streams its
// frames, and the camera's place on the bus: plugged in as an unprogrammed controller, back with
// the camera's identity after a download, unplugged and replugged (with or without losing power).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <span>

#include "sim/head/SequencerRecorder.h"
#include "sim/head/SimulatedHead.h"
#include "sim/usb/ScheduledReplug.h"
#include "sim/usb/SimulatedUsbBus.h"
#include "sim/usb/SimulatedUsbDevice.h"
#include "sim/usb/UsbController.h"
#include "sim/usb/UsbFrameEngine.h"
#include "sim/usb/UsbHeadFirmware.h"

namespace OrvelSim {

struct UsbCameraOptions {
    bool programmed = false;           // the camera firmware runs from the start (no download)
    bool returnsAfterDownload = true;  // false: a downloaded controller leaves the bus for good
    // An FX2 whose boot EEPROM gives it the camera's vendor and product id before any firmware
    // runs (release 0x0001, no pipes); otherwise it shows the Cypress ids.
    bool idsBeforeFirmware = false;
    UsbHeadFirmwareOptions firmware;
    // Packet size of the camera's pipes once its firmware runs: 512 on a high-speed link, 64 on
    // a full-speed one.
    uint16_t maxPacketSize = 512;
    // Bus, hubs and port (0: the next free port there); the camera keeps its place through
    // re-enumerations and replugs.
    UsbPlace place;
    // The address the camera first plugs in under when it is free; 0: the bus's next free one.
    uint8_t address = 0;
    // false: the camera's cable is out at first, until Replug or PlugInto puts it in.
    bool pluggedIn = true;
};

class SimulatedUsbCamera : public std::enable_shared_from_this<SimulatedUsbCamera> {
public:
    // The releases the firmware stand-ins carry.
    static constexpr uint16_t kFx2FirmwareRelease = 0x0050;
    static constexpr uint16_t kFx3FirmwareRelease = 0x0060;

    // Plugs a camera with `head` (which outlives it) behind it into `bus`: an FX3 controller for
    // products 18 and 22, an FX2 for the others. Throws std::logic_error when another device has
    // its port.
    static std::shared_ptr<SimulatedUsbCamera> Attach(std::shared_ptr<SimulatedUsbBus> bus,
                                                      SimulatedHead& head,
                                                      UsbCameraOptions options = {});
    // Ends the acquisition engine's thread, drops a replug not yet due and unplugs the camera.
    ~SimulatedUsbCamera();
    SimulatedUsbCamera(const SimulatedUsbCamera&) = delete;
    SimulatedUsbCamera& operator=(const SimulatedUsbCamera&) = delete;

    UsbControllerKind ControllerKind() const;
    UsbControllerProgram Program() const;
    bool IsPluggedIn() const;
    // The camera's product id, which it shows once its firmware runs.
    uint16_t ProductId() const;
    SimulatedUsbDevice& Device() { return *mDevice; }
    SimulatedHead& Head() { return mHead; }
    // The firmware's state; read it while the host makes no request.
    UsbHeadFirmware& Firmware() { return mFirmware; }
    // The acquisition engine: its frame settings, counters and the head-flag announcement.
    UsbFrameEngine& Acquisition() { return *mEngine; }
    // The head's sequencer memory, whose program the engine reads its frames from.
    SequencerRecorder& Sequencer() { return *mSequencer; }
    // What the downloads left in the controller's memory.
    std::vector<UsbControllerMemory::Run> ControllerMemory() const;

    // Called with every vendor request that reaches the camera, on the host's thread that made
    // it, before the camera answers it; no lock of the camera is held. Null: none.
    using RequestObserver = std::function<void(const UsbControlSetup& setup)>;
    void SetRequestObserver(RequestObserver observer);

    // The bus events below may come at any time from any thread, a series running or not; see
    // sim/system/UsbHotPlug.h for the locks they take.

    // The cable comes out; the camera keeps its power and so its firmware.
    void Unplug();
    // The cable goes back in: the camera comes back as it left, or, when it lost power meanwhile,
    // as an unprogrammed controller again with an empty sequencer (a camera still plugged in then
    // re-enumerates). It stays out while another device has its port.
    void Replug(bool powerLost = false);
    // As Replug, into `place` (port 0: the next free port there), which is the camera's place from
    // then on: another port, hub or bus. Throws std::logic_error when the cable is in or another
    // device has that port.
    void PlugInto(const UsbPlace& place, bool powerLost = false);
    // The camera loses power and gets it back, its cable staying as it is: plugged in, it
    // re-enumerates at once under a new address as an unprogrammed controller with an empty
    // sequencer; out, it comes back so when the cable goes in. Replug(true) in one step.
    void LosePower();
    // The link drops and comes back at once (a cable that shook, a hub that reset): the camera
    // leaves the bus and comes back at its place under a new address, its firmware kept. Nothing
    // when the cable is out.
    void LinkBlip();
    // Where the camera is plugged in, or where its cable was last (or is to go in first).
    UsbPlace Place() const;
    // What reached the camera's device from the host since the camera was made.
    UsbDeviceTraffic Traffic() const { return mDevice->Traffic(); }

private:
    struct Private {};

public:
    SimulatedUsbCamera(Private, std::shared_ptr<SimulatedUsbBus> bus, SimulatedHead& head,
                       const UsbCameraOptions& options);

private:
    int Serve(const UsbControlSetup& setup, std::span<uint8_t> data);
    void ProgramStarted();
    UsbDeviceProfile UnprogrammedProfile() const;
    UsbDeviceProfile CameraProfile(const UsbFirmwareIdentity& identity) const;
    // The cable goes in at `place`; false when another device has its port.
    bool PlugInLocked(const UsbPlace& place);
    bool ReplugLocked(bool powerLost, const UsbPlace& place);
    void LosePowerLocked();
    void ConnectAcquisitionEngine();
    // The frame engine's unplug (FaultUsbUnplugAfterFrames), and the replug its fault switches
    // schedule.
    void CableComesOut();

    const std::shared_ptr<SimulatedUsbBus> mBus;
    SimulatedHead& mHead;
    const std::shared_ptr<SequencerRecorder> mSequencer;
    const UsbCameraOptions mOptions;
    mutable std::mutex mMutex;
    UsbController mController;
    UsbHeadFirmware mFirmware;
    std::shared_ptr<SimulatedUsbDevice> mDevice;
    std::unique_ptr<UsbFrameEngine> mEngine;
    UsbPlace mPlace;
    uint8_t mFirstAddress = 0;  // asked for at the first plug only
    bool mPluggedIn = false;
    bool mOffBusUntilPowerLoss = false;
    std::mutex mObserverMutex;
    RequestObserver mObserver;
    ScheduledReplug mScheduledReplug{[this](bool powerLost) { Replug(powerLost); }};
};

}  // namespace OrvelSim
