// Acquisition memory on simulated cameras: series taken through the head controller on a PCI
// camera (and through a USB device's frame path) land in the stores as the sums of their
// frames, which the simulated head stamps with their frame counters.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <vector>

#include "acquisition/AcqMem.h"
#include "acquisition/RecordingListener.h"
#include "device/UsbAcquisitionSimulation.h"
#include "files/SpoolFileReaders.h"
#include "head/MicroSeriesRig.h"
#include "head/MicroSimulation.h"
#include "support/ForkedChild.h"
#include "support/SifReader.h"
#include "support/SmallDisk.h"
#include "support/TempDirectory.h"
#include "util/Clock.h"

namespace {

using OrvelTest::ImageClient;
using OrvelTest::MicroPciTest;
using OrvelTest::StampOf;
using OrvelTest::WaitUntil;

// What a store of pixel type T gives the head controller.
template <typename T>
struct StoreReader {
    static TAcquisitionMemoryStore<T>* Store(const TAcqMem& memory);
};
template <>
TAcquisitionMemoryStore<uint32_t>* StoreReader<uint32_t>::Store(const TAcqMem& memory) {
    return memory.GetStore32Handle() != nullptr ? memory.GetStore32Handle()->mp_store : nullptr;
}
template <>
TAcquisitionMemoryStore<uint16_t>* StoreReader<uint16_t>::Store(const TAcqMem& memory) {
    return memory.GetStore16Handle() != nullptr ? memory.GetStore16Handle()->mp_store : nullptr;
}

std::pair<uint32_t, uint32_t> RangeOf(const TAcqMem& memory) {
    uint32_t first = 0;
    uint32_t last = 0;
    if (memory.GetStoreType() == 1) {
        AcqMemStoreGetImageRange32(StoreReader<uint32_t>::Store(memory), first, last);
    } else {
        AcqMemStoreGetImageRange16(StoreReader<uint16_t>::Store(memory), first, last);
    }
    return {first, last};
}

// The first two pixels of image n (counted from 1), read the way the API reads it: locked,
// copied, unlocked.
template <typename T>
std::vector<uint32_t> StampRead(const TAcqMem& memory, uint32_t n) {
    TAcquisitionMemoryStore<T>* const store = StoreReader<T>::Store(memory);
    const T* pixels = nullptr;
    if constexpr (sizeof(T) == 4) {
        pixels = AcqMemStoreLockImage32(store, n - 1);
    } else {
        pixels = AcqMemStoreLockImage16(store, n - 1);
    }
    if (pixels == nullptr) {
        return {};
    }
    std::vector<uint32_t> stamp{pixels[0], pixels[1]};
    if constexpr (sizeof(T) == 4) {
        AcqMemStoreUnlockImage32(store, n - 1);
    } else {
        AcqMemStoreUnlockImage16(store, n - 1);
    }
    return stamp;
}

class AcqMemPciCameraTest : public MicroPciTest {
protected:
    // The pixels of an unbinned image of the simulated sensor.
    uint32_t ImagePixels() const {
        const OrvelSim::CameraDescription camera = Camera();
        return static_cast<uint32_t>(camera.sensor.width * camera.sensor.height);
    }

    // The acquisition set-up of the simulated sensor, unbinned, for a series of `images`; the
    // acquisition preparation fills it on a real camera.
    TAcquisitionSetup SensorSetup(int32_t images) const {
        const OrvelSim::CameraDescription camera = Camera();
        return SpoolTest::FullImageSetup(camera.sensor.width, camera.sensor.height, images);
    }

    // A head controller with `client`, its device open and mapped, the head stamping frames.
    std::unique_ptr<Micro> OpenMicro(ImageClient& client) {
        auto micro = std::make_unique<Micro>(IniPath().c_str(), 0, &client);
        EXPECT_EQ(micro->OpenDevice(false), kSuccess);
        EXPECT_EQ(micro->AllocateAcquisitionBuffer(ImagePixels(), 16), kSuccess);
        micro->StartEventThread();
        Head().SetFrameCounterStamp(true);
        return micro;
    }

