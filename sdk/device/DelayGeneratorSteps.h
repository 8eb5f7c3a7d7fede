// The delay-generator steps of the camera device family that the acquisition paths call: the
// external generator programmed for the first image of a series, and the per-image gate-mode step
// of the head's own generator.
#pragma once

#include <cstdint>

class Device;

// Programs the external delay generator of `device`'s camera for the first image of a series
// (only with the per-image stepping option on).
void StartSeriesDelayGenerator(const Device& device);

// The per-image gate-mode step of the head's own delay generator, for every frame event.
void StepHeadGateMode(uint32_t cameraIndex, int32_t imageNumber);
