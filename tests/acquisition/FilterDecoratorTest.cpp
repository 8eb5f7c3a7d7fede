// The filter decorator over a fixed store: spurious-noise removal, averaging and count conversion
// in place on completed images, and what it passes on.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "acquisition/AcquisitionMemoryStoreAllocator.h"
#include "acquisition/FilterDecorator.h"
#include "acquisition/FixedAcquisitionMemoryStore.h"
#include "acquisition/RecordingListener.h"

namespace {

using OrvelTest::RecordingStoreListener;

// A decorator over a fixed store of `images` images of width x height pixels, each summed from
// `framesPerImage` frames of the circular buffer.
template <typename T>
class Decorated {
public:
    // The frame count goes to both the store and the decorator, which have to agree on when an
    // image is complete.
    Decorated(const TAcqMemConfig& config, uint32_t imagePixels, uint32_t images = 4,
              uint32_t framesPerImage = 1)
        : allocator(imagePixels, images),
          store(&allocator, &listener, framesPerImage),
          decorator(&store, config, framesPerImage) {}

    // Announces `pixels` as image `image` with frame `parImage` and returns what the slot holds.
    std::vector<T> Announce(std::vector<T> pixels, uint32_t image = 0, uint32_t parImage = 0) {
        // The vector is taken by value and filtered in place, so the result comes back in the copy
        // and the caller's pixels stay as they were.
        decorator.ImageAvailable(image, parImage, pixels.data());
        return pixels;
    }