    TAcquisitionPlan Series(uint32_t images, uint32_t framesPerImage, bool pixels16,
                            int32_t storeKind = 0) const {
        TAcquisitionPlan plan;
        plan.acquisitionMode = 3;
        plan.imagePixels = ImagePixels();
        plan.numberOfImages = images;
        plan.accumulations = framesPerImage;
        plan.store16Bit = pixels16;
        plan.memoryStoreKind = storeKind;
        return plan;
    }

    // Runs the series until its last frame has been stored; false when it did not in time.
    bool Run(Micro& micro, ImageClient& client, uint32_t images, uint32_t framesPerImage) {
        const uint32_t started = micro.StartAcquisition();
        EXPECT_EQ(started, kSuccess);
        if (started != kSuccess) {
            return false;
        }
        const ImageClient::Seen last{images - 1, framesPerImage - 1};
        const bool ended = WaitUntil([&] {
            const auto seen = client.AllSeen();
            return std::find(seen.begin(), seen.end(), last) != seen.end();
        });
        micro.AbortAcquisition();
        EXPECT_TRUE(ended) << "images taken: " << RangeOf(*micro.GetAcqMem()).second;
        return ended;
    }
};

template <typename T>
void ExpectSummedStampedFrames(const TAcqMem& memory, uint32_t images, uint32_t framesPerImage) {
    EXPECT_EQ(RangeOf(memory), std::make_pair(1u, images));
    for (uint32_t n = 1; n <= images; ++n) {
        EXPECT_EQ(StampRead<T>(memory, n),
                  (std::vector<uint32_t>{StampOf(n - 1, framesPerImage), 0}))
            << "image " << n << " of " << framesPerImage << " frames";
    }
}

TEST_F(AcqMemPciCameraTest, FixedStoreSeriesReadBackAsTheirSummedFrames) {
    const struct {
        bool pixels16;
        uint32_t framesPerImage;
    } cases[] = {{false, 1}, {false, 3}, {true, 1}, {true, 3}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << (c.pixels16 ? "16" : "32") << "-bit, "
                                        << c.framesPerImage << " frames per image");
        ImageClient client;
        auto micro = OpenMicro(client);
        constexpr uint32_t kImages = 5;
        micro->SetAcquisitionPlan(Series(kImages, c.framesPerImage, c.pixels16));

        ASSERT_TRUE(Run(*micro, client, kImages, c.framesPerImage));

        const TAcqMem& memory = *micro->GetAcqMem();
        ASSERT_EQ(memory.GetStoreType(), c.pixels16 ? 2 : 1);
        if (c.pixels16) {
            ExpectSummedStampedFrames<uint16_t>(memory, kImages, c.framesPerImage);
        } else {
            ExpectSummedStampedFrames<uint32_t>(memory, kImages, c.framesPerImage);
        }
        // One notification per announcement, each with its last frame so far; every image's
        // last one is complete.
        const std::vector<ImageClient::Seen> seen = client.AllSeen();
        ASSERT_FALSE(seen.empty());
        for (uint32_t image = 0; image < kImages; ++image) {
            EXPECT_NE(
                std::find(seen.begin(), seen.end(), ImageClient::Seen{image, c.framesPerImage - 1}),
                seen.end())
                << image;
        }
        for (const auto& s : seen) {
            EXPECT_LT(s.parImage, c.framesPerImage);
            EXPECT_LT(s.image, kImages);
        }
        micro.reset();
    }
}

// 5 MiB of device memory holds 20 images of 65536 32-bit pixels; the device's frame counts are
// given to the ring by hand.
class AcqMemSmallRingTest : public AcqMemPciCameraTest {
protected:
    static constexpr uint32_t kWideImage = 65536;
    static constexpr uint32_t kSlots = 20;

    std::unique_ptr<Micro> OpenSmallRing(ImageClient& client) {
        WriteIni("[System]\nCircularBufferSize=5\n");
        return OpenMicro(client);
    }
};

