// Test support for USB acquisitions against the simulated camera: a fixture that opens a camera
// whose engine sends a known test pattern, sets an acquisition up on both sides the way the head
// controller's preparation does (frame grouping and bit-depth registers, metadata, the device's
// parameters and ring buffer), and waits in SDK time.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <vector>

#include "UsbCameraSimulation.h"
#include "device/DeviceTables.h"
#include "device/DeviceUSBRequests.h"
#include "device/SystemIndexDevice.h"
#include "support/ScopedTimeScale.h"
#include "util/Clock.h"

namespace OrvelTest {

struct AcquisitionSetup {
    uint32_t framesPerImage = 1;
    uint32_t images = 1;  // series length
    uint32_t mode = 3;    // kinetic series; 5 runs until aborted
    uint32_t framesPerTransfer = 1;
    uint32_t bytesPerPixel = 2;
    bool metadata = false;
    uint32_t metadataBlockBytes = 72;
    uint32_t bufferImages = 8;
    uint32_t triggerMode = 0;
    bool ring16Bit = true;
};

class UsbAcquisitionTest : public UsbCameraTest {
protected:
    void TearDown() override {
        mAcquiringDevice.reset();
        UsbCameraTest::TearDown();
    }

    // The device OpenCamera opened, or the one the base fixture opened. A device with running
    // threads is a plain DeviceUSB: nothing of a derived test class is torn down under them.
    DeviceUSB& Device() {
        return mAcquiringDevice ? *mAcquiringDevice
                                : static_cast<DeviceUSB&>(UsbCameraTest::Device());
    }
    // Camera 0's device, opened after closing one opened before.
    DeviceUSB& OpenPlainDevice() {
        mAcquiringDevice.reset();
        mAcquiringDevice =
            std::make_unique<DeviceUSB>(Controller(), 0, DeviceOfSystemIndex(0).usbKey);
        return *mAcquiringDevice;
    }
    void CloseDevice() {
        mAcquiringDevice.reset();
        UsbCameraTest::CloseDevice();
    }

    // SDK time: generous, the clock is scaled (6 s at the fixture's scale, for a loaded machine
    // and the sanitizer builds).
    static constexpr uint32_t kWaitMs = 600000;
    static constexpr double kTimeScale = 100.0;

    // A programmed camera of `productId` whose engine sends the test pattern over a 32 x 4 area,
    // one frame a millisecond, and the device opened with its threads running.
    DeviceUSB& OpenCamera(int32_t productId = 12) {
        mAcquiringDevice.reset();
        AttachProgrammedCamera(productId);
        ForgetCameraRecords();
        OrvelSim::UsbFrameSettings settings;
        settings.area = {1, 32, 1, 4, 1, 1};
        settings.testPattern = true;
        Camera().Acquisition().SetSettings(settings);
        // Both sides take the byte order from the board id the head reports.
        Controller().frontEndBoardId = Head().Controller().RegisterByte(0);
        DeviceUSB& device = OpenPlainDevice();
        device.OpenDeviceStep2(1);
        device.StartEventThread();
        device.SetDriverEvent(mDriverEvent.GetHandle());
        device.SetTimeStampClockPeriod(25.0F);
        return device;
    }

    uint32_t FramePixels() const { return 32 * 4; }

    // The per-camera records of camera 0 as a new process has them; no device may be open.
    static void ForgetCameraRecords() {
        OrvelDevice::NotifyRecord(0) = {};
        OrvelDevice::Words(0) = {};
        OrvelDevice::Spool(0) = {};
        OrvelDevice::FrameCallback(0) = {};
    }

