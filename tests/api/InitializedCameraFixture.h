// A simulated camera brought up as an application brings it up: Initialize over a detector.ini of
// an EMCCD head in the fixture's folder, ShutDown at the end; on USB the camera is attached,
// programmed, and the bus enumerated first.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>

#include "api/ApiFixture.h"
#include "api/CameraSystems.h"
#include "api/ShippedCameraFixture.h"
#include "api/orvelsdk.h"
#include "sim/config/SimulationDescription.h"
#include "sim/usb/SimulatedUsbCamera.h"
#include "support/ScopedWorkingDirectory.h"

namespace OrvelTest {

template <class Base>
class InitializedCameraTest : public ShippedCameraTest<Base> {
protected:
    // Shuts down whether or not InitializeCamera brought the camera up: a test may call
    // Initialize itself.
    void TearDown() override {
        this->ShutDownShippedCamera();
        this->TearDownSlots();
        ShippedCameraTest<Base>::TearDown();
    }

    void InitializeCamera() { this->InitializeShippedCamera(); }
};

// The PCI camera is the fixture's `Camera()`.
using InitializedPciCameraTest = InitializedCameraTest<ApiPciTest>;

// The shipped default camera, brought up by Initialize before each test.
class InitializedDefaultCameraTest : public InitializedPciCameraTest {
protected:
    OrvelSim::CameraDescription Camera() const override { return ShippedCamera("default.ini"); }
    void SetUp() override {
        InitializedPciCameraTest::SetUp();
        InitializeCamera();
    }
};

class InitializedUsbCameraTest : public InitializedCameraTest<ApiUsbTest> {
protected:
    void InitializeUsbCamera(const OrvelSim::CameraDescription& camera) {
        OrvelSim::UsbCameraOptions options;
        options.programmed = true;
        AttachCamera(camera, options);
        EnumerateCameraSystems();
        InitializeCamera();
    }
};

}  // namespace OrvelTest
