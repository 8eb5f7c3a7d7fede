/*
 * Exercises the noise filter settings object from its factory down to the register bytes it sends.
 * The tests without a head set and read modes and thresholds on the object and call its static
 * helpers. The fixture then joins a filter to a simulated head through a camera object that logs
 * writes and bus selections: a test sets values, calls ApplyToHead and compares the logged bytes
 * with the state decoded from the head's registers. The filter remembers what got through, so the
 * outcome of one ApplyToHead call depends on those before it, and the log is cleared between
 * calls.
 */
#include "settings/NoiseFilter.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>

#include "sim/head/HeadProcessingRegisters.h"
#include "sim/head/SimulatedHead.h"
#include "support/ResultCodes.h"
#include "support/SimCameraI2CEntryPoints.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Results the simulated camera gives for a refused write. ApplyToHead is expected to hand the same
// number back to its caller.
constexpr uint32_t kAcquiring = 20072;
constexpr uint32_t kDeviceOnly = 20013;

// A false vexaUltra does not mean "no filter": the test then demands the generic type.
struct FactoryCase {
    uint32_t productId;
    bool vexaUltra;
};

TEST(NoiseFilter, FactoryChoosesTheFamilyByProductId) {
    // Ids 15 and 26 give the generic filter here, although the photon counting factory puts them
    // in its register variant together with 17 and 18. The two id lists are separate and must not
    // be merged.
    const std::vector<FactoryCase> cases{{17, true},  {18, true}, {26, false},
                                         {15, false}, {0, false}, {0xFFFFFFFFu, false}};
    for (const FactoryCase& c : cases) {
        const auto filter = TNoiseFilter::Create(c.productId, "QU8C97_BV");
        // Both casts are checked, so an object of neither type fails the test as well as one of
        // the wrong type.
        EXPECT_EQ(dynamic_cast<TVexaUltraFilter*>(filter.get()) != nullptr, c.vexaUltra)
            << c.productId;
        EXPECT_EQ(dynamic_cast<TGenericFilter*>(filter.get()) != nullptr, !c.vexaUltra)
            << c.productId;
    }
}

TEST(NoiseFilter, ModeNamesAndValidity) {
    const std::vector<const char*> names{"None", "Median", "Level Above", "Interquartile Range",
                                         "Noise Threshold"};
    EXPECT_EQ(TNoiseFilter::GetNumberModes(), 5u);
    for (uint32_t mode = 0; mode < names.size(); ++mode) {
        EXPECT_STREQ(TNoiseFilter::GetModeName(mode), names[mode]);
        EXPECT_TRUE(TNoiseFilter::IsModeValid(mode));
    }
    // 5 is the first value past the last mode. The name must be an empty string and not null,
    // which EXPECT_STREQ tells apart.
    for (const uint32_t mode : {5u, 0xFFFFFFFFu}) {
        EXPECT_STREQ(TNoiseFilter::GetModeName(mode), "");
        EXPECT_FALSE(TNoiseFilter::IsModeValid(mode));
    }
}

struct SupportCase {
    uint32_t productId;
    const char* modelText;
    std::vector<bool> supported;  // modes 0 to 5
};

// For ids 15 and 26 the model text decides: DU8285_VP and X8285 rule out even mode 0, while a null
// text leaves modes 0 to 2. Id 17 supports 0 to 3 with either text. Mode 4 is valid for
// IsModeValid yet supported in none of these cases, and 5 is out of range.
TEST(NoiseFilter, SupportedModesPerFamily) {
    const std::vector<SupportCase> cases{
        {15, "QU8C97_BV", {true, true, true, false, false, false}},
        {15, nullptr, {true, true, true, false, false, false}},
        {15, "DU8285_VP", {false, false, false, false, false, false}},
        {26, "X8285", {false, false, false, false, false, false}},
        {17, "QU8C97_BV", {true, true, true, true, false, false}},
        {17, "DU8285_VP", {true, true, true, true, false, false}},
    };
    for (const SupportCase& c : cases) {
        const auto filter = TNoiseFilter::Create(c.productId, c.modelText);
        for (uint32_t mode = 0; mode < c.supported.size(); ++mode) {
            EXPECT_EQ(filter->IsModeSupported(mode), c.supported[mode])
                << c.productId << " " << (c.modelText ? c.modelText : "(none)") << " mode " << mode;
        }
    }
}

