// A shipped simulated camera in slot 0 ready to acquire through the API: its head data loaded as
// initialisation loads it, an acquisition buffer, and a small image read from the sensor's
// corner. The per-slot acquisition values and the filter mode are reset afterwards.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include <gtest/gtest.h>

#include "api/CameraSlots.h"
#include "api/FilterMode.h"
#include "api/ShippedCameraFixture.h"
#include "api/SlotTemperatureState.h"
#include "device/Device.h"
#include "head/HeadData.h"
#include "head/PreAmpGainMap.h"

namespace OrvelTest {

template <class Base>
class AcquisitionTest : public Base {
protected:
    static constexpr int32_t kWidth = 64;
    static constexpr int32_t kHeight = 16;
    static constexpr int32_t kPixels = kWidth * kHeight;

    void TearDown() override {
        StoreFilterMode(0);
        for (std::size_t slot = 0; slot < kCameraSlotCount; ++slot) {
            gSlotSavedAcquisitionMode[slot].store(0);
            gSlotPixelsPerImage[slot].store(0);
            gSlotRequestedKinetics[slot].store(0);
            gSlotTemperatureState[slot] = {};
        }
        Base::TearDown();
    }

    static void SmallImage(TAcqData& s) {
        s.readout_mode = 4;
        s.FullImageHStart = 1;
        s.FullImageHEnd = kWidth;
        s.FullImageVStart = 1;
        s.FullImageVEnd = kHeight;
        s.FullImageHBin = 1;
        s.FullImageVBin = 1;
        s.FullResolution = 0;  // as SetImage leaves it
        s.exposure_time = 0.001f;
        s.accumulate_cycle_time = 0.0f;
        s.kinetic_cycle_time = 0.0f;
    }

    // Slot 0 over the camera with the small image and then `prepare`'s settings, its acquisition
    // buffer made and the settings waiting to be applied.
    Micro& Ready(const std::function<void(TAcqData&)>& prepare = nullptr) {
        Micro& micro = this->PutShippedCameraInSlot();
        TAcqData& settings = *gSlotAcqData[0];
        THeadData head(micro, settings);
        EXPECT_EQ(head.Load(true), THeadData::kLoaded);
        gSlotPreAmpGainMap[0] = std::make_unique<TPreAmpGainMap>(micro, settings);
        micro.SetPreAmpGainMap(gSlotPreAmpGainMap[0].get());
        micro.ReadFrontEndBoardId();  // as initialisation does: the pixels' byte order
        this->BuildCapabilities();
        SmallImage(settings);
        if (prepare) {
            prepare(settings);
        }
        EXPECT_EQ(micro.AllocateAcquisitionBuffer(kPixels, 16), 20002u);
        EXPECT_TRUE(micro.GetDevice()->AllocateCircularBuffer(kPixels));
        micro.StartEventThread();
        gSlotSettingsChanged[0].store(1);
        return micro;
    }
};

}  // namespace OrvelTest
