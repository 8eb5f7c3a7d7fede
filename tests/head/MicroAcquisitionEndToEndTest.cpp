// Whole acquisitions through the head controller over the shipped simulated cameras: the set-up,
// preparation, memory and start calls a kinetic series makes, the frames the camera reads with
// the area, binning and pace the host programmed, and the images copied back out.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "acquisition/AcqMem.h"
#include "device/DevicePCIHeadController.h"
#include "device/DeviceTables.h"
#include "head/MicroSimulation.h"
#include "settings/AcqData.h"
#include "support/WaitUntil.h"
#include "util/Clock.h"
#include "util/Event.h"

namespace {

using OrvelTest::MicroPciTest;

constexpr uint32_t kNoImage = 20024;
constexpr uint32_t kImages = 5;
// Columns 101-356 and rows 1-128 of the 512 x 512 sensor, binned 2 x 4: 128 x 32 pixels.
constexpr uint32_t kImagePixels = 128 * 32;
const OrvelSim::FrameGeometry kArea{101, 356, 1, 128, 2, 4};

using OrvelTest::WaitUntil;

// The series of the test on the 512 x 512 sensor, at whole-microsecond shift times the head's
// words carry exactly.
void Configure(TAcqData& settings, uint8_t mode, int32_t accumulations) {
    settings.no_horizontal_pixels = 512;
    settings.no_vertical_pixels = 512;
    settings.sub_images = {TTrackArea{101, 128, 356, 1, 4, 2}};
    settings.no_subimages = 1;
    settings.readout_mode = 4;
    settings.mode = mode;
    settings.no_of_accumulations = accumulations;
    settings.number_in_series = kImages;
    settings.exposure_time = 0.01f;
    settings.accumulate_cycle_time = 0.0f;
    settings.kinetic_cycle_time = 0.1f;
    settings.data_v_shift_speed = 0.000001f;
    settings.dummy_v_shift_speed = 0.000001f;
    settings.data_h_shift_speed = 0.000001f;
    settings.dummy_h_shift_speed = 0.000001f;
    settings.vertical_horizontal_time = 0.000001f;
}

bool SameArea(const OrvelSim::FrameGeometry& a, const OrvelSim::FrameGeometry& b) {
    return a.left == b.left && a.right == b.right && a.bottom == b.bottom && a.top == b.top &&
           a.horizontalBin == b.horizontalBin && a.verticalBin == b.verticalBin;
}

class MicroPciEndToEndTest : public MicroPciTest {
protected:
    OrvelSim::CameraDescription Camera() const override {
        return OrvelSim::SimulationDescriptionReader::ReadFile(OrvelTest::ShippedSystems() /
                                                               "default.ini")
            .cameras.at(0);
    }

    // Set-up, preparation, memory and start, each answering success.
    Micro& Started(uint8_t mode, int32_t accumulations) {
        Micro& micro = OpenMicro();
        EXPECT_EQ(micro.AllocateAcquisitionBuffer(kImagePixels, 64), kSuccess);
        micro.StartEventThread();
        TAcqData& settings = Slots().Settings(0);
        Configure(settings, mode, accumulations);
        micro.SetImageSize(0, kImagePixels);
        micro.SetupAcquisition(settings);
        EXPECT_EQ(micro.PrepareAcquisition(settings, true), kSuccess);
        EXPECT_EQ(micro.PrepareAcquisitionMemory(), kSuccess);
        EXPECT_EQ(micro.StartAcquisition(), kSuccess);
        return micro;
    }

    static uint32_t LastImage(Micro& micro) {
        uint32_t first = 0;
        uint32_t last = 0;
        AcqMemStoreGetImageRange32(micro.GetAcqMem()->GetStore32Handle()->mp_store, first, last);
        return last;
    }

    // Every frame read with the series' area into 4096 pixels, and the images (each frame
    // `perImage`) 0.1 s +- 1 ms apart on the head's clock.
    void ExpectFramesOfTheSeries(const std::vector<OrvelSim::PciFrameRecord>& frames,
                                 std::size_t perImage) {
        for (const auto& frame : frames) {
            EXPECT_TRUE(SameArea(frame.area, kArea)) << "frame " << frame.counter;
            EXPECT_EQ(frame.pixels, kImagePixels) << "frame " << frame.counter;
        }
        for (std::size_t last = 2 * perImage - 1; last < frames.size(); last += perImage) {
            const double gap = frames[last].microseconds - frames[last - perImage].microseconds;
            EXPECT_NEAR(gap, 100000.0, 1000.0) << "image ending with frame " << last + 1;
        }
    }

