// The delay-generator steps of the camera device family: the external generator programmed for
// the first image of a series and moved on after each image, and the per-image gate-mode step of
// the head's own generator. They read and write the settings in the camera's notification record,
// which do not change while an acquisition runs.
#pragma once

#include <cstdint>

#include "device/DeviceTables.h"

class Device;

// Sends `delay` and, unless `delayOnly`, `width` (picoseconds) to the external delay generator
// that `record` names; nothing without one. Runs on the caller's thread.
void SendDelayGeneratorTimes(const OrvelDevice::CameraNotifyRecord& record, double delay,
                             double width, bool delayOnly);

// Programs the external delay generator of `device`'s camera for the first image of a series,
// only with the per-image stepping option (controller option 5) on.
void StartSeriesDelayGenerator(const Device& device);

// True for the acquisition event after which the gate steps: with the stepping option on, a
// frame event (status code 0) that completes image `imagesCompleted` (1 or more) other than the
// last of the series. Status events (errors, temperatures) never step the gate.
bool IsGateStepEvent(const OrvelDevice::CameraNotifyRecord& record, uint32_t statusCode,
                     int32_t imagesCompleted, int32_t framesIntoImage);

// Moves the gate delay on after image `imagesCompleted` (integer steps, or the step function
// with double stepping) and, for a step above 0, sends the new delay; for the head's own generator
// the new timing also goes to the head's front end.
void StepDelayGenerator(OrvelDevice::CameraNotifyRecord& record, int32_t imagesCompleted);

// The per-image gate-mode step of the head's own delay generator, for every frame event. Does
// nothing for a camera index outside 0 to 7.
void StepHeadGateMode(uint32_t cameraIndex, int32_t imageNumber);
