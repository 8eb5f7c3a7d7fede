// SaveAsBmp over default.ini's PCI camera with a 32 x 16 sensor, brought up by Initialize: a
// kinetic series acquired through the API into the head controller's acquisition memory, given
// known values, then saved as bitmaps and read back byte by byte, by Pillow and by `file`.
#include <gtest/gtest.h>
#include <sys/mount.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

#include "acquisition/AcqMem.h"
#include "api/AcquisitionFixture.h"
#include "api/ShippedCameraFixture.h"
#include "api/orvelsdk.h"
#include "support/ExternalTools.h"
#include "support/FileContents.h"
#include "support/FileSizeLimit.h"
#include "support/ResultCodes.h"
#include "support/SmallDisk.h"

namespace {

constexpr uint32_t kWriteFailed = 20001;
constexpr int32_t kSensorWidth = 32;
constexpr int32_t kSensorHeight = 16;
// A forked child's status when its camera gave it no series.
constexpr int kNotAcquiredInChild = 2;

uint32_t U32(const std::string& bytes, std::size_t at) {
    uint32_t value = 0;
    for (std::size_t i = 0; i < 4; ++i) {
        value |= uint32_t{static_cast<uint8_t>(bytes[at + i])} << (8 * i);
    }
    return value;
}

// An area of SetImage's parameters.
struct TImageSetting {
    int hbin, vbin, hstart, hend, vstart, vend;
};

class SaveAsBmpTest : public OrvelTest::AcquisitionTest<OrvelTest::ApiShippedPciTest> {
protected:
    OrvelSim::CameraDescription Camera() const override {
        OrvelSim::CameraDescription camera = ApiShippedPciTest::Camera();
        camera.sensor.width = kSensorWidth;
        camera.sensor.height = kSensorHeight;
        return camera;
    }
    void SetUp() override {
        AcquisitionTest::SetUp();
        mFolder = Directory() / "bitmaps";
        std::filesystem::create_directories(mFolder);
    }

    // Slot 0 holds a kinetic series of `images` images of `area` read in image mode.
    void AcquireSeries(uint32_t images, TImageSetting area,
                       const std::function<uint32_t(uint32_t, uint32_t)>& value) {
        ASSERT_EQ(BringUpReadingImage(area), "");
        ASSERT_EQ(AcquireSeriesInReadMode(images, value), "");
    }

    // The steps below name the first step that failed (empty when none did) instead of asserting,
    // so a forked child can report them in its exit status.

    // Slot 0 brought up by Initialize and set to read `area` in image mode.
    std::string BringUpReadingImage(TImageSetting area) {
        try {
            InitializeShippedCamera();
        } catch (const std::runtime_error& failure) {
            return failure.what();
        }
        if (SetReadMode(4) != kSuccess) {
            return "SetReadMode";
        }
        if (SetImage(area.hbin, area.vbin, area.hstart, area.hend, area.vstart, area.vend) !=
            kSuccess) {
            return "SetImage";
        }
        return {};
    }
    // Slot 0, brought up and set to its read mode, holds a kinetic series of `images` images,
    // acquired through the API on the simulated camera; `value(image, pixel)` then replaces each
    // stored value (the camera's own are noise about its bias).
    std::string AcquireSeriesInReadMode(uint32_t images,
                                        const std::function<uint32_t(uint32_t, uint32_t)>& value) {
        if (SetAcquisitionMode(3) != kSuccess ||
            SetNumberKinetics(static_cast<int>(images)) != kSuccess ||
            SetNumberAccumulations(1) != kSuccess || SetExposureTime(0.01f) != kSuccess) {
            return "the series settings";
        }
        if (StartAcquisition() != kSuccess) {
            return "StartAcquisition";
        }
        if (WaitForAcquisitionEnd() != ORVEL_IDLE) {
            return "the acquisition's end";
        }
        const auto pixels = static_cast<uint32_t>(gSlotPixelsPerImage[0].load());
        auto* const store = TheSlotMicro().GetAcqMem()->GetStore32Handle()->mp_store;
        for (uint32_t image = 0; image < images; ++image) {
            uint32_t* const stored = AcqMemStoreLockImage32(store, image);
            if (stored == nullptr) {
                return "image " + std::to_string(image) + " in the acquisition memory";
            }
            for (uint32_t pixel = 0; pixel < pixels; ++pixel) {
                stored[pixel] = value(image, pixel);
            }
            AcqMemStoreUnlockImage32(store, image);
        }
        return {};
    }

    // In a forked child: the camera brought up and a series of `images` images of the whole
    // sensor acquired there, so the child owns the SDK's threads and every lock they take (a
    // child of a process whose camera was up inherits the global SDK lock the temperature
    // monitor may hold at the fork, and waits for it for ever). False, with the failed step on
    // the standard error, when it did not work.
    bool AcquireSeriesInChild(uint32_t images) {
        std::string failed = BringUpReadingImage(WholeSensor());
        if (failed.empty()) {
            failed =
                AcquireSeriesInReadMode(images, [](uint32_t, uint32_t pixel) { return pixel; });
        }
        if (!failed.empty()) {
            std::fprintf(stderr, "the child's series failed at %s\n", failed.c_str());
        }
        return failed.empty();
    }