    // The slot's event outlives the head controller, whose device threads may still be
    // signalling it when a test ends.
    OrvelUtility::TOrvelEvent mSlotEvent{true, false};
};

TEST_F(MicroPciEndToEndTest, KineticSeriesOfTwoAccumulationsReadsTenFramesOfTheArea) {
    Micro& micro = Started(3, 2);
    ASSERT_TRUE(WaitUntil([&] { return LastImage(micro) == kImages && !Card().IsAcquiring(); }));

    const auto frames = Card().Frames();
    ASSERT_EQ(frames.size(), 2 * kImages);
    ExpectFramesOfTheSeries(frames, 2);
}

TEST_F(MicroPciEndToEndTest, KineticSeriesOfOneAccumulationIsCopiedOutImageByImage) {
    Micro& micro = Started(3, 1);
    ASSERT_TRUE(WaitUntil([&] { return LastImage(micro) == kImages && !Card().IsAcquiring(); }));
    micro.AbortAcquisition();

    ExpectFramesOfTheSeries(Card().Frames(), 1);
    std::vector<uint32_t> image(kImagePixels);
    for (int32_t number = 1; number <= static_cast<int32_t>(kImages); ++number) {
        EXPECT_EQ(micro.GetAcquiredImage(image.data(), number), kSuccess) << number;
    }
    EXPECT_EQ(micro.GetAcquiredImage(image.data(), kImages + 1), kNoImage);
}

TEST_F(MicroPciEndToEndTest, RunTillAbortKeepsReadingTheAreaAtTheCycleUntilAborted) {
    Micro& micro = Started(5, 1);
    ASSERT_TRUE(WaitUntil([&] { return Card().Frames().size() >= 2 * kImages; }));
    EXPECT_TRUE(Card().IsAcquiring());
    micro.AbortAcquisition();

    const auto block = Head().Commands().Records().acquisition.value().words;
    EXPECT_EQ(block[0], 3u);
    EXPECT_TRUE(block[10] == 2147483647u || block[10] == 65000u) << block[10];
    ExpectFramesOfTheSeries(Card().Frames(), 1);
}

TEST_F(MicroPciEndToEndTest, AttachedSlotEventIsSetByTheFramesAndDetachingForgetsBoth) {
    Micro& micro = OpenMicro();
    OrvelDevice::CameraNotifyRecord& record = OrvelDevice::NotifyRecord(0);
    ASSERT_EQ(micro.AttachToDevice(&mSlotEvent), kSuccess);
    EXPECT_EQ(record.headController, static_cast<IDevicePCIHeadController*>(&micro))
        << "the interface the device holds";
    EXPECT_EQ(record.acquisitionDoneEvent.Attached(), &mSlotEvent);

    ASSERT_EQ(micro.AllocateAcquisitionBuffer(kImagePixels, 64), kSuccess);
    micro.StartEventThread();
    TAcqData& settings = Slots().Settings(0);
    Configure(settings, 3, 1);
    micro.SetImageSize(0, kImagePixels);
    micro.SetupAcquisition(settings);
    ASSERT_EQ(micro.PrepareAcquisition(settings, true), kSuccess);
    ASSERT_EQ(micro.PrepareAcquisitionMemory(), kSuccess);
    ASSERT_EQ(micro.StartAcquisition(), kSuccess);
    EXPECT_TRUE(mSlotEvent.Wait(600'000)) << "the frames signal the slot's event";
    ASSERT_TRUE(WaitUntil([&] { return !Card().IsAcquiring(); }));

    EXPECT_EQ(micro.AttachToDevice(nullptr), kSuccess);
    EXPECT_EQ(record.headController, nullptr);
    EXPECT_EQ(record.acquisitionDoneEvent.Attached(), nullptr);
}

// ShutDown detaches the slot's event and may then destroy it while the camera still sends
// frames: once the detach returns, the device's threads never set that event again.
TEST_F(MicroPciEndToEndTest, DetachedSlotEventIsNeverSetWhileFramesKeepArriving) {
    Micro& micro = Started(5, 1);
    ASSERT_TRUE(WaitUntil([&] { return Card().Frames().size() >= 2; }));
    bool signalled = false;
    for (int round = 0; round < 200; ++round) {
        auto event = std::make_unique<OrvelUtility::TOrvelEvent>(true, false);
        ASSERT_EQ(micro.AttachToDevice(event.get()), kSuccess);
        signalled = event->Wait(10) || signalled;
        ASSERT_EQ(micro.AttachToDevice(nullptr), kSuccess);
        event->Reset();
        const std::size_t seen = Card().Frames().size();
        ASSERT_TRUE(WaitUntil([&] { return Card().Frames().size() >= seen + 2; }));
        ASSERT_FALSE(event->Wait(0)) << "set after its detach, round " << round;
    }
    EXPECT_TRUE(signalled) << "the frames reached the attached events";
    micro.AbortAcquisition();
}

}  // namespace
