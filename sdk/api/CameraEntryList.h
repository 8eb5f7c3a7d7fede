// The per-camera entry list that Initialize makes beside the camera's block-only I2C adapter: it
// keeps the adapter for the camera's lifetime and holds no entries of its own.
#pragma once

#include "head/CameraI2c.h"

class TCameraEntryList {
public:
    // `cameraI2c` must outlive the list.
    explicit TCameraEntryList(TCameraI2c& cameraI2c) : mCameraI2c(cameraI2c) {}

    TCameraEntryList(const TCameraEntryList&) = delete;
    TCameraEntryList& operator=(const TCameraEntryList&) = delete;

    TCameraI2c& GetCameraI2c() const { return mCameraI2c; }

private:
    TCameraI2c& mCameraI2c;
};
