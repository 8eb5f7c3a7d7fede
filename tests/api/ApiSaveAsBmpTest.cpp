// SaveAsBmp over a simulated PCI camera: a kinetic series acquired into the head controller's
// acquisition memory, given known values, then saved as bitmaps and read back byte by byte, by
// Pillow and by `file`.
#include <gtest/gtest.h>
#include <sys/mount.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "acquisition/AcqMem.h"
#include "api/ApiFixture.h"
#include "api/orvelsdk.h"
#include "support/ExternalTools.h"
#include "support/FileContents.h"
#include "support/FileSizeLimit.h"
#include "support/SmallDisk.h"
#include "util/Clock.h"

namespace {

using OrvelTest::ApiPciTest;

constexpr uint32_t kSuccess = 20002;
constexpr uint32_t kWriteFailed = 20001;
constexpr int32_t kWidth = 32;
constexpr int32_t kHeight = 16;

uint32_t U32(const std::string& bytes, std::size_t at) {
    uint32_t value = 0;
    for (std::size_t i = 0; i < 4; ++i) {
        value |= uint32_t{static_cast<uint8_t>(bytes[at + i])} << (8 * i);
    }
    return value;
}

class SaveAsBmpTest : public ApiPciTest {
protected:
    void SetUp() override {
        ApiPciTest::SetUp();
        mFolder = Directory() / "bitmaps";
        std::filesystem::create_directories(mFolder);
    }
    void TearDown() override {
        if (gSlotMicro[0]) {
            gSlotMicro[0]->AbortAcquisition();
        }
        TearDownSlots();
        ApiPciTest::TearDown();
    }

    // Slot 0 holds a kinetic series of `images` images of `regions` (read in `readMode`),
    // acquired on the simulated camera; `value(image, pixel)` then replaces each stored value.
    void AcquireSeries(uint32_t images, TTrackArea region,
                       const std::function<uint32_t(uint32_t, uint32_t)>& value) {
        AcquireSeries(images, {region}, 4, value);
    }
    void AcquireSeries(uint32_t images, const std::vector<TTrackArea>& regions, uint8_t readMode,
                       const std::function<uint32_t(uint32_t, uint32_t)>& value) {
        Micro& micro = PutCameraInSlot(TSlotState::initialised, [&](TAcqData& settings) {
            settings.no_horizontal_pixels = kWidth;
            settings.no_vertical_pixels = kHeight;
            settings.sub_images = regions;
            settings.no_subimages = static_cast<int32_t>(regions.size());
            settings.mode = 3;
            settings.readout_mode = readMode;
            settings.number_in_series = static_cast<int32_t>(images);
            settings.no_of_accumulations = 1;
            settings.exposure_time = 0.01f;
            settings.kinetic_cycle_time = 0.1f;
        });
        ASSERT_EQ(micro.OpenDevice(false), kSuccess);
        uint32_t pixels = 0;
        for (const TTrackArea& region : regions) {
            pixels +=
                static_cast<uint32_t>((region.right - region.left + 1) / region.horizontal_bin *
                                      ((region.top - region.bottom + 1) / region.vertical_bin));
        }
        ASSERT_EQ(micro.AllocateAcquisitionBuffer(kWidth * kHeight, kHeight), kSuccess);
        micro.StartEventThread();
        micro.SetImageSize(0, static_cast<int32_t>(pixels));
        ASSERT_EQ(micro.PrepareAcquisition(*gSlotAcqData[0], true), kSuccess);
        ASSERT_EQ(micro.PrepareAcquisitionMemory(), kSuccess);
        // What the API's preparation records for data retrieval's size check.
        gSlotPixelsPerImage[0].store(static_cast<int32_t>(pixels));
        ASSERT_EQ(micro.StartAcquisition(), kSuccess);
        auto* const store = micro.GetAcqMem()->GetStore32Handle()->mp_store;
        const uint64_t start = OrvelUtility::SdkClock::Microseconds();
        uint32_t first = 0;
        uint32_t last = 0;
        while (last < images && OrvelUtility::SdkClock::Microseconds() - start < 3'600'000'000ULL) {
            OrvelUtility::SdkClock::Sleep(1);
            AcqMemStoreGetImageRange32(store, first, last);
        }
        ASSERT_EQ(last, images);
        micro.AbortAcquisition();
        for (uint32_t image = 0; image < images; ++image) {
            uint32_t* const stored = AcqMemStoreLockImage32(store, image);
            ASSERT_NE(stored, nullptr);
            for (uint32_t pixel = 0; pixel < pixels; ++pixel) {
                stored[pixel] = value(image, pixel);
            }
            AcqMemStoreUnlockImage32(store, image);
        }
    }