// A ring that laps keeps its last images only; older ones are refused, never read stale.
TEST_F(AcqMemSmallRingTest, LappingCircularStoreKeepsItsLastImages) {
    ImageClient client;
    auto micro = OpenSmallRing(client);
    TAcqMem& memory = *micro->GetAcqMem();
    TAcquisitionPlan plan = Series(1, 1, false, 1);
    plan.imagePixels = kWideImage;
    micro->SetAcquisitionPlan(plan);
    ASSERT_EQ(micro->PrepareAcquisitionMemory(), kSuccess);
    ASSERT_EQ(memory.GetCircularBuffer()->GetCapacity(), kSlots);
    TAcquisitionMemoryStore<uint32_t>* const store = StoreReader<uint32_t>::Store(memory);

    constexpr uint32_t kCount = kSlots + 3;
    for (uint32_t frame = 1; frame <= kCount; ++frame) {
        memory.GetCircularBuffer()->Update(frame);
    }

    EXPECT_EQ(RangeOf(memory), std::make_pair(kCount - kSlots + 1, kCount));
    EXPECT_EQ(AcqMemStoreLockImage32(store, kCount - kSlots - 1), nullptr) << "written over";
    EXPECT_NE(AcqMemStoreLockImage32(store, kCount - kSlots), nullptr) << "the oldest held";
    EXPECT_NE(AcqMemStoreLockImage32(store, kCount - 1), nullptr);
    EXPECT_EQ(AcqMemStoreLockImage32(store, kCount), nullptr) << "not taken yet";
    EXPECT_EQ(client.AllSeen().size(), kCount);
}

// Images the ring lost before the fixed store took them are refused, not read stale.
TEST_F(AcqMemSmallRingTest, FixedStoreRefusesImagesLostToALappedRing) {
    ImageClient client;
    auto micro = OpenSmallRing(client);
    TAcqMem& memory = *micro->GetAcqMem();
    TAcquisitionPlan plan = Series(30, 1, false);
    plan.imagePixels = kWideImage;
    micro->SetAcquisitionPlan(plan);
    ASSERT_EQ(micro->PrepareAcquisitionMemory(), kSuccess);
    ASSERT_EQ(memory.GetCircularBuffer()->GetCapacity(), kSlots);
    TAcquisitionMemoryStore<uint32_t>* const store = StoreReader<uint32_t>::Store(memory);

    // The device wrote 24 frames before the ring heard of any: images 0 to 3 are gone.
    memory.GetCircularBuffer()->Update(kSlots + 4);

    EXPECT_EQ(RangeOf(memory), std::make_pair(1u, kSlots + 4));
    for (const uint32_t lost : {0u, 3u}) {
        EXPECT_EQ(AcqMemStoreLockImage32(store, lost), nullptr) << lost;
        std::vector<uint32_t> copy(kWideImage);
        EXPECT_FALSE(store->ReadImage(lost, copy.data())) << lost;
    }
    EXPECT_NE(AcqMemStoreLockImage32(store, 4), nullptr);
    EXPECT_EQ(client.AllSeen().size(), kSlots + 4) << "the lost ones are heard too";
}

using OrvelTest::AcquisitionSetup;

class AcqMemUsbCameraTest : public OrvelTest::UsbAcquisitionTest {};

// The USB device adds an image's frames into its ring slot; the fixed store copies them out.
TEST_F(AcqMemUsbCameraTest, FixedStoreTakesTheUsbDevicesImages) {
    for (const uint32_t framesPerImage : {1u, 3u}) {
        SCOPED_TRACE(framesPerImage);
        DeviceUSB& device = OpenCamera();
        Head().SetFrameCounterStamp(true);
        // The facade goes before the device it takes memory from.
        auto facade = std::make_unique<TAcqMem>(&device);
        TAcqMem& memory = *facade;
        OrvelTest::RecordingStoreListener listener;
        constexpr uint32_t kImages = 4;
        ASSERT_EQ(
            memory.CreateFixedStore16(kImages, FramePixels(), framesPerImage, &listener, nullptr),
            TAcqMem::kCreated);
        AcquisitionSetup setup;
        setup.images = kImages;
        setup.framesPerImage = framesPerImage;
        setup.bufferImages = memory.GetCircularBuffer()->GetCapacity();
        Prepare(setup);
        device.SetFrameListener(memory.GetCircularBuffer());

        RunToTheEnd();

        ASSERT_TRUE(WaitUntil([&] { return RangeOf(memory).second == kImages; }));
        ExpectSummedStampedFrames<uint16_t>(memory, kImages, framesPerImage);
        device.SetFrameListener(nullptr);
        facade.reset();
        CloseDevice();
    }
}

