// A shipped simulated camera in slot 0 ready to acquire through the API: brought up by Initialize
// and set to a small image read from the sensor's corner. The per-slot acquisition values and the
// filter mode are reset afterwards.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include <gtest/gtest.h>

#include "api/CameraSlots.h"
#include "api/FilterMode.h"
#include "api/ShippedCameraFixture.h"
#include "api/SlotTemperatureState.h"
#include "api/orvelsdk.h"

namespace OrvelTest {

template <class Base>
class AcquisitionTest : public Base {
protected:
    static constexpr int32_t kWidth = 64;
    static constexpr int32_t kHeight = 16;
    static constexpr int32_t kPixels = kWidth * kHeight;

    // The slot's temperature thread writes its temperature state until the camera is shut down.
    void TearDown() override {
        Base::TearDown();
        StoreFilterMode(0);
        for (std::size_t slot = 0; slot < kCameraSlotCount; ++slot) {
            gSlotSavedAcquisitionMode[slot].store(0);
            gSlotPixelsPerImage[slot].store(0);
            gSlotRequestedKinetics[slot].store(0);
            gSlotTemperatureState[slot] = {};
        }
    }

    // Slot 0 brought up by Initialize, set through the API to a small image (the sensor's corner)
    // exposed 1 ms, and then given `prepare`'s settings (what a caller sets through the API),
    // waiting to be applied.
    Micro& Ready(const std::function<void(TAcqData&)>& prepare = nullptr) {
        Micro& micro = this->InitializeShippedCamera();
        EXPECT_EQ(SetReadMode(4), 20002u);
        EXPECT_EQ(SetImage(1, 1, 1, kWidth, 1, kHeight), 20002u);
        EXPECT_EQ(SetExposureTime(0.001f), 20002u);
        EXPECT_EQ(SetAccumulationCycleTime(0.0f), 20002u);
        if (prepare) {
            prepare(*gSlotAcqData[0]);
        }
        gSlotSettingsChanged[0].store(1);
        return micro;
    }
};

}  // namespace OrvelTest