    static TTrackArea WholeSensor() { return TTrackArea{1, kHeight, kWidth, 1, 1, 1}; }

    std::string PathOf(const std::string& name) const { return (mFolder / name).string(); }
    std::vector<std::string> FilesWritten() const {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(mFolder)) {
            names.push_back(entry.path().filename().string());
        }
        std::sort(names.begin(), names.end());
        return names;
    }

    std::filesystem::path mFolder;
};

TEST_F(SaveAsBmpTest, ASeriesGivesOneNumberedFilePerImageWithItsOwnValues) {
    AcquireSeries(3, WholeSensor(), [](uint32_t image, uint32_t pixel) {
        return image * 1000 + pixel % kWidth;  // image 0: 0..31 along each row
    });
    ASSERT_EQ(SaveAsBmp(PathOf("a.bmp").c_str(), "", 0, 199), kSuccess);
    EXPECT_EQ(FilesWritten(), (std::vector<std::string>{"a000.bmp", "a001.bmp", "a002.bmp"}));
    const std::string first = OrvelTest::ReadWholeFile(mFolder / "a000.bmp");
    ASSERT_EQ(first.size(), 1078u + 32u * 16u);
    EXPECT_EQ(U32(first, 18), 32u);
    EXPECT_EQ(U32(first, 22), 16u);
    for (std::size_t x = 0; x < 32; ++x) {
        EXPECT_EQ(static_cast<uint8_t>(first[1078 + 15 * 32 + x]), 28 + x) << x;
    }
    const std::string second = OrvelTest::ReadWholeFile(mFolder / "a001.bmp");
    EXPECT_EQ(static_cast<uint8_t>(second[1078]), 245) << "image 1 starts 512 values later";
}

TEST_F(SaveAsBmpTest, ZeroRangeTakesTheFirstImagesRangeForEveryImage) {
    AcquireSeries(2, WholeSensor(), [](uint32_t image, uint32_t pixel) {
        return image == 0 ? 500u : (pixel == 0 ? 499u : pixel == 1 ? 500u : 501u);
    });
    ASSERT_EQ(SaveAsBmp(PathOf("flat").c_str(), "", 0, 0), kSuccess);
    EXPECT_EQ(FilesWritten(), (std::vector<std::string>{"flat000", "flat001"}));
    const std::string first = OrvelTest::ReadWholeFile(mFolder / "flat000");
    EXPECT_EQ(first.find_first_not_of(static_cast<char>(28), 1078), std::string::npos);
    const std::string second = OrvelTest::ReadWholeFile(mFolder / "flat001");
    EXPECT_EQ(static_cast<uint8_t>(second[1078]), 10);
    EXPECT_EQ(static_cast<uint8_t>(second[1079]), 28);
    EXPECT_EQ(static_cast<uint8_t>(second[1080]), 245);
}