// Spooled series through the head controller: each chain's files hold the camera's images,
// read back through the store as their stamps.
TEST_F(AcqMemPciCameraTest, SpooledSeriesReadBackFromTheirFiles) {
    const struct {
        bool pixels16;
        bool compression;
        bool multiImageFiles;
    } cases[] = {{true, false, false}, {false, false, false}, {true, false, true},
                 {false, false, true}, {true, true, true},    {false, true, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << (c.pixels16 ? "16" : "32") << "-bit, compression " << c.compression
                     << ", multi-image files " << c.multiImageFiles);
        OrvelTest::TempDirectory directory;
        ImageClient client;
        auto micro = OpenMicro(client);
        constexpr uint32_t kImages = 6;
        constexpr uint32_t kFrames = 2;
        TAcquisitionPlan plan = Series(kImages, kFrames, c.pixels16);
        plan.spoolSetting = 1;
        plan.spoolType = 1;
        plan.spoolPath = (directory / (c.multiImageFiles ? "folder" : "img")).string();
        micro->SetAcquisitionPlan(plan);
        TAcqMemConfig config = micro->GetAcqMem()->GetConfig();
        config.Compression = c.compression;
        config.MultiImageFiles = c.multiImageFiles;
        config.MultiImageFileSize = 4 * ImagePixels() * (c.pixels16 ? 2 : 4);
        micro->GetAcqMem()->SetConfig(config);

        ASSERT_TRUE(Run(*micro, client, kImages, kFrames));

        const TAcqMem& memory = *micro->GetAcqMem();
        ASSERT_EQ(memory.GetStoreType(), c.pixels16 ? 2 : 1);
        if (c.pixels16) {
            ExpectSummedStampedFrames<uint16_t>(memory, kImages, kFrames);
        } else {
            ExpectSummedStampedFrames<uint32_t>(memory, kImages, kFrames);
        }
        EXPECT_EQ(memory.GetSpoolWriteFailures(), 0u);
        if (c.multiImageFiles) {
            EXPECT_TRUE(std::filesystem::exists(std::filesystem::path(plan.spoolPath) /
                                                "SpoolDirectory0" / "SpoolData1.dat"));
        } else {
            EXPECT_TRUE(std::filesystem::exists(plan.spoolPath + "0000000005.dat"));
        }
    }
}

// Images that cannot reach the disk make the acquisition a spool error (state 4), which the
// status query turns into 20026.
TEST_F(AcqMemPciCameraTest, RefusedSpoolWritesMakeTheAcquisitionStateASpoolError) {
    OrvelTest::TempDirectory directory;
    ImageClient client;
    auto micro = OpenMicro(client);
    TAcquisitionPlan plan = Series(3, 1, true);
    plan.spoolSetting = 1;
    plan.spoolType = 1;
    plan.spoolPath = (directory / "missing" / "img").string();
    micro->SetAcquisitionPlan(plan);
    TAcqMemConfig config = micro->GetAcqMem()->GetConfig();
    config.Compression = false;
    config.MultiImageFiles = false;
    micro->GetAcqMem()->SetConfig(config);
    ASSERT_TRUE(Run(*micro, client, 3, 1));
    EXPECT_EQ(micro->GetAcqMem()->GetSpoolWriteFailures(), 3u);
    EXPECT_EQ(micro->GetAcquisitionState(), 4);
}

// The first pixel of each image of a TIFF file, or none while the file is incomplete.
std::vector<uint32_t> TiffStamps(const std::filesystem::path& file) {
    return OrvelTest::StampsOf(OrvelTest::TiffImages(file));
}

// The first pixel of each frame of an ended SIF file, or none while it is not ended.
std::vector<uint32_t> SifStamps(const std::filesystem::path& file) {
    return OrvelTest::StampsOf(OrvelTest::SifFrames(file));
}

// A sensor of 512 x 512 pixels: one image takes more than half a MiB in a TIFF file and more
// than a MiB in a SIF file, so the head INI's MaxFileSizeMB of 1 puts one image in each file.
class AcqMemFileSplitTest : public AcqMemPciCameraTest {
protected:
    OrvelSim::CameraDescription Camera() const override {
        OrvelSim::CameraDescription camera = OrvelTest::MicroPciCamera();
        camera.sensor.width = 512;
        camera.sensor.height = 512;
        return camera;
    }
};

