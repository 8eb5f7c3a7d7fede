// A simulated camera whose sensor adds neither read noise nor dark charge: its pixels hold the
// bias and the light alone, so that a test of the simulator can work out what each must hold.
#pragma once

#include "sim/config/SimulationDescription.h"

namespace OrvelTest {

// The description's defaults (a PCI camera in section Camera1, head structure version 30) with a
// 16-bit converter whose dark level is `biasCounts`.
inline OrvelSim::CameraDescription NoiseFreeCamera(double biasCounts) {
    OrvelSim::CameraDescription camera;
    camera.section = "Camera1";
    camera.structureVersion = 30;
    camera.sensor.readNoiseCounts = 0.0;
    camera.sensor.darkElectronsPerSecond = 0.0;
    camera.sensor.biasCounts = biasCounts;
    camera.sensor.adcBits = 16;
    return camera;
}

}  // namespace OrvelTest
