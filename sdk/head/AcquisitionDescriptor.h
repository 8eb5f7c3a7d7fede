// The record of an acquisition the head controller hands its camera device before the
// acquisition starts.
#pragma once

#include <cstdint>

#include "device/Device.h"

struct TAcquisitionDescriptor {
    uint32_t accumulations = 0;
    uint32_t images = 0;
    uint32_t acquisitionMode = 0;
    uint32_t circularBuffer = 0;  // 1: frames go to the acquisition memory's circular buffer
    uint32_t bufferCapacity = 0;  // images the circular buffer holds
    uint32_t timingShift = 0;
    uint32_t transferBlockCount = 0;
    uint32_t preScans = 0;

    // The eight words in the order the device takes them.
    TAcquisitionParameters Words() const {
        return {accumulations,  images,      acquisitionMode,    circularBuffer,
                bufferCapacity, timingShift, transferBlockCount, preScans};
    }
};