// The generic filter looks into the caller's buffer at the time of the question, so overwriting
// the array in place turns the answer from true to false. The buffer must therefore outlive the
// filter.
TEST(NoiseFilter, GenericFilterSeesTheModelTextAsItIsNow) {
    char modelText[16] = "QU8C97_BV";
    const auto filter = TNoiseFilter::Create(15, modelText);
    EXPECT_TRUE(filter->IsModeSupported(1));
    std::strcpy(modelText, "DU8285_VP");
    EXPECT_FALSE(filter->IsModeSupported(1));
}

TEST(NoiseFilter, FreshFilterIsOffAndAnswersOnlyIntoGivenPlaces) {
    const auto filter = TNoiseFilter::Create(17, nullptr);
    EXPECT_FALSE(filter->GetMode(nullptr));
    EXPECT_FALSE(filter->GetThreshold(nullptr));
    // The start values differ from the expected ones, so the zeros below can only come from the
    // getters.
    int32_t mode = -1;
    float threshold = -1.0f;
    EXPECT_TRUE(filter->GetMode(&mode));
    EXPECT_TRUE(filter->GetThreshold(&threshold));
    EXPECT_EQ(mode, 0);
    EXPECT_EQ(threshold, 0.0f);
}

TEST(NoiseFilter, SettersTakeOnlyValidValuesAndResetClears) {
    const auto filter = TNoiseFilter::Create(15, nullptr);
    // The setter checks validity and not support: mode 4 is accepted although IsModeSupported(4)
    // is false for this filter.
    EXPECT_TRUE(filter->SetMode(TNoiseFilter::kModeNoiseThreshold));
    EXPECT_FALSE(filter->SetMode(5));
    EXPECT_FALSE(filter->SetMode(-1));
    EXPECT_TRUE(filter->SetThreshold(12.5f));
    EXPECT_FALSE(filter->SetThreshold(std::numeric_limits<float>::quiet_NaN()));
    EXPECT_FALSE(filter->SetThreshold(std::numeric_limits<float>::infinity()));
    int32_t mode = 0;
    float threshold = 0.0f;
    // The refused calls must have left the last accepted values in place, mode 4 and threshold
    // 12.5.
    filter->GetMode(&mode);
    filter->GetThreshold(&threshold);
    EXPECT_EQ(mode, 4);
    EXPECT_EQ(threshold, 12.5f);
    filter->Reset();
    filter->GetMode(&mode);
    filter->GetThreshold(&threshold);
    EXPECT_EQ(mode, 0);
    EXPECT_EQ(threshold, 0.0f);
}

TEST(NoiseFilter, ThresholdByteAndRegisterOfEachMode) {
    // The registers do not follow the order of the modes: mode 1 uses 112 and mode 2 uses 111.
    // Mode 0 shares 116 with mode 3.
    EXPECT_EQ(TVexaUltraFilter::GetThresholdRegister(1), 112);
    EXPECT_EQ(TVexaUltraFilter::GetThresholdRegister(2), 111);
    EXPECT_EQ(TVexaUltraFilter::GetThresholdRegister(3), 116);
    EXPECT_EQ(TVexaUltraFilter::GetThresholdRegister(0), 116);
    // The fraction is cut off and the low byte kept, with no clamping: 300.7 becomes 300, and 300
    // - 256 = 44; 255.9 stays 255 and is not rounded to 256; -1.5 becomes -1, whose low byte is
    // 0xFF. NaN gives 0.
    const std::vector<std::pair<float, uint8_t>> bytes{
        {300.7f, 44},  {255.9f, 255}, {256.0f, 0},
        {-1.5f, 0xFF}, {0.99f, 0},    {std::numeric_limits<float>::quiet_NaN(), 0},
    };
    for (const auto& [threshold, byte] : bytes) {
        EXPECT_EQ(TVexaUltraFilter::ThresholdByte(threshold), byte) << threshold;
    }
}

