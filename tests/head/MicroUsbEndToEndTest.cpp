// Whole acquisitions through the head controller over usb-emccd.ini's simulated camera: the
// set-up, preparation, memory and start calls of a kinetic series of a binned sub-area, the
// frames the camera reads with the area and binning of the readout program the set-up loaded,
// and the images copied back out. The USB twin of MicroAcquisitionEndToEndTest.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <numeric>
#include <vector>

#include "acquisition/AcqMem.h"
#include "acquisition/AcqMemHandle.h"
#include "api/AcquisitionFixture.h"
#include "api/CameraSlots.h"
#include "device/Device.h"
#include "pattern/PatternGenerator.h"
#include "sim/head/SequencerFrameReader.h"
#include "support/ResultCodes.h"
#include "support/WaitUntil.h"
#include "util/Clock.h"

namespace {

constexpr uint32_t kNoImage = 20024;
constexpr int32_t kImages = 5;
// Columns 101-356 and rows 1-128 of the 512 x 512 sensor, binned 2 x 4: 128 x 32 pixels.
constexpr uint32_t kImagePixels = 128 * 32;
constexpr int32_t kBinnedWidth = 128;
const OrvelSim::FrameGeometry kArea{101, 356, 1, 128, 2, 4};
// Charge per pixel and frame left of the sensor's middle column (256): binned columns 0-77 of
// the area are lit, 78-127 dark.
constexpr double kLitElectrons = 250.0;
constexpr int32_t kFirstDarkColumn = (256 - 101 + 1) / 2;

using OrvelTest::WaitUntil;

bool SameArea(const OrvelSim::FrameGeometry& a, const OrvelSim::FrameGeometry& b) {
    return a.left == b.left && a.right == b.right && a.bottom == b.bottom && a.top == b.top &&
           a.horizontalBin == b.horizontalBin && a.verticalBin == b.verticalBin;
}

// usb-emccd.ini's camera with charge on the left half of its sensor, which shows in the pixels
// where the area starts and how many sensor pixels each bin sums.
class LitUsbCameraTest : public OrvelTest::ApiShippedUsbTest {
protected:
    OrvelSim::CameraDescription UsbCamera() const override {
        OrvelSim::CameraDescription camera = ApiShippedUsbTest::UsbCamera();
        camera.sensor.verticalShiftChargeMaximum = kLitElectrons;
        camera.sensor.verticalShiftChargeWidth = 1.0;  // all of it at the unwritten DACs
        return camera;
    }
};

class MicroUsbEndToEndTest : public OrvelTest::AcquisitionTest<LitUsbCameraTest> {
protected:
    // The series of the test at the 10 MHz speed of the EM output.
    static void Configure(TAcqData& settings, uint8_t mode, int32_t accumulations) {
        settings.readout_mode = 4;
        settings.sub_images = {TTrackArea{101, 128, 356, 1, 4, 2}};
        settings.no_subimages = 1;
        settings.FullImageHStart = 101;
        settings.FullImageHEnd = 356;
        settings.FullImageVStart = 1;
        settings.FullImageVEnd = 128;
        settings.FullImageHBin = 2;
        settings.FullImageVBin = 4;
        settings.FullResolution = 0;  // as SetImage leaves it
        settings.mode = mode;
        settings.no_of_accumulations = accumulations;
        settings.number_in_series = kImages;
        settings.exposure_time = 0.01f;
        settings.accumulate_cycle_time = 0.0f;
        settings.kinetic_cycle_time = 0.1f;
        for (int32_t index = 0; index < settings.number_readout_speeds; ++index) {
            if (settings.readout_speed[index] == 10.0f && settings.readout_channel[index] == 0) {
                settings.readout_index = index;
                settings.data_h_shift_speed = 1e-7f;
            }
        }
    }

    // The slot's camera brought up by Initialize, then set-up, preparation, memory and start,
    // each answering success.
    Micro& Started(uint8_t mode, int32_t accumulations) {
        Micro& micro = InitializeWithNothingPending();
        TAcqData& settings = Settings();
        Configure(settings, mode, accumulations);
        EXPECT_EQ(micro.AllocateAcquisitionBuffer(kImagePixels, 64), kSuccess);
        EXPECT_TRUE(micro.GetDevice()->AllocateCircularBuffer(kImagePixels));
        micro.StartEventThread();

        micro.SetImageSize(0, kImagePixels);
        micro.SetupAcquisition(settings);
        EXPECT_EQ(micro.PrepareAcquisition(settings, true), kSuccess);
        EXPECT_EQ(micro.PrepareAcquisitionMemory(), kSuccess);
        EXPECT_EQ(micro.StartAcquisition(), kSuccess);
        return micro;
    }

