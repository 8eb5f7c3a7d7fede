// The photon-counting strategies: the factory, the reset state, the device request of most heads
// and, on a simulated Vexa Ultra head, the threshold and division registers written, read back
// and written again until the head holds them.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "settings/PhotonCounting.h"
#include "sim/head/SimulatedHead.h"
#include "support/SimPhotonCountingCamera.h"
#include "support/SimulatedHeadController.h"

namespace {

using OrvelTest::SimPhotonCountingCamera;
using DeviceRequest = SimPhotonCountingCamera::DeviceRequest;

OrvelSim::CameraDescription VexaUltraCamera() {
    OrvelSim::CameraDescription camera;
    camera.section = "Camera1";
    camera.transport = OrvelSim::Transport::Usb;
    camera.productId = 17;
    camera.eepromMedium = OrvelSim::EepromMedium::Usb81;
    return camera;
}

// A Vexa Ultra strategy counting by its divisions, which no operation of the system switches on.
class DivisionModePhotonCounting final : public TVexaUltraPhotonCounting {
public:
    // The base constructor has already run here, so its reset state cannot overwrite the flag.
    DivisionModePhotonCounting() { mbDivisionMode = true; }
};

// The ids are a list and not a range: 16 lies between 15 and 17 and still gets the generic
// variant. The second loop takes the neighbours of the listed ids, along with 0 and the largest
// value.
TEST(PhotonCounting, FactoryGivesTheRegisterVariantToTheNewerHeadsOnly) {
    for (const uint32_t id : {15u, 17u, 18u, 26u}) {
        const auto strategy = TPhotonCounting::Create(id, nullptr);
        EXPECT_NE(dynamic_cast<TVexaUltraPhotonCounting*>(strategy.get()), nullptr) << id;
    }
    for (const uint32_t id : {0u, 14u, 16u, 25u, 27u, 0xFFFFFFFFu}) {
        const auto strategy = TPhotonCounting::Create(id, nullptr);
        EXPECT_NE(dynamic_cast<TGenericPhotonCounting*>(strategy.get()), nullptr) << id;
    }
}

// One division has two bounds, 1000 at index 0 and 65535 at index 1, so GetNumberThresholds gives
// 1 while two indexes hold values. An index past the variant's thresholds reads as 0 instead of
// failing, and a null name reads as an empty string.
TEST(PhotonCounting, FreshStrategyCountsNothingWithOneDivision) {
    const auto generic = TPhotonCounting::Create(14, nullptr);
    const auto vexa = TPhotonCounting::Create(17, "Vexa");
    for (const TPhotonCounting* strategy : {generic.get(), vexa.get()}) {
        EXPECT_FALSE(strategy->IsEnabled());
        EXPECT_FALSE(strategy->IsDivisionMode());
        EXPECT_EQ(strategy->GetNumberThresholds(), 1);
        EXPECT_EQ(strategy->GetThreshold(0), 1000);
        EXPECT_EQ(strategy->GetThreshold(1), 65535);
        EXPECT_EQ(strategy->GetThreshold(4), 0);
        EXPECT_EQ(strategy->GetThreshold(0xFFFFFFFF), 0);
    }
    EXPECT_EQ(generic->GetThreshold(2), 0) << "beyond the generic variant's one division";
    EXPECT_STREQ(generic->GetName(), "");
    EXPECT_STREQ(vexa->GetName(), "Vexa");
}

// A refused null leaves the earlier name in place. A name that is too long is still accepted: of
// 300 characters the first 254 are kept.
TEST(PhotonCounting, NameIsCutTo254CharactersAndNullIsRefused) {
    const auto strategy = TPhotonCounting::Create(14, "first");
    EXPECT_FALSE(strategy->SetName(nullptr));
    EXPECT_STREQ(strategy->GetName(), "first");
    const std::string longName(300, 'n');
    EXPECT_TRUE(strategy->SetName(longName.c_str()));
    EXPECT_EQ(std::string(strategy->GetName()), longName.substr(0, 254));
}

// The strategy is made for id 14 while the head is described as 17. The head thus has the
// registers, and a generic strategy that wrongly used them would show up in the transfer count.
class GenericPhotonCounting : public ::testing::Test {
protected:
    OrvelSim::SimulatedHead head{VexaUltraCamera()};
    OrvelTest::SimulatedHeadController controller{head};
    SimPhotonCountingCamera camera{controller};
    std::unique_ptr<TPhotonCounting> strategy = TPhotonCounting::Create(14, nullptr);
};

TEST_F(GenericPhotonCounting, PassesTheSettingsToTheDeviceOnEveryCall) {
    strategy->SetEnabled(true);
    // The same request goes out twice because this variant does not track changes. Its first value
    // stays 0 although counting was enabled, since division mode is off.
    EXPECT_EQ(strategy->ApplyToHead(camera), 20002u);
    EXPECT_EQ(strategy->ApplyToHead(camera), 20002u);
    EXPECT_EQ(camera.deviceRequests,
              (std::vector<DeviceRequest>{{0, 1000, 65535}, {0, 1000, 65535}}))
        << "the flag needs division mode as well";
    EXPECT_EQ(camera.transfers, 0u);
}

TEST_F(GenericPhotonCounting, ReturnsTheDevicesAnswer) {
    camera.deviceResult = 20075;
    EXPECT_EQ(strategy->ApplyToHead(camera), 20075u);
}

// Each test makes its own strategy, so the first ApplyToHead always finds all settings still to be
// written. The head and its bus log are shared by the calls within one test.
class VexaUltraPhotonCounting : public ::testing::Test {
protected:
    std::vector<std::optional<uint16_t>> HeadThresholds() {
        std::vector<std::optional<uint16_t>> thresholds;
        for (std::size_t i = 0; i < OrvelSim::PhotonCountingRegisters::kThresholdRegisters; ++i) {
            thresholds.push_back(head.PhotonCounting().Threshold(i));
        }
        return thresholds;
    }