// Members are built in the order of declaration, so head must stay above camera, which is
// constructed from it.
class VexaUltraFilterHead : public ::testing::Test {
protected:
    static OrvelSim::CameraDescription Camera() {
        OrvelSim::CameraDescription camera;
        camera.section = "Camera1";
        camera.transport = OrvelSim::Transport::Usb;
        camera.productId = 17;
        camera.eepromMedium = OrvelSim::EepromMedium::Usb81;
        camera.temperature.path = OrvelSim::TemperaturePath::Register8Bit;
        return camera;
    }

    // Decodes the registers anew on each call, so a test sees what the head holds now and not what
    // the filter believes it sent.
    OrvelSim::HeadNoiseFilter HeadState() const {
        return OrvelSim::HeadProcessingRegisters(head->Controller()).NoiseFilter();
    }

    std::unique_ptr<OrvelSim::SimulatedHead> head =
        std::make_unique<OrvelSim::SimulatedHead>(Camera());
    OrvelTest::SimCameraI2CEntryPoints camera{*head};
    std::unique_ptr<TNoiseFilter> filter = TNoiseFilter::Create(17, nullptr);
};

// A new filter counts as changed even though it is off, because the head's own state is not known
// to it. Off is written as 2 in register 187, not 0, and no threshold follows.
TEST_F(VexaUltraFilterHead, FreshFilterSwitchesTheHeadFilterOffOnce) {
    EXPECT_EQ(filter->ApplyToHead(camera), kSuccess);
    EXPECT_EQ(camera.WrittenBytes(), (std::vector<Bytes>{{187, 2}, {240, 0}}));
    EXPECT_FALSE(HeadState().IsOn());
    EXPECT_EQ(HeadState().enable, 2);

    camera.writes.clear();
    EXPECT_EQ(filter->ApplyToHead(camera), kSuccess);
    EXPECT_TRUE(camera.writes.empty());
}

struct ModeCase {
    int32_t mode;
    uint8_t thresholdRegister;
};

TEST_F(VexaUltraFilterHead, EachModeProgramsItsThresholdRegister) {
    for (const ModeCase& c : {ModeCase{1, 112}, ModeCase{2, 111}, ModeCase{3, 116}}) {
        // A new filter for each mode starts with everything unwritten. A reused one would leave
        // out register 187 from the second mode on, since the filter would already be on.
        auto fresh = TNoiseFilter::Create(18, nullptr);
        ASSERT_TRUE(fresh->SetMode(c.mode));
        ASSERT_TRUE(fresh->SetThreshold(300.7f));
        camera.writes.clear();
        EXPECT_EQ(fresh->ApplyToHead(camera), kSuccess);
        const std::vector<Bytes> expected{
            {187, 1}, {240, static_cast<uint8_t>(c.mode)}, {c.thresholdRegister, 44}};
        EXPECT_EQ(camera.WrittenBytes(), expected) << "mode " << c.mode;
        EXPECT_TRUE(HeadState().IsOn());
        EXPECT_EQ(HeadState().mode, c.mode);
        EXPECT_EQ(HeadState().Threshold(), 44);
    }
}

TEST_F(VexaUltraFilterHead, OnlyWhatChangedIsWrittenAndNoThresholdWhileOff) {
    filter->SetMode(1);
    filter->SetThreshold(20.0f);
    ASSERT_EQ(filter->ApplyToHead(camera), kSuccess);

    camera.writes.clear();
    // Only the threshold differs from what was written, so one write to mode 1's register is
    // enough.
    filter->SetThreshold(30.0f);
    EXPECT_EQ(filter->ApplyToHead(camera), kSuccess);
    EXPECT_EQ(camera.WrittenBytes(), (std::vector<Bytes>{{112, 30}}));

    camera.writes.clear();
    // Switching off sends the enable and mode registers. The threshold of 40 is new too, but is
    // held back while the mode is 0.
    filter->SetMode(0);
    filter->SetThreshold(40.0f);
    EXPECT_EQ(filter->ApplyToHead(camera), kSuccess);
    EXPECT_EQ(camera.WrittenBytes(), (std::vector<Bytes>{{187, 2}, {240, 0}}));
}