    // The last image of whichever store the preparation chose.
    static uint32_t LastImage(Micro& micro) {
        uint32_t first = 0;
        uint32_t last16 = 0;
        uint32_t last32 = 0;
        const TAcqMem& memory = *micro.GetAcqMem();
        if (memory.GetStore16Handle() != nullptr) {
            AcqMemStoreGetImageRange16(memory.GetStore16Handle()->mp_store, first, last16);
        }
        if (memory.GetStore32Handle() != nullptr) {
            AcqMemStoreGetImageRange32(memory.GetStore32Handle()->mp_store, first, last32);
        }
        return std::max(last16, last32);
    }

    bool SeriesDone(Micro& micro) {
        return LastImage(micro) == kImages && !Camera().Acquisition().IsRunning();
    }

    // Every frame read with the series' area into 4096 pixels, one after the other at the pace of
    // the loaded program's frame block (FRAME, line 0 of loop level 2), within 1 ms. The program
    // runs an image's accumulations and the images back to back and waits out the kinetic cycle
    // once, after the series (SERIES: FRAME for the series length, then ACCUMULATE), so the
    // camera paces frames by it, not images 0.1 s apart as a PCI head does from command 7.
    void ExpectFramesOfTheSeries(std::size_t frames) {
        const std::vector<OrvelSim::UsbFrameRecord> records = Camera().Acquisition().Frames();
        ASSERT_EQ(records.size(), frames);
        for (const OrvelSim::UsbFrameRecord& frame : records) {
            EXPECT_TRUE(SameArea(frame.area, kArea)) << "frame " << frame.counter;
            EXPECT_EQ(frame.pixels, kImagePixels) << "frame " << frame.counter;
        }
        const auto block = Camera().Sequencer().Walk().BlockClocks(2, 0);
        ASSERT_FALSE(block.offArea);
        const double period =
            static_cast<double>(block.clocks) * OrvelSim::kDefaultPatternClockMicroseconds;
        for (std::size_t k = 1; k < records.size(); ++k) {
            const auto gap =
                static_cast<double>(records[k].microseconds - records[k - 1].microseconds);
            EXPECT_NEAR(gap, period, 1000.0) << "frame " << records[k].counter;
        }
        // The frame block holds the host's kinetic time of a frame and the keep-clean, start-up
        // and delay steps besides.
        float exposure = 0.0f, accumulate = 0.0f, kinetic = 0.0f, readout = 0.0f;
        static_cast<TPatternGenerator&>(*gSlotPatternGenerator[0])
            .GetLoopBlockTimes(exposure, accumulate, kinetic, readout, 2, "FRAME");
        EXPECT_GE(period, kinetic * 1e6);
        EXPECT_GT(exposure, 0.0099f);
    }
};

TEST_F(MicroUsbEndToEndTest, KineticSeriesOfTwoAccumulationsReadsTenFramesOfTheArea) {
    Micro& micro = Started(3, 2);
    ASSERT_TRUE(WaitUntil([&] { return SeriesDone(micro); }));
    ExpectFramesOfTheSeries(2 * kImages);
    EXPECT_EQ(Camera().Acquisition().FramesSent(), 2u * kImages);

    // No mailbox on a USB head: set-up, preparation and start sent no command 19, 7 or 9.
    const OrvelSim::HeadRecords records = Head().Commands().Records();
    EXPECT_FALSE(records.geometry.has_value());
    EXPECT_FALSE(records.acquisition.has_value());
    EXPECT_TRUE(records.readoutSequence.empty());
}

// The images copied out show the area and binning: the lit half of the sensor ends at binned
// column 78 of columns 101-356 binned by 2, and a lit bin holds the charge of 2 x 4 pixels.
TEST_F(MicroUsbEndToEndTest, KineticSeriesOfOneAccumulationIsCopiedOutImageByImage) {
    Micro& micro = Started(3, 1);
    ASSERT_TRUE(WaitUntil([&] { return SeriesDone(micro); }));
    micro.AbortAcquisition();
    ExpectFramesOfTheSeries(kImages);

    const OrvelSim::SensorParameters& sensor = Head().Sensor().Parameters();
    const double bias = sensor.biasCounts;
    const double lit = bias + 2 * 4 * kLitElectrons / sensor.electronsPerCount;
    std::vector<uint32_t> image(kImagePixels);
    for (int32_t number = 1; number <= kImages; ++number) {
        ASSERT_EQ(micro.GetAcquiredImage(image.data(), number), kSuccess) << number;
        std::vector<double> columns(kBinnedWidth, 0.0);
        for (std::size_t pixel = 0; pixel < image.size(); ++pixel) {
            columns[pixel % kBinnedWidth] += image[pixel] / 32.0;
        }
        for (int32_t column = 0; column < kBinnedWidth; ++column) {
            const double expected = column < kFirstDarkColumn ? lit : bias;
            EXPECT_NEAR(columns[static_cast<std::size_t>(column)], expected, 0.05 * (lit - bias))
                << "image " << number << " column " << column;
        }
    }
    EXPECT_EQ(micro.GetAcquiredImage(image.data(), kImages + 1), kNoImage);
}

}  // namespace
