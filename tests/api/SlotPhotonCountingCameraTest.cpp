// The photon-counting strategies' camera over the current slot: a generic strategy's settings
// reach the PCI card at the acquisition preparation, a register-holding head takes its thresholds
// through the API's raw I2C calls with the external bus restored, and another slot's head
// controller gets no camera.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <memory>

#include "api/AcquisitionFixture.h"
#include "api/AcquisitionPreparation.h"
#include "api/CameraSlots.h"
#include "api/HeadAccessEntryPoints.h"
#include "api/LoadedHeadFixture.h"
#include "api/ProcessFrame.h"
#include "api/SlotPhotonCountingCamera.h"
#include "api/orvelsdk.h"
#include "head/Micro.h"
#include "head/MicroSlotTables.h"
#include "settings/PhotonCounting.h"
#include "support/EmccdDetectorIni.h"
#include "util/CriticalSection.h"

namespace {

using OrvelTest::ApiShippedPciTest;

// A head detector.ini calls a photon-counting one; Initialize gives its settings the strategy.
class SlotPhotonCountingPreparationTest : public OrvelTest::AcquisitionTest<ApiShippedPciTest> {
protected:
    std::string DetectorIni() const override {
        return OrvelTest::EmccdDetectorIniWith("PhotonCountingCCD=1\n");
    }
};

TEST_F(SlotPhotonCountingPreparationTest, PreparationHandsTheSettingsToTheCurrentCamera) {
    Ready();
    ASSERT_EQ(SetAcquisitionMode(3), 20002u);
    ASSERT_EQ(SetNumberKinetics(2), 20002u);
    ASSERT_NE(Settings().GetPhotonCounting(), nullptr) << "Initialize installs the strategy";
    EXPECT_EQ(Settings().PhotonCountingCCD, 1);
    ASSERT_NE(Card().PhotonCounting(), (std::array<uint32_t, 3>{0, 1000, 65535}));
    ASSERT_EQ(PrepareAcquisition(), 20002u);
    EXPECT_TRUE(Settings().GetPhotonCounting()->IsEnabled());
    // Enabled, but no division mode: flag 0 with the reset thresholds.
    EXPECT_EQ(Card().PhotonCounting(), (std::array<uint32_t, 3>{0, 1000, 65535}));
}

TEST_F(SlotPhotonCountingPreparationTest, OnlyTheCurrentSlotGetsTheCamera) {
    InitializeShippedCamera();
    IMicroSlotTables* const tables = GetMicroSlotTables();
    ASSERT_NE(tables, nullptr);
    EXPECT_EQ(tables->GetPhotonCountingCamera(static_cast<int32_t>(CurrentSlotIndex())),
              &CurrentSlotPhotonCountingCamera());
    for (const int32_t slot : {-1, 1, 7, 8}) {
        EXPECT_EQ(tables->GetPhotonCountingCamera(slot), nullptr) << slot;
    }
}

class SlotPhotonCountingVexaUltraTest : public OrvelTest::ApiLoadedUsbHeadTest {
protected:
    void SetUp() override {
        ApiLoadedUsbHeadTest::SetUp();
        LoadShippedHead("usb-vexa-ultra.ini");
    }
};

TEST_F(SlotPhotonCountingVexaUltraTest, ThresholdsReachTheHeadsOwnBusAndTheSelectionIsKept) {
    ASSERT_EQ(ovsys_EnableExternalI2CBus(1), 20002u);
    // Held as the acquisition preparation holds them, in its order, so the device's front-end
    // monitor does not read its register between a threshold's selection and its read-back.
    const OrvelUtility::TAutoOrvelCriticalSection sdkLock(&GetGlobalSDKLock());
    const OrvelUtility::TAutoOrvelCriticalSection transaction(CurrentMicro()->I2CTransactionLock());
    TVexaUltraPhotonCounting counting;
    EXPECT_EQ(counting.ApplyToHead(CurrentSlotPhotonCountingCamera()),
              TVexaUltraPhotonCounting::kHeadHoldsSettings);
    EXPECT_EQ(Head().PhotonCounting().Threshold(0), 1000);
    EXPECT_EQ(Head().PhotonCounting().Threshold(1), 65535);
    EXPECT_EQ(Head().PhotonCounting().DivisionRegister(), 0);
    int32_t external = 0;
    EXPECT_EQ(ovsys_IsExternalI2CBusEnabled(&external), 20002u);
    EXPECT_EQ(external, 1);

    // A head that does not hold what was written is reported.
    Head().PhotonCounting().SetReadBackDiffers(true);
    counting.SetEnabled(true);
    EXPECT_EQ(counting.ApplyToHead(CurrentSlotPhotonCountingCamera()),
              TVexaUltraPhotonCounting::kHeadDiffers);
    EXPECT_EQ(ovsys_EnableExternalI2CBus(0), 20002u);
}

TEST_F(SlotPhotonCountingVexaUltraTest, AnUninitialisedSlotRefusesEveryCall) {
    gSlotState[0].store(TSlotState::none);
    TSlotPhotonCountingCamera& camera = CurrentSlotPhotonCountingCamera();
    int32_t selected = -1;
    EXPECT_EQ(camera.IsExternalI2CBusEnabled(selected), 20075u);
    EXPECT_EQ(selected, -1);
    EXPECT_EQ(camera.SetDevicePhotonCounting(1, 0, 1), 20075u);
    std::array<uint8_t, 2> bytes{};
    EXPECT_EQ(camera.I2CBurstRead(112, bytes), 20075u);
    EXPECT_EQ(camera.I2CWrite(112, 106, 0), 20075u);
}

}  // namespace
