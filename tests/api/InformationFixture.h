// A shipped simulated camera (default.ini's PCI camera, or usb-emccd.ini's USB camera) brought up
// by Initialize, which loads its head data from the head's structure EEPROM into the slot's camera
// information object.
#pragma once

#include <memory>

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
        this->InitializeWithNothingPending();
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