// Image-file spooling through the head controller, split by the head INI's limit, and each
// file holds its image's stamp once the series is finished. One head controller takes the four
// series in turn, so each preparation replaces the spooler control the memory wrote through
// before.
TEST_F(AcqMemFileSplitTest, ImageFileSeriesHoldEveryStampSplitByTheIniLimit) {
    WriteIni("[System]\nMaxFileSizeMB=1\n");
    const struct {
        int32_t spoolType;
        bool pixels16;
    } cases[] = {{7, true}, {7, false}, {6, true}, {6, false}};
    ImageClient client;
    auto micro = OpenMicro(client);
    for (const auto& c : cases) {
        const bool tiff = c.spoolType == 7;
        SCOPED_TRACE(testing::Message() << (tiff ? "TIFF " : "SIF ") << (c.pixels16 ? 16 : 32));
        OrvelTest::TempDirectory directory;
        client.Forget();
        constexpr uint32_t kImages = 3;
        constexpr uint32_t kFrames = 2;
        TAcquisitionPlan plan = Series(kImages, kFrames, c.pixels16);
        plan.spoolSetting = 1;
        plan.spoolType = c.spoolType;
        plan.spoolPath = (directory / "run").string();
        micro->SetAcquisitionPlan(plan);
        micro->SetAcquisitionSetup(SensorSetup(kImages));

        ASSERT_TRUE(Run(*micro, client, kImages, kFrames));

        const char* extension = tiff ? ".tif" : ".sif";
        const std::vector<std::string> names{"run", "run_X2", "run_X3"};
        for (uint32_t n = 0; n < kImages; ++n) {
            const auto file = directory / (names[n] + extension);
            const std::vector<uint32_t> expected{StampOf(n, kFrames)};
            EXPECT_TRUE(WaitUntil([&] {
                return (tiff ? TiffStamps(file) : SifStamps(file)) == expected;
            })) << file;
        }
        EXPECT_TRUE(WaitUntil([&] { return !std::filesystem::exists(directory / "run_X4.tif"); }));
        EXPECT_FALSE(std::filesystem::exists(directory / (std::string("run_X4") + extension)));
        EXPECT_EQ(micro->GetAcqMem()->GetSpoolWriteFailures(), 0u);
        EXPECT_NE(micro->GetAcquisitionState(), 4);
        if (!tiff) {
            // The sensor's reading is the temperature or the unstabilised temperature, the
            // other -999.
            const SifReader::Header header =
                SifReader::ReadImage(OrvelTest::ReadWholeFile(directory / "run.sif"), 44, false)
                    .header;
            EXPECT_NE(header.temperature == -999.0, header.unstabilisedTemperature == -999.0)
                << header.temperature << " " << header.unstabilisedTemperature;
        }
    }
}

// A head INI limit smaller than one image keeps a TIFF series in one file, which holds every
// image once the series is finished.
TEST_F(AcqMemPciCameraTest, AnIniLimitBelowOneImageKeepsATiffSeriesInOneFile) {
    WriteIni("[System]\nMaxFileSizeMB=0\n");
    OrvelTest::TempDirectory directory;
    ImageClient client;
    auto micro = OpenMicro(client);
    constexpr uint32_t kImages = 3;
    TAcquisitionPlan plan = Series(kImages, 1, true);
    plan.spoolSetting = 1;
    plan.spoolType = 7;
    plan.spoolPath = (directory / "run").string();
    micro->SetAcquisitionPlan(plan);
    micro->SetAcquisitionSetup(SensorSetup(kImages));

    ASSERT_TRUE(Run(*micro, client, kImages, 1));

    const std::vector<uint32_t> expected{StampOf(0, 1), StampOf(1, 1), StampOf(2, 1)};
    EXPECT_TRUE(WaitUntil([&] { return TiffStamps(directory / "run.tif") == expected; }));
    EXPECT_FALSE(std::filesystem::exists(directory / "run_X2.tif"));
    EXPECT_EQ(micro->GetAcqMem()->GetSpoolWriteFailures(), 0u);
}