    // Both sides set up for `setup`; the ring handed out for its pixel type.
    void Prepare(const AcquisitionSetup& setup) {
        mSetup = setup;
        DeviceUSB& device = Device();
        Controller().framePixels = FramePixels();
        const bool endless = setup.mode == 5 || setup.mode == 7;
        const uint32_t frames = endless ? 0 : setup.images * setup.framesPerImage;
        Controller().expectedFrames = frames;
        device.SetBytesPerPixel(setup.bytesPerPixel);
        WriteFrontEnd(241, setup.bytesPerPixel == 4 ? 1 : 0);
        OrvelSim::UsbFrameSettings settings = Camera().Acquisition().Settings();
        settings.metadataBlockBytes = setup.metadataBlockBytes;
        Camera().Acquisition().SetSettings(settings);
        device.SetMetaDataBlockSize(setup.metadataBlockBytes);
        device.SetMetaData(setup.metadata ? 1 : 0);
        WriteFrontEnd(144, static_cast<uint8_t>((setup.framesPerTransfer >> 8) & 0x3F));
        WriteFrontEnd(145, static_cast<uint8_t>(setup.framesPerTransfer));
        WriteFrontEnd(146, static_cast<uint8_t>(frames >> 8));
        WriteFrontEnd(147, static_cast<uint8_t>(frames));
        device.SetAcquisitionParameters({setup.framesPerImage, setup.images, setup.mode, 0,
                                         setup.bufferImages, 0, setup.framesPerTransfer, 0});
        device.SetTriggerMode(setup.triggerMode);
        mRing16 = nullptr;
        mRing32 = nullptr;
        if (setup.ring16Bit) {
            device.Allocate(mRing16, setup.bufferImages * EvenPixels());
            ASSERT_NE(mRing16, nullptr);
            std::fill_n(mRing16, setup.bufferImages * EvenPixels(), uint16_t{0});
        } else {
            device.Allocate(mRing32, setup.bufferImages * FramePixels());
            ASSERT_NE(mRing32, nullptr);
            std::fill_n(mRing32, setup.bufferImages * FramePixels(), 0u);
        }
    }

    void WriteFrontEnd(uint8_t reg, uint8_t value) {
        ASSERT_EQ(Device().I2CWrite(OrvelUsb::kFrontEndDevice, reg, value), kSuccess);
    }

    uint32_t EvenPixels() const { return (FramePixels() + 1) & ~1u; }

    // Polls `done` every millisecond of SDK time for up to `timeoutMs`; its final answer.
    static bool WaitUntil(const std::function<bool()>& done, uint32_t timeoutMs = kWaitMs) {
        const uint64_t start = OrvelUtility::SdkClock::Microseconds();
        while (!done()) {
            if (OrvelUtility::SdkClock::Microseconds() - start > uint64_t{timeoutMs} * 1000) {
                return done();
            }
            SleepMilliseconds(1);
        }
        return true;
    }

    // Starts and waits until the series has ended by itself (the device idle again).
    void RunToTheEnd() {
        ASSERT_EQ(Device().StartAcquisition(), kSuccess);
        ASSERT_TRUE(WaitUntil([this] { return State() == 1; })) << "the series did not end";
    }

    int32_t State() {
        int32_t state = 0;
        Device().GetAcquisitionState(state);
        return state;
    }

    // What the camera sends as pixel k of the frame with frame count `frame`.
    uint32_t PatternPixel(uint64_t frame, uint32_t k) const {
        const auto value = static_cast<uint32_t>(frame * 1000 + k);
        return mSetup.bytesPerPixel == 2 ? (value & 0xFFFF) : value;
    }

    // The ring slot's pixels, widened.
    std::vector<uint32_t> Slot(uint32_t slot) const {
        std::vector<uint32_t> pixels(FramePixels());
        for (uint32_t k = 0; k < FramePixels(); ++k) {
            pixels[k] = mRing16 != nullptr ? mRing16[slot * EvenPixels() + k]
                                           : mRing32[slot * FramePixels() + k];
        }
        return pixels;
    }

    // The slot an image of frames `firstFrame`... (frame counts) should hold.
    std::vector<uint32_t> ExpectedSlot(uint64_t firstFrame, uint32_t frames) const {
        std::vector<uint32_t> pixels(FramePixels(), 0);
        for (uint32_t f = 0; f < frames; ++f) {
            for (uint32_t k = 0; k < FramePixels(); ++k) {
                pixels[k] += PatternPixel(firstFrame + f, k);
                if (mRing16 != nullptr) {
                    pixels[k] &= 0xFFFF;
                }
            }
        }
        return pixels;
    }

    OrvelUtility::TOrvelEvent& DriverEvent() { return mDriverEvent; }

private:
    ScopedTimeScale mFast{kTimeScale};
    std::unique_ptr<DeviceUSB> mAcquiringDevice;
    OrvelUtility::TOrvelEvent mDriverEvent{false, false};
    AcquisitionSetup mSetup;
    uint16_t* mRing16 = nullptr;
    uint32_t* mRing32 = nullptr;
};

}  // namespace OrvelTest