TEST_F(VexaUltraFilterHead, FailedEnableWriteSkipsTheModeRegisterAndIsRepeated) {
    filter->SetMode(2);
    filter->SetThreshold(9.0f);
    // With no refusedWrites named, the refusal meets both writes tried here. The second call
    // therefore repeats the threshold too and adds the mode register skipped the first time.
    camera.refusal = kAcquiring;
    EXPECT_EQ(filter->ApplyToHead(camera), kAcquiring);
    EXPECT_EQ(camera.WrittenBytes(), (std::vector<Bytes>{{187, 1}, {111, 9}}))
        << "the threshold is still tried";

    camera.refusal = 0;
    camera.writes.clear();
    EXPECT_EQ(filter->ApplyToHead(camera), kSuccess);
    EXPECT_EQ(camera.WrittenBytes(), (std::vector<Bytes>{{187, 1}, {240, 2}, {111, 9}}));
}

TEST_F(VexaUltraFilterHead, FailedModeRegisterIsReportedEvenWhenTheThresholdGetsThrough) {
    filter->SetMode(1);
    filter->SetThreshold(9.0f);
    camera.refusal = kDeviceOnly;
    // The index counts from zero, so only the second write is refused.
    camera.refusedWrites = {1};  // {240, 1}
    EXPECT_EQ(filter->ApplyToHead(camera), kDeviceOnly);
    EXPECT_EQ(camera.WrittenBytes(), (std::vector<Bytes>{{187, 1}, {240, 1}, {112, 9}}));

    camera.refusal = 0;
    camera.refusedWrites.clear();
    camera.writes.clear();
    // Registers 187 and 240 are repeated as a pair although 187 got through, while the threshold
    // is tracked on its own.
    EXPECT_EQ(filter->ApplyToHead(camera), kSuccess);
    EXPECT_EQ(camera.WrittenBytes(), (std::vector<Bytes>{{187, 1}, {240, 1}}))
        << "the threshold got through and is not written again";
}

TEST_F(VexaUltraFilterHead, WritesReachTheHeadBusWhileTheExternalBusIsSelected) {
    filter->SetMode(1);
    filter->SetThreshold(7.0f);
    // The refused pass comes first: it leaves everything still to be written, so the second pass
    // has writes to check as well.
    for (const uint32_t refusal : {kAcquiring, 0u}) {
        camera.externalSelected = true;
        camera.refusal = refusal;
        camera.selectionChanges.clear();
        camera.writes.clear();
        filter->ApplyToHead(camera);
        ASSERT_FALSE(camera.writes.empty());
        for (const auto& write : camera.writes) {
            EXPECT_FALSE(write.externalSelected) << "refusal " << refusal;
        }
        // The external bus must be selected again after a failed write too. The two changes are 0
        // before the writes and 1 after them.
        EXPECT_TRUE(camera.externalSelected);
        EXPECT_EQ(camera.selectionChanges, (std::vector<uint32_t>{0, 1}));
    }
    EXPECT_EQ(HeadState().medianThreshold, 7);
    EXPECT_EQ(camera.externalDevice->RegisterByte(187), 0) << "nothing on the external bus";
}

TEST(GenericFilterHead, LeavesFilteringToTheHostAndTouchesNothing) {
    OrvelSim::CameraDescription description;
    description.section = "Camera1";
    OrvelSim::SimulatedHead head(description);
    OrvelTest::SimCameraI2CEntryPoints camera(head);
    camera.externalSelected = true;
    const auto filter = TNoiseFilter::Create(26, "QU8C97_BV");
    filter->SetMode(1);
    // The generic filter answers before it touches the bus selection, even with a mode set and the
    // external bus selected.
    EXPECT_EQ(filter->ApplyToHead(camera), TNoiseFilter::kHeadDoesNotFilter);
    EXPECT_TRUE(camera.writes.empty());
    EXPECT_TRUE(camera.selectionChanges.empty());
}

}  // namespace
