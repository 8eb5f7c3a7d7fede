// A shipped simulated camera (default.ini's PCI camera, or usb-emccd.ini's USB camera) in slot 0
// with its head data loaded from the head's structure EEPROM into the slot's camera information
// object, as initialisation leaves an EMCCD head, and the capability record built after it.
#pragma once

#include <memory>
#include <utility>

#include <gtest/gtest.h>

#include "api/CameraInformation.h"
#include "api/ShippedCameraFixture.h"
#include "head/HeadData.h"

namespace OrvelTest {

template <class Base>
class InformationTest : public Base {
protected:
    void TearDown() override {
        gSlotCameraInformation[0].reset();
        Base::TearDown();
    }

    TCameraInformation& PutInformationInSlot() {
        Micro& micro = this->PutShippedCameraInSlot();
        auto headData = std::make_unique<THeadData>(micro, this->Settings());
        EXPECT_EQ(headData->Load(true), THeadData::kLoaded) << headData->GetErrorText();
        gSlotCameraInformation[0] =
            std::make_unique<TCameraInformation>(std::move(headData), this->Settings());
        this->BuildCapabilities();
        gSlotSettingsChanged[0].store(0);
        return Information();
    }

    TCameraInformation& Information() { return *gSlotCameraInformation[0]; }
    THeadDescription& Description() { return Information().GetHeadData()->Description; }

    // A head data record of its own, loaded from what the head's EEPROM holds now.
    std::unique_ptr<THeadData> LoadFreshHeadData() {
        auto headData = std::make_unique<THeadData>(*gSlotMicro[0], mScratchSettings);
        EXPECT_EQ(headData->Load(false), THeadData::kLoaded) << headData->GetErrorText();
        return headData;
    }

private:
    TAcqData mScratchSettings;
};

using InformationPciTest = InformationTest<ApiShippedPciTest>;
using InformationUsbTest = InformationTest<ApiShippedUsbTest>;

}  // namespace OrvelTest