TEST_F(AcqMemPciCameraTest, AnUnwritableSpoolFolderFailsThePreparation) {
    for (const int32_t spoolType : {6, 7}) {
        OrvelTest::TempDirectory directory;
        ImageClient client;
        auto micro = OpenMicro(client);
        TAcquisitionPlan plan = Series(3, 1, true);
        plan.spoolSetting = 1;
        plan.spoolType = spoolType;
        plan.spoolPath = (directory / "missing" / "run").string();
        micro->SetAcquisitionPlan(plan);
        micro->SetAcquisitionSetup(SensorSetup(3));
        EXPECT_EQ(micro->PrepareAcquisitionMemory(), 20027u) << spoolType;
        EXPECT_FALSE(micro->IsAcquisitionPrepared()) << spoolType;
    }
}

// The third image's file cannot be created (a folder holds its name): that image misses its
// file, the acquisition ends as a spool error (20026), and the earlier files keep theirs.
TEST_F(AcqMemFileSplitTest, AnImageThatMissesItsFileMakesASpoolError) {
    WriteIni("[System]\nMaxFileSizeMB=1\n");
    OrvelTest::TempDirectory directory;
    std::filesystem::create_directory(directory / "run_X3.tif");
    ImageClient client;
    auto micro = OpenMicro(client);
    TAcquisitionPlan plan = Series(4, 1, true);
    plan.spoolSetting = 1;
    plan.spoolType = 7;
    plan.spoolPath = (directory / "run").string();
    micro->SetAcquisitionPlan(plan);
    micro->SetAcquisitionSetup(SensorSetup(4));

    ASSERT_TRUE(Run(*micro, client, 4, 1));

    EXPECT_TRUE(WaitUntil([&] { return micro->GetAcqMem()->GetSpoolWriteFailures() == 1; }));
    EXPECT_EQ(micro->GetAcquisitionState(), 4);
    EXPECT_TRUE(WaitUntil([&] {
        return TiffStamps(directory / "run_X4.tif") == std::vector<uint32_t>{StampOf(3, 1)};
    }));
    EXPECT_EQ(TiffStamps(directory / "run.tif"), std::vector<uint32_t>{StampOf(0, 1)});
    EXPECT_EQ(TiffStamps(directory / "run_X2.tif"), std::vector<uint32_t>{StampOf(1, 1)});
}

// A small disk fills up during a TIFF series of one image per file: the acquisition ends as a
// spool error (20026) and the files written before keep their images. The disk exists only in
// a child process, which checks everything itself; an alarm ends a child that hangs.
TEST_F(AcqMemFileSplitTest, AFullDiskMakesASpoolErrorAndKeepsEarlierFiles) {
    WriteIni("[System]\nMaxFileSizeMB=1\n");
    OrvelTest::TempDirectory directory;
    const std::string mountPoint = directory.Path().string();
    OrvelTest::ForkedChild child([&](const OrvelTest::ChildChannel&) {
        alarm(120);
        // Room for two files of one image each, not for the third image.
        if (!OrvelTest::MountSmallDisk(mountPoint, 1300 * 1024)) {
            return 77;
        }
        constexpr uint32_t kImages = 8;
        ImageClient client;
        auto micro = OpenMicro(client);
        TAcquisitionPlan plan = Series(kImages, 1, true);
        plan.spoolSetting = 1;
        plan.spoolType = 7;
        plan.spoolPath = mountPoint + "/run";
        micro->SetAcquisitionPlan(plan);
        micro->SetAcquisitionSetup(SensorSetup(kImages));
        if (micro->StartAcquisition() != kSuccess) {
            return 1;
        }
        const ImageClient::Seen last{kImages - 1, 0};
        const bool ended = WaitUntil([&] {
            const auto seen = client.AllSeen();
            return std::find(seen.begin(), seen.end(), last) != seen.end();
        });
        micro->AbortAcquisition();
        if (!ended) {
            return 2;
        }
        if (!WaitUntil([&] { return micro->GetAcqMem()->GetSpoolWriteFailures() > 0; }) ||
            micro->GetAcquisitionState() != 4) {
            return 3;
        }
        if (TiffStamps(mountPoint + "/run.tif") != std::vector<uint32_t>{StampOf(0, 1)} ||
            TiffStamps(mountPoint + "/run_X2.tif") != std::vector<uint32_t>{StampOf(1, 1)}) {
            return 4;
        }
        return 0;
    });
    ASSERT_TRUE(child.Started());
    const int result = child.Wait();
    if (result == 77) {
        GTEST_SKIP() << "no private mount namespace here (unshare refused): no small disk";
    }
    EXPECT_EQ(result, 0);
}

}  // namespace