    // The order of these members matters: the store keeps to the listener and allocator passed to
    // it, and the decorator to the store, so each is built after what it points to and destroyed
    // before it.
    RecordingStoreListener listener;
    TInternalAcquisitionMemoryStoreAllocator<T> allocator;
    TFixedAcquisitionMemoryStore<T> store;
    TFilterDecorator<T> decorator;
};

// Sets the image area only. The other members keep their defaults, so each test switches on just
// the steps it examines.
TAcqMemConfig Geometry(int32_t width, int32_t height) {
    TAcqMemConfig config;
    config.miImageWidth = width;
    config.miImageHeight = height;
    return config;
}

TEST(FilterDecorator, RecursiveAverageStartsAgainAfterReset) {
    TAcqMemConfig config = Geometry(3, 1);
    config.miAveragingFilterMode = 5;
    config.miAveragingFactor = 4;
    Decorated<uint16_t> d(config, 3);

    EXPECT_EQ(d.Announce({100, 100, 100}), (std::vector<uint16_t>{100, 100, 100}));
    // Each pixel moves a quarter of the way from the average to the new value: 100 + 20 / 4 = 105
    // and 100 - 20 / 4 = 95. For 103 the result is 100.75, and the fraction is dropped.
    EXPECT_EQ(d.Announce({120, 80, 103}), (std::vector<uint16_t>{105, 95, 100}));
    d.decorator.Reset();
    EXPECT_EQ(d.Announce({7, 8, 9}), (std::vector<uint16_t>{7, 8, 9})) << "a new first image";
}

// With a factor of 1 the new image replaces the average entirely, so 10 followed by 30 gives 30.
// Used as it stands, a factor of 0 would mean a division by 0.
TEST(FilterDecorator, AveragingFactorBelowOneActsAsOne) {
    for (const int32_t factor : {0, -3}) {
        TAcqMemConfig config = Geometry(2, 1);
        config.miAveragingFilterMode = 5;
        config.miAveragingFactor = factor;
        Decorated<uint32_t> d(config, 2);
        d.Announce({10, 10});
        EXPECT_EQ(d.Announce({30, 4}), (std::vector<uint32_t>{30, 4})) << factor;
    }
}

TEST(FilterDecorator, FrameAveragingDividesEveryNthImage) {
    // The decorator adds nothing up in this mode: with a count of 4 the first three images pass
    // unchanged and the fourth becomes 8 / 4 = 2. Counts of 1 or less change no pixel.
    const struct {
        int32_t frameCount;
        std::vector<uint16_t> results;  // pixel 8 after each of four images
    } cases[] = {
        {4, {8, 8, 8, 2}},
        {1, {8, 8, 8, 8}},
        {0, {8, 8, 8, 8}},
        {-2, {8, 8, 8, 8}},
    };
    for (const auto& c : cases) {
        TAcqMemConfig config = Geometry(1, 1);
        config.miAveragingFilterMode = 6;
        config.miFrameCount = c.frameCount;
        Decorated<uint16_t> d(config, 1);
        std::vector<uint16_t> results;
        for (uint32_t image = 0; image < 4; ++image) {
            results.push_back(d.Announce({8}, image)[0]);
        }
        EXPECT_EQ(results, c.results) << c.frameCount;
    }
}

TEST(FilterDecorator, CountConversionToElectronsAndPhotons) {
    const struct {
        int32_t mode;
        float quantumEfficiency;
        int32_t emGain;
        uint32_t expected;
    } cases[] = {
        {1, 1.0F, 10, 500},   // (1100 - 100) x 5 / 10
        {2, 0.5F, 10, 1000},  // ... / (10 x 0.5)
        {1, 1.0F, 0, 1100},   // no EM gain: unconverted
        {2, 0.0F, 10, 1100},  // no efficiency: unconverted
    };
    // An unconverted pixel keeps its baseline as well: the last two cases return 1100, not 1000.
    for (const auto& c : cases) {
        TAcqMemConfig config = Geometry(1, 1);
        config.miCountConvertMode = c.mode;
        config.miBaseline = 100;
        config.mSensitivity = 5.0F;
        config.miEMGain = c.emGain;
        config.mQuantumEfficiency = c.quantumEfficiency;
        Decorated<uint32_t> d(config, 1);
        EXPECT_EQ(d.Announce({1100})[0], c.expected) << c.mode << " " << c.emGain;
    }
}

// Results below 0 or past the pixel type become 0 or the largest value, never wrapped bits.
TEST(FilterDecorator, ConvertedPixelsSaturate) {
    // With baseline 103, sensitivity 1 and gain 1, pixel 100 comes to -3 and is held at 0, while
    // 65535 becomes 65432.
    TAcqMemConfig config = Geometry(3, 1);
    config.miCountConvertMode = 1;
    config.miBaseline = 103;
    config.mSensitivity = 1.0F;
    config.miEMGain = 1;
    Decorated<uint16_t> below(config, 3);
    EXPECT_EQ(below.Announce({100, 103, 65535}), (std::vector<uint16_t>{0, 0, 65432}));

    // Now 1000 x 100 = 100000 exceeds the 16-bit maximum and is held at 65535, while 1 x 100 still
    // fits.
    config.miBaseline = 0;
    config.mSensitivity = 100.0F;
    Decorated<uint16_t> above(config, 3);
    EXPECT_EQ(above.Announce({1000, 0, 1}), (std::vector<uint16_t>{65535, 0, 100}));

    // A NaN sensitivity makes every product NaN, even for pixel 0. Converting NaN to an integer is
    // undefined in C++, so the result 0 has to be chosen explicitly.
    config.mSensitivity = std::numeric_limits<float>::quiet_NaN();
    Decorated<uint32_t> nan(config, 3);
    EXPECT_EQ(nan.Announce({1000, 0, 1}), (std::vector<uint32_t>{0, 0, 0}));
}

// Each image is processed once, when the last of the ring's frames is in; earlier frames pass
// unchanged.
TEST(FilterDecorator, ImageIsProcessedOnceOnItsLastFrame) {
    TAcqMemConfig config = Geometry(1, 1);
    config.miCountConvertMode = 1;
    config.mSensitivity = 1.0F;
    config.miEMGain = 2;
    config.miNumberAccumulations = 1;  // the settings' count does not decide
    config.miAveragingFilterMode = 6;
    config.miFrameCount = 2;
    Decorated<uint32_t> d(config, 1, 4, 3);

    // Frames 0 and 1 of three pass unchanged and do not advance the count of images to average. If
    // they did, the image divided by 2 would come too early.
    EXPECT_EQ(d.Announce({40}, 0, 0)[0], 40u);
    EXPECT_EQ(d.Announce({40}, 0, 1)[0], 40u);
    EXPECT_EQ(d.Announce({40}, 0, 2)[0], 20u) << "converted; the first image of two to average";
    EXPECT_EQ(d.Announce({40}, 1, 2)[0], 10u) << "the second: divided by 2, then converted";
    EXPECT_EQ(d.listener.seen.size(), 4u) << "every announcement reaches the store";
}

// Accumulations the settings still hold from an earlier acquisition do not hold back the images
// of a ring that takes one frame per image; the baseline is taken once per frame summed.
TEST(FilterDecorator, TheRingsFramesPerImageDecideWhenAnImageIsComplete) {
    TAcqMemConfig config = Geometry(1, 1);
    config.miCountConvertMode = 1;
    config.miBaseline = 10;
    config.mSensitivity = 1.0F;
    config.miEMGain = 1;
    config.miNumberAccumulations = 3;
    // The settings ask for 3 accumulations, but the ring delivers one frame per image, so frame 0
    // is already the last and gives 110 - 10 = 100.
    Decorated<uint32_t> single(config, 1, 4, 1);
    EXPECT_EQ(single.Announce({110}, 0, 0)[0], 100u);

    config.miNumberAccumulations = 1;
    // The reverse case: the settings say 1, the ring sums 2. Frame 0 passes unchanged, and the
    // last frame gives 120 - 2 x 10 = 100.
    Decorated<uint32_t> summed(config, 1, 4, 2);
    EXPECT_EQ(summed.Announce({120}, 0, 0)[0], 120u);
    EXPECT_EQ(summed.Announce({120}, 0, 1)[0], 100u);
}

TEST(FilterDecorator, MedianModeReplacesPixelsAboveTheirWindowMedian) {
    TAcqMemConfig config = Geometry(3, 3);
    // The median among these values is 10, so both the 90 in the centre and the 11 in the corner,
    // only 1 above it, are replaced.
    config.miNoiseFilterMode = 1;
    config.mNoiseThreshold = 1.5F;  // below 2: the threshold is the median
    config.miBaseline = 10;
    Decorated<uint16_t> d(config, 9);

    // Row-major, in place: each window sees the values already replaced.
    EXPECT_EQ(d.Announce({10, 10, 10,  //
                          10, 90, 10,  //
                          10, 10, 11}),
              (std::vector<uint16_t>{10, 10, 10, 10, 10, 10, 10, 10, 10}));
}

TEST(FilterDecorator, LevelAboveNeedsASpikeWindow) {
    TAcqMemConfig config = Geometry(3, 3);
    config.miNoiseFilterMode = 2;
    // In this mode the threshold is added to the baseline, 100 + 50 = 150, and only pixels above
    // that are candidates.
    config.mNoiseThreshold = 50.0F;
    config.miBaseline = 100;
    // Threshold 150: six values below it make a spike window, five do not.
    Decorated<uint16_t> six(config, 9);
    const std::vector<uint16_t> spike = six.Announce({100, 100, 100, 100, 400, 100, 100, 200, 200});
    EXPECT_EQ(spike[4], 100u) << "replaced by the window median";
    Decorated<uint16_t> five(config, 9);
    // Turning one more neighbour into 200 leaves five values below 150. The window median is still
    // 100, so it is the count alone that keeps the 400.
    const std::vector<uint16_t> kept = five.Announce({100, 100, 100, 100, 400, 200, 100, 200, 200});
    EXPECT_EQ(kept[4], 400u);
}

TEST(FilterDecorator, LevelAboveWithoutBaselineEstimatesTheBackground) {
    // The baseline is left unset, so the level comes from the image: background 100 plus 20 gives
    // 120. The 500 is above it, while the 115 stays although it stands out from its surroundings.
    TAcqMemConfig config = Geometry(60, 60);
    config.miNoiseFilterMode = 2;
    config.mNoiseThreshold = 20.0F;
    std::vector<uint16_t> image(3600, 100);
    image[30 * 60 + 30] = 500;
    image[10 * 60 + 10] = 115;  // below the threshold of 120
    Decorated<uint16_t> d(config, 3600);

    const std::vector<uint16_t> filtered = d.Announce(image);

    EXPECT_EQ(filtered[30 * 60 + 30], 100u) << "background 100 from the centre's blocks";
    EXPECT_EQ(filtered[10 * 60 + 10], 115u);
}

TEST(FilterDecorator, SpatialFilterOnlyForFullImagesInsideTheStoredImage) {
    // The single row and single column have as many pixels as the stored image, so it is their
    // shape and not their size that rules out the filter.
    const struct {
        const char* what;
        int32_t width;
        int32_t height;
        int32_t readMode;
        uint32_t storedPixels;
    } cases[] = {
        {"another read mode", 3, 3, 3, 9}, {"area larger than the stored image", 512, 512, 4, 9},
        {"a single row", 9, 1, 4, 9},      {"a single column", 1, 9, 4, 9},
        {"no rows", 9, 0, 4, 9},
    };
    for (const auto& c : cases) {
        TAcqMemConfig config = Geometry(c.width, c.height);
        config.miReadMode = c.readMode;
        config.miNoiseFilterMode = 1;
        config.mNoiseThreshold = 1.0F;
        Decorated<uint32_t> d(config, c.storedPixels);
        // With the median mode set, the 90 among ones would be replaced if the filter ran, so an
        // unchanged image shows that it was skipped.
        const std::vector<uint32_t> image{1, 1, 1, 1, 90, 1, 1, 1, 1};
        EXPECT_EQ(d.Announce(image), image) << c.what;
    }
}

TEST(FilterDecorator, NoiseThresholdModeEstimatesTheNoiseAndClipsItsRegion) {
    // 50 x 50 region about the centre of a 40 x 40 image: only the blocks inside count.
    TAcqMemConfig config = Geometry(40, 40);
    config.miNoiseFilterMode = 4;
    config.mNoiseThreshold = 3.0F;
    std::vector<uint16_t> image(1600);
    // The width is even, so even columns hold 100 and odd ones 102: the mean is 101 and each pixel
    // lies 1 away from it. A 50 x 50 region centred at 20 would reach 5 pixels past the first row
    // and column.
    for (size_t k = 0; k < image.size(); ++k) {
        image[k] = static_cast<uint16_t>(100 + (k % 2) * 2);  // noise 1
    }
    image[20 * 40 + 20] = 1000;
    Decorated<uint16_t> d(config, 1600);

    const std::vector<uint16_t> filtered = d.Announce(image);

    // The replacement may be either of the two background values, so the check asks only that the
    // spike is gone.
    EXPECT_LE(filtered[20 * 40 + 20], 102u);
    // This pixel holds 102, the higher background value, and ordinary noise of that size must
    // survive.
    EXPECT_EQ(filtered[5 * 40 + 5], image[5 * 40 + 5]);
}

TEST(FilterDecorator, AreaLargerThanTheImageIsClippedForAveragingAndConversion) {
    // The settings describe 262144 pixels but the slot has 4, so a loop over the configured area
    // would run far past the vector. The first image of the recursive average is unchanged, and
    // conversion then gives 8 / 2 = 4.
    TAcqMemConfig config = Geometry(512, 512);
    config.miCountConvertMode = 1;
    config.mSensitivity = 1.0F;
    config.miEMGain = 2;
    config.miAveragingFilterMode = 5;
    Decorated<uint16_t> d(config, 4);
    std::vector<uint16_t> image{8, 8, 8, 8};
    EXPECT_EQ(d.Announce(image), (std::vector<uint16_t>{4, 4, 4, 4}));
}

TEST(FilterDecorator, OtherOperationsPassToTheWrappedStore) {
    TAcqMemConfig config = Geometry(2, 1);
    config.miAveragingFilterMode = 6;
    Decorated<uint16_t> d(config, 2, 3);
    d.Announce({1, 2}, 0);
    d.decorator.ImageLost(1, 0);

    uint32_t first = 0;
    uint32_t last = 0;
    d.decorator.GetImageRange(first, last);
    // The end of the range is one past the newest image and counts the lost image 1, so an image
    // within the range can still give null when locked.
    EXPECT_EQ(last, 2u);
    EXPECT_EQ(d.decorator.LockImage(1), nullptr) << "lost";
    EXPECT_NE(d.decorator.LockImage(0), nullptr);
    EXPECT_EQ(d.decorator.GetCapacity(), 3u);
    EXPECT_EQ(d.decorator.GetImageSize(), 2u);
    EXPECT_TRUE(d.decorator.IsValid());
    // ReadImage fills a buffer owned by the caller, which needs room for a whole image, here the 2
    // pixels GetImageSize reports.
    std::vector<uint16_t> copy(2);
    EXPECT_TRUE(d.decorator.ReadImage(0, copy.data()));
    EXPECT_EQ(copy, (std::vector<uint16_t>{1, 2}));
}

}  // namespace