    // A running total that the tests never reset. They take it before a call and compare it
    // afterwards to see whether anything was sent.
    std::size_t BusTransfers() { return head.Bus().Log().Transfers().size(); }

    OrvelSim::SimulatedHead head{VexaUltraCamera()};
    OrvelTest::SimulatedHeadController controller{head};
    SimPhotonCountingCamera camera{controller};
};

TEST_F(VexaUltraPhotonCounting, ThresholdsRoundTripThroughTheHeadOnce) {
    const auto strategy = TPhotonCounting::Create(17, nullptr);
    // The result rests on reading the registers back and not merely on the writes having been
    // sent, which is why the count below includes reads: 4 + 1 + 4 + 4 = 13.
    EXPECT_EQ(strategy->ApplyToHead(camera), TVexaUltraPhotonCounting::kHeadHoldsSettings);
    EXPECT_EQ(HeadThresholds(), (std::vector<std::optional<uint16_t>>{1000, 65535, 65535, 65535}));
    EXPECT_EQ(head.PhotonCounting().DivisionRegister(), 0);
    EXPECT_EQ(camera.deviceRequests, (std::vector<DeviceRequest>{{0, 0, 0}}))
        << "the device's own photon counting is switched off";
    EXPECT_EQ(camera.transfers, 13u) << "four writes, the division write, four pointer writes "
                                        "and four reads";

    const std::size_t transfers = BusTransfers();
    // Once the head is known to hold the settings, the strategy answers from memory, without even
    // a read.
    EXPECT_EQ(strategy->ApplyToHead(camera), TVexaUltraPhotonCounting::kHeadHoldsSettings);
    EXPECT_EQ(BusTransfers(), transfers) << "nothing changed, nothing sent";
}

TEST_F(VexaUltraPhotonCounting, RegisterBytesAreTheThresholdsLowByteFirst) {
    const auto strategy = TPhotonCounting::Create(26, nullptr);
    strategy->ApplyToHead(camera);
    // The first byte is the register and the value follows low byte first: 1000 = 3 * 256 + 232
    // gives 232, 3. The division register comes last and takes a single byte.
    const std::vector<uint8_t> expected[] = {
        {102, 232, 3}, {103, 255, 255}, {104, 255, 255}, {105, 255, 255}, {106, 0}};
    std::vector<std::vector<uint8_t>> written;
    for (const OrvelSim::I2CTransfer& transfer : head.Bus().Log().Transfers()) {
        // A write of one byte only sets the register pointer for a following read, so requiring
        // more than one byte leaves just the writes that carry data.
        if (transfer.direction == OrvelSim::I2CTransfer::Direction::Write &&
            transfer.bytes.size() > 1) {
            written.push_back(transfer.bytes);
        }
    }
    EXPECT_EQ(written, std::vector<std::vector<uint8_t>>(std::begin(expected), std::end(expected)));
}

// The register is nonzero only when both flags are set. One strategy goes through all three
// states, so the last step also shows that disabling clears a value already in the head.
TEST_F(VexaUltraPhotonCounting, DivisionRegisterCarriesTheCountWhileEnabledInDivisionMode) {
    DivisionModePhotonCounting strategy;
    strategy.ApplyToHead(camera);
    EXPECT_EQ(head.PhotonCounting().DivisionRegister(), 0) << "division mode alone is not enough";
    strategy.SetEnabled(true);
    strategy.ApplyToHead(camera);
    EXPECT_EQ(head.PhotonCounting().DivisionRegister(), 129);
    strategy.SetEnabled(false);
    strategy.ApplyToHead(camera);
    EXPECT_EQ(head.PhotonCounting().DivisionRegister(), 0);
}

TEST_F(VexaUltraPhotonCounting, OnlyAChangedEnableFlagIsWrittenAgain) {
    const auto strategy = TPhotonCounting::Create(18, nullptr);
    // Gets the first full write out of the way, so that in the steps below only the enable flag
    // can cause transfers.
    strategy->ApplyToHead(camera);
    const struct {
        bool enabled;
        bool written;
    } steps[] = {{true, true}, {true, false}, {false, true}, {false, false}};
    // Calling SetEnabled with the value already written must not mark a change, so the second and
    // fourth steps leave the bus silent.
    for (const auto& step : steps) {
        strategy->SetEnabled(step.enabled);
        const std::size_t before = BusTransfers();
        EXPECT_EQ(strategy->ApplyToHead(camera), TVexaUltraPhotonCounting::kHeadHoldsSettings);
        EXPECT_EQ(BusTransfers() != before, step.written) << "enabled " << step.enabled;
    }
}

TEST_F(VexaUltraPhotonCounting, ThresholdsTheHeadDidNotTakeAreWrittenAgainUntilItHoldsThem) {
    const auto strategy = TPhotonCounting::Create(17, nullptr);
    // Makes the values read back disagree with those written, although the transfers themselves go
    // through.
    head.PhotonCounting().SetReadBackDiffers(true);
    EXPECT_EQ(strategy->ApplyToHead(camera), TVexaUltraPhotonCounting::kHeadDiffers);

    std::size_t before = BusTransfers();
    EXPECT_EQ(strategy->ApplyToHead(camera), TVexaUltraPhotonCounting::kHeadDiffers);
    EXPECT_GT(BusTransfers(), before) << "still marked changed, so written again";

    // No setter is called in between: the strategy itself keeps the thresholds marked as changed.
    // After one matching read-back the mark is gone, and the last call sends nothing.
    head.PhotonCounting().SetReadBackDiffers(false);
    EXPECT_EQ(strategy->ApplyToHead(camera), TVexaUltraPhotonCounting::kHeadHoldsSettings);
    before = BusTransfers();
    EXPECT_EQ(strategy->ApplyToHead(camera), TVexaUltraPhotonCounting::kHeadHoldsSettings);
    EXPECT_EQ(BusTransfers(), before);
}

TEST_F(VexaUltraPhotonCounting, AHeadThatDoesNotAnswerNeverCountsAsHoldingTheThresholds) {
    const auto strategy = TPhotonCounting::Create(17, nullptr);
    // The head stops acknowledging its bus address, so there is nothing to compare. That must
    // count as a difference and not as a match, or the settings would be taken as written and not
    // sent again once the head answers.
    head.Faults().SetI2CNack(112, true);
    EXPECT_EQ(strategy->ApplyToHead(camera), TVexaUltraPhotonCounting::kHeadDiffers);
    head.Faults().SetI2CNack(112, false);
    EXPECT_EQ(strategy->ApplyToHead(camera), TVexaUltraPhotonCounting::kHeadHoldsSettings);
    EXPECT_EQ(HeadThresholds()[0], 1000);
}

TEST_F(VexaUltraPhotonCounting, ExternalBusIsOffForTheTransfersAndOnAgainAfter) {
    const auto strategy = TPhotonCounting::Create(17, nullptr);
    camera.externalBus = 1;
    EXPECT_EQ(strategy->ApplyToHead(camera), TVexaUltraPhotonCounting::kHeadHoldsSettings);
    // One switch off and one switch on enclose the whole sequence of writes and reads; the bus is
    // not switched for each transfer.
    EXPECT_EQ(camera.selections, (std::vector<uint32_t>{0, 1}));
    EXPECT_EQ(camera.externalTransfers, 0u);
    EXPECT_EQ(camera.externalBus, 1);
    EXPECT_EQ(HeadThresholds()[0], 1000);
}

// If the external bus was not selected beforehand, neither the switch off nor the switch back is
// made, so the selection log stays empty.
TEST_F(VexaUltraPhotonCounting, HeadBusSelectionIsLeftAlone) {
    const auto strategy = TPhotonCounting::Create(17, nullptr);
    strategy->ApplyToHead(camera);
    EXPECT_TRUE(camera.selections.empty());
}

}  // namespace