    static TImageSetting WholeSensor() { return {1, 1, 1, kSensorWidth, 1, kSensorHeight}; }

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
        return image * 1000 + pixel % kSensorWidth;  // image 0: 0..31 along each row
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
    AcquireSeries(1, TImageSetting{3, 2, 1, 30, 1, kSensorHeight},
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
    InitializeShippedCamera();
    // Kept by hand: the track count and height, which no entry point sets. Two tracks of 4 rows
    // leave a gap on 16 rows, so they stay two (rows 3-6 and 11-14), each one binned row.
    Settings().multitrack_tracks = 2;
    Settings().track_height = 4;
    ASSERT_EQ(SetReadMode(1), kSuccess);
    ASSERT_EQ(
        AcquireSeriesInReadMode(
            2, [](uint32_t image, uint32_t pixel) { return image == 0 ? pixel : 100 + pixel; }),
        "");
    ASSERT_EQ(Settings().sub_images.size(), 2u);
    EXPECT_EQ(Settings().sub_images[0].bottom, 3);
    EXPECT_EQ(Settings().sub_images[1].bottom, 11);
    EXPECT_EQ(gSlotPixelsPerImage[0].load(), 64) << "two tracks of one binned row of 32";
    ASSERT_FALSE(Card().Frames().empty());
    EXPECT_EQ(Card().Frames().back().pixels, 64u) << "what the card read of each image";
    ASSERT_EQ(SaveAsBmp(PathOf("t.bmp").c_str(), "", 0, 199), kSuccess);
    // The picture is the first track; image 1 starts 64 values later.
    const std::string second = OrvelTest::ReadWholeFile(mFolder / "t001.bmp");
    ASSERT_EQ(second.size(), 1078u + 32u);
    EXPECT_EQ(static_cast<uint8_t>(second[1078]), 128);
    EXPECT_EQ(static_cast<uint8_t>(second[1078 + 31]), 159);
}

// A disk that takes only part of a file (here a file size limit): the cut file would declare more
// than it holds, so it goes, and the call says the write failed.
TEST_F(SaveAsBmpTest, AFileNotWrittenWholeIsRemovedAndStopsTheSeriesWithTheWriteFailure) {
    const std::string path = PathOf("cut.bmp");
    const int status = OrvelTest::RunInChildProcess([&] {
        if (!AcquireSeriesInChild(2)) {
            return kNotAcquiredInChild;
        }
        if (!OrvelTest::LimitFileSize(1078 + 100)) {
            return -1;
        }
        return SaveAsBmp(path.c_str(), "", 0, 0) == kWriteFailed ? 0 : 1;
    });
    EXPECT_EQ(status, 0);
    EXPECT_TRUE(FilesWritten().empty()) << "no cut file, and the series stops";
}

// A read-only disk refuses the file before anything is written: the write failure, not the
// invalid-path code, and the file that was there stays as it was.
TEST_F(SaveAsBmpTest, AReadOnlyDiskGivesTheWriteFailureAndKeepsItsFile) {
    const std::string disk = PathOf("disk");
    std::filesystem::create_directories(disk);
    constexpr int kNoPrivateMount = 77;
    const int status = OrvelTest::RunInChildProcess([&] {
        // The private mount wants the child still single-threaded: before Initialize.
        if (!OrvelTest::MountSmallDisk(disk, 1 << 20)) {
            return kNoPrivateMount;
        }
        const std::string earlier = disk + "/x.bmp";
        std::ofstream(earlier) << "earlier";
        if (::mount(nullptr, disk.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr) != 0) {
            return kNoPrivateMount;
        }
        if (!AcquireSeriesInChild(1)) {
            return kNotAcquiredInChild;
        }
        const bool refused = SaveAsBmp(earlier.c_str(), "", 0, 0) == kWriteFailed;
        return refused && OrvelTest::ReadWholeFile(earlier) == "earlier" ? 0 : 1;
    });
    if (status == kNoPrivateMount) {
        GTEST_SKIP() << "no private read-only mount on this machine";
    }
    EXPECT_EQ(status, 0);
}

// The settings name the next series; a length set after the acquisition (up to 2^31 - 1 images)
// must not size the data buffer: the call saves the series the acquisition memory holds.
TEST_F(SaveAsBmpTest, ASeriesLengthSetAfterTheAcquisitionSizesNothing) {
    AcquireSeries(2, WholeSensor(), [](uint32_t, uint32_t pixel) { return pixel; });
    ASSERT_EQ(SetNumberKinetics(std::numeric_limits<int32_t>::max()), kSuccess);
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
    InitializeShippedDeviceOnly();
    EXPECT_EQ(SaveAsBmp(nullptr, nullptr, 0, 0), 20013u);
    InitializeShippedCamera();
    EXPECT_EQ(SaveAsBmp(nullptr, nullptr, 0, 0), 20066u);
    EXPECT_EQ(SaveAsBmp("x.bmp", nullptr, 0, 0), 20067u);
    ASSERT_FALSE(Settings().sub_images.empty());
    EXPECT_EQ(SaveAsBmp(PathOf("x.bmp").c_str(), "", 0, 0), 20067u) << "nothing acquired";
    // A new acquisition mode leaves the regions to the next preparation.
    ASSERT_EQ(SetAcquisitionMode(3), kSuccess);
    ASSERT_TRUE(Settings().sub_images.empty());
    EXPECT_EQ(SaveAsBmp(PathOf("x.bmp").c_str(), "", 0, 0), 20075u) << "no readout regions";
    // Kept by hand: a region binned 0, which SetImage never stores.
    Settings().sub_images = {TTrackArea{1, 16, 32, 1, 0, 1}};
    EXPECT_EQ(SaveAsBmp(PathOf("x.bmp").c_str(), "", 0, 0), 20075u) << "binning 0";
    // Prepared but never acquired: the data call's refusal.
    ASSERT_EQ(PrepareAcquisition(), kSuccess);
    EXPECT_EQ(SaveAsBmp(PathOf("x.bmp").c_str(), "", 0, 0), 20024u) << "no new data";
    EXPECT_TRUE(FilesWritten().empty());
    EXPECT_TRUE(Log().HasParamsAndResult("SaveAsBmp"));
}

}  // namespace