TEST_F(SaveAsBmpTest, BinnedNarrowPicturesArePaddedAndReadByPillowAndFile) {
    // 30 columns binned by 3: 10 values per row, rows padded to 12 with index 10.
    AcquireSeries(1, TTrackArea{1, kHeight, 30, 1, 2, 3},
                  [](uint32_t, uint32_t pixel) { return pixel; });
    const std::string palette = PathOf("palette.txt");
    std::ofstream(palette) << "255 0 0 0 255 0";
    ASSERT_EQ(SaveAsBmp(PathOf("one.bmp").c_str(), palette.c_str(), 0, 199), kSuccess);
    EXPECT_EQ(FilesWritten(), (std::vector<std::string>{"one.bmp", "palette.txt"}));
    const std::string bytes = OrvelTest::ReadWholeFile(mFolder / "one.bmp");
    ASSERT_EQ(bytes.size(), 1078u + 12u * 8u);
    EXPECT_EQ(bytes.substr(54, 16), std::string("\0\0\xff\0\0\xff\0\0\0\xff\0\0\3\3\3\0", 16));
    EXPECT_EQ(static_cast<uint8_t>(bytes[1078 + 12 + 3]), 28 + 13);
    EXPECT_EQ(bytes.substr(1078 + 10, 2), "\n\n");

    const auto [fileStatus, fileText] =
        OrvelTest::Run("file -b '" + (mFolder / "one.bmp").string() + "'");
    EXPECT_EQ(fileStatus, 0);
    EXPECT_NE(fileText.find("bitmap"), std::string::npos) << fileText;
    if (!OrvelTest::HavePillow()) {
        GTEST_SKIP() << "Pillow (python3-pil) is not installed: its reading is skipped";
    }
    const auto [status, text] = OrvelTest::Run(
        "/usr/bin/python3 -c \"import sys; from PIL import Image; im = Image.open(sys.argv[1]); "
        "print(im.mode, im.size[0], im.size[1], im.getpixel((0, 7)), im.getpixel((3, 6)), "
        "im.getpixel((9, 0)))\" '" +
        (mFolder / "one.bmp").string() + "'");
    EXPECT_EQ(status, 0) << text;
    // The first data row is the bottom row of the picture.
    EXPECT_EQ(text, "P 10 8 28 41 107\n");
}

TEST_F(SaveAsBmpTest, MultiTrackImagesAreSteppedByAllTheirTracks) {
    // Two tracks of one binned row each: 64 values per image, the picture the first 32.
    const std::vector<TTrackArea> tracks{{1, 16, 32, 9, 8, 1}, {1, 8, 32, 1, 8, 1}};
    AcquireSeries(2, tracks, 1,
                  [](uint32_t image, uint32_t pixel) { return image == 0 ? pixel : 100 + pixel; });
    ASSERT_EQ(SaveAsBmp(PathOf("t.bmp").c_str(), "", 0, 199), kSuccess);
    const std::string second = OrvelTest::ReadWholeFile(mFolder / "t001.bmp");
    ASSERT_EQ(second.size(), 1078u + 32u);
    EXPECT_EQ(static_cast<uint8_t>(second[1078]), 128) << "image 1 starts 64 values later";
    EXPECT_EQ(static_cast<uint8_t>(second[1078 + 31]), 159);
}

// A disk that takes only part of a file (here a file size limit): the cut file would declare more
// than it holds, so it goes, and the call says the write failed.
TEST_F(SaveAsBmpTest, AFileNotWrittenWholeIsRemovedAndStopsTheSeriesWithTheWriteFailure) {
    AcquireSeries(2, WholeSensor(), [](uint32_t, uint32_t pixel) { return pixel; });
    const std::string path = PathOf("cut.bmp");
    const int status = OrvelTest::RunWithFileSizeLimit(
        1078 + 100, [&] { return SaveAsBmp(path.c_str(), "", 0, 0) == kWriteFailed ? 0 : 1; });
    EXPECT_EQ(status, 0);
    EXPECT_TRUE(FilesWritten().empty()) << "no cut file, and the series stops";
}

// A read-only disk refuses the file before anything is written: the write failure, not the
// invalid-path code, and the file that was there stays as it was.
TEST_F(SaveAsBmpTest, AReadOnlyDiskGivesTheWriteFailureAndKeepsItsFile) {
    AcquireSeries(1, WholeSensor(), [](uint32_t, uint32_t pixel) { return pixel; });
    const std::string disk = PathOf("disk");
    std::filesystem::create_directories(disk);
    constexpr int kNoPrivateMount = 77;
    const int status = OrvelTest::RunInChildProcess([&] {
        if (!OrvelTest::MountSmallDisk(disk, 1 << 20)) {
            return kNoPrivateMount;
        }
        const std::string earlier = disk + "/x.bmp";
        std::ofstream(earlier) << "earlier";
        if (::mount(nullptr, disk.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr) != 0) {
            return kNoPrivateMount;
        }
        const bool refused = SaveAsBmp(earlier.c_str(), "", 0, 0) == kWriteFailed;
        return refused && OrvelTest::ReadWholeFile(earlier) == "earlier" ? 0 : 1;
    });
    if (status == kNoPrivateMount) {
        GTEST_SKIP() << "no private read-only mount on this machine";
    }
    EXPECT_EQ(status, 0);
}

// The settings name the series; a length set after the acquisition (up to 2^31 - 1 images) must
// not size the record and the data buffer: the call refuses what the acquisition does not hold.
TEST_F(SaveAsBmpTest, ASeriesLongerThanTheLastAcquisitionIsRefusedBeforeAnythingIsSized) {
    AcquireSeries(2, WholeSensor(), [](uint32_t, uint32_t pixel) { return pixel; });
    ASSERT_EQ(SetNumberKinetics(std::numeric_limits<int32_t>::max()), kSuccess);
    EXPECT_EQ(SaveAsBmp(PathOf("long.bmp").c_str(), "", 0, 0), 20067u);
    EXPECT_TRUE(FilesWritten().empty());
    ASSERT_EQ(SetNumberKinetics(2), kSuccess);
    EXPECT_EQ(SaveAsBmp(PathOf("long.bmp").c_str(), "", 0, 0), kSuccess);
    EXPECT_EQ(FilesWritten(), (std::vector<std::string>{"long000.bmp", "long001.bmp"}));
}

TEST_F(SaveAsBmpTest, AMissingFolderWritesNothing) {
    AcquireSeries(1, WholeSensor(), [](uint32_t, uint32_t pixel) { return pixel; });
    EXPECT_EQ(SaveAsBmp(PathOf("none/x.bmp").c_str(), "", 0, 0), 20066u);
    EXPECT_TRUE(FilesWritten().empty());
}

TEST_F(SaveAsBmpTest, ChecksComeInTheirOrder) {
    EXPECT_EQ(SaveAsBmp(nullptr, nullptr, 0, 0), 20075u) << "no camera, whatever the arguments";
    PutCameraInSlot(TSlotState::deviceOnly);
    EXPECT_EQ(SaveAsBmp(nullptr, nullptr, 0, 0), 20013u);
    gSlotState[0].store(TSlotState::initialised);
    EXPECT_EQ(SaveAsBmp(nullptr, nullptr, 0, 0), 20066u);
    EXPECT_EQ(SaveAsBmp("x.bmp", nullptr, 0, 0), 20067u);
    gSlotAcqData[0]->sub_images.clear();
    EXPECT_EQ(SaveAsBmp(PathOf("x.bmp").c_str(), "", 0, 0), 20075u) << "no readout regions";
    gSlotAcqData[0]->sub_images = {TTrackArea{1, 16, 32, 1, 0, 1}};
    EXPECT_EQ(SaveAsBmp(PathOf("x.bmp").c_str(), "", 0, 0), 20075u) << "binning 0";
    gSlotAcqData[0]->sub_images = {WholeSensor()};
    EXPECT_EQ(SaveAsBmp(PathOf("x.bmp").c_str(), "", 0, 0), 20067u)
        << "no acquisition memory of that size";
    EXPECT_TRUE(FilesWritten().empty());
    EXPECT_TRUE(Log().HasParamsAndResult("SaveAsBmp"));
}

}  // namespace
