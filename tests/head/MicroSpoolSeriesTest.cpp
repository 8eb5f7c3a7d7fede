// Spooled series through the head controller on simulated PCI cameras, set up from the settings
// record by the acquisition preparation and started as an application starts them: each spool
// chain and image-file format holds exactly the frames the camera sent (a twin camera takes the
// same frames into memory), split into files as the head INI says, also when aborted, run till
// abort or taken by two cameras at once; an unwritable folder refuses the preparation, and a
// full disk ends the series as a spool error with the earlier images whole.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "head/MicroSeriesRig.h"
#include "support/ForkedChild.h"
#include "support/SmallDisk.h"
#include "support/TempDirectory.h"

namespace {

using OrvelTest::ExpectedStamps;
using OrvelTest::MicroSeriesTest;
using OrvelTest::SeriesSettings;
using OrvelTest::StampsOf;

constexpr int32_t kFits = 5;
constexpr int32_t kSif = 6;
constexpr int32_t kTiff = 7;

// The frames of the files `names` (in the folder, with the extension of `spoolType`) in turn,
// and how many each held.
struct FileSeries {
    std::vector<std::vector<uint32_t>> images;
    std::vector<std::size_t> perFile;
};

FileSeries ReadFiles(const std::filesystem::path& folder, const std::vector<std::string>& names,
                     int32_t spoolType) {
    FileSeries series;
    for (const std::string& name : names) {
        const auto file = folder / (name + (spoolType == kTiff ? ".tif" : ".sif"));
        const auto images =
            spoolType == kTiff ? OrvelTest::TiffImages(file) : OrvelTest::SifFrames(file);
        series.perFile.push_back(images.size());
        series.images.insert(series.images.end(), images.begin(), images.end());
    }
    return series;
}

// The images of the series' first file, "run" with the extension of `spoolType`.
std::vector<std::vector<uint32_t>> RunFileImages(const std::filesystem::path& folder,
                                                 int32_t spoolType) {
    switch (spoolType) {
        case kTiff:
            return OrvelTest::TiffImages(folder / "run.tif");
        case kSif:
            return OrvelTest::SifFrames(folder / "run.sif");
        default:
            return OrvelTest::FitsFrames(folder / "run.fits");
    }
}

// The images the first `count` files of a series of one image per file hold (TIFF, SIF), or
// the first `count` frames of its FITS file.
std::vector<std::vector<uint32_t>> FirstImages(const std::filesystem::path& folder,
                                               int32_t spoolType, uint32_t count) {
    if (spoolType == kFits) {
        auto frames = RunFileImages(folder, spoolType);
        frames.resize(std::min<std::size_t>(frames.size(), count));
        return frames;
    }
    std::vector<std::string> names;
    for (uint32_t n = 0; n < count; ++n) {
        names.push_back(n == 0 ? "run" : "run_X" + std::to_string(n + 1));
    }
    return ReadFiles(folder, names, spoolType).images;
}

using MicroRawSpoolSeriesTest = MicroSeriesTest;

// Raw spool types choose the files' pixel width (0: 32-bit, 2: 16-bit, 1: the store's), the
// memory configuration the file layout and compression; each chain reads back through the store
// as the frames the twin camera kept in memory.
TEST_F(MicroRawSpoolSeriesTest, EveryChainReadsBackBitExactlyThroughTheStore) {
    const struct {
        const char* chain;
        bool pixels16;
        int32_t spoolType;
        bool multiImageFiles;
        bool compression;
    } cases[] = {
        {"16-bit store, 16-bit files", true, 1, false, false},
        {"16-bit store, 32-bit files", true, 0, false, false},
        {"32-bit store, 32-bit files", false, 1, false, false},
        {"32-bit store, 16-bit files", false, 2, false, false},
        {"16-bit store, multi-image files", true, 1, true, false},
        {"32-bit store, multi-image files", false, 1, true, false},
        {"16-bit store, compressed multi-image files", true, 1, true, true},
        {"32-bit store, compressed files", false, 1, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.chain);
        const OrvelTest::TempDirectory directory;
        SeriesSettings series;
        series.images = 4;
        series.framesPerImage = 2;
        series.pixels16 = c.pixels16;
        series.spoolType = c.spoolType;
        series.folder = directory.Path();
        series.multiImageFiles = c.multiImageFiles;
        series.compression = c.compression;
        const auto twin = TwinImages(series);
        ASSERT_EQ(StampsOf(twin), ExpectedStamps(4, 2));

        ASSERT_TRUE(Run(0, series));

        const TAcqMem& memory = *Camera(0).GetAcqMem();
        EXPECT_EQ(memory.GetStoreType(), c.pixels16 ? 2 : 1);
        OrvelTest::ExpectSameImages(StoredImages(0, series.images), twin);
        EXPECT_EQ(memory.GetSpoolWriteFailures(), 0u);
        EXPECT_NE(Camera(0).GetAcquisitionState(), kSpoolErrorState);
        EXPECT_TRUE(std::filesystem::exists(
            c.multiImageFiles ? directory / "run" / "SpoolDirectory0" / "SpoolData1.dat"
                              : directory / "run0000000003.dat"));
    }
}

// Images beyond 16 bits (five frames of a 32-bit store) saturate in every narrowing chain: raw
// 16-bit files read back through the store, TIFF pixels and FITS data types 0 and 2 hold the
// largest value their type has, never the low bits; wider chains keep the sums.
TEST_F(MicroRawSpoolSeriesTest, NarrowingChainsSaturate) {
    constexpr int32_t kRawFiles16Bit = 2;
    const struct {
        const char* chain;
        int32_t spoolType;
        int32_t spoolMode;
        uint32_t largest;
    } cases[] = {
        {"raw 16-bit files", kRawFiles16Bit, 0, 65535}, {"TIFF", kTiff, 0, 65535},
        {"FITS unsigned 16-bit", kFits, 0, 65535},      {"FITS signed 16-bit", kFits, 2, 32767},
        {"FITS unsigned 32-bit", kFits, 1, UINT32_MAX}, {"SIF", kSif, 0, UINT32_MAX},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.chain);
        const OrvelTest::TempDirectory directory;
        SeriesSettings series;
        series.images = 2;
        series.framesPerImage = 5;
        series.spoolType = c.spoolType;
        series.spoolMode = c.spoolMode;
        series.folder = directory.Path();
        auto expected = TwinImages(series);
        ASSERT_EQ(StampsOf(expected), ExpectedStamps(2, 5));
        ASSERT_GT(expected[0][2], 65535u) << "the sums must pass 16 bits";
        for (auto& image : expected) {
            for (uint32_t& pixel : image) {
                pixel = std::min(pixel, c.largest);
            }
        }

        ASSERT_TRUE(Run(0, series));

        if (c.spoolType == kRawFiles16Bit) {
            OrvelTest::ExpectSameImages(StoredImages(0, series.images), expected);
        } else {
            EXPECT_TRUE(OrvelTest::WaitUntil(
                [&] { return RunFileImages(directory.Path(), c.spoolType).size() == 2; }));
            OrvelTest::ExpectSameImages(RunFileImages(directory.Path(), c.spoolType), expected);
        }
    }
}

using MicroImageFileSeriesTest = MicroSeriesTest;

// A 256 x 256 image costs just over 128 KiB in a TIFF file and just over 256 KiB in a SIF file
// (4-byte pixels): a MaxFileSizeMB of 1 holds 7 TIFF images; a SIF file keeps 1 MiB of its limit
// and its 24 MiB (and 2 KiB) growth reserve back, so one of 26 holds 3 SIF images. Each file
// holds its images as the camera sent them.
TEST_F(MicroImageFileSeriesTest, TiffAndSifSeriesHoldEveryFrameSplitByTheIniLimit) {
    const struct {
        int32_t spoolType;
        bool pixels16;
        uint32_t framesPerImage;
        const char* ini;
        std::vector<std::string> names;
        std::vector<std::size_t> perFile;
    } cases[] = {
        {kTiff, true, 1, "MaxFileSizeMB=1", {"run", "run_X2"}, {7, 3}},
        {kTiff, false, 2, "MaxFileSizeMB=1", {"run", "run_X2"}, {7, 3}},
        {kSif, true, 1, "MaxFileSizeMB=26", {"run", "run_X2", "run_X3", "run_X4"}, {3, 3, 3, 1}},
        {kSif, false, 2, "MaxFileSizeMB=26", {"run", "run_X2", "run_X3", "run_X4"}, {3, 3, 3, 1}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << (c.spoolType == kTiff ? "TIFF, " : "SIF, ")
                                        << (c.pixels16 ? 16 : 32) << "-bit store");
        WriteIni(std::string("[System]\n") + c.ini + "\n");
        const OrvelTest::TempDirectory directory;
        SeriesSettings series;
        series.images = 10;
        series.framesPerImage = c.framesPerImage;
        series.pixels16 = c.pixels16;
        series.spoolType = c.spoolType;
        series.folder = directory.Path();
        const auto twin = TwinImages(series);
        ASSERT_EQ(StampsOf(twin), ExpectedStamps(10, c.framesPerImage));

        ASSERT_TRUE(Run(0, series));

        // The files are complete once the spooler's thread wrote the last image.
        OrvelTest::WaitUntil(
            [&] { return ReadFiles(directory.Path(), c.names, c.spoolType).perFile == c.perFile; });
        const FileSeries files = ReadFiles(directory.Path(), c.names, c.spoolType);
        EXPECT_EQ(files.perFile, c.perFile);
        OrvelTest::ExpectSameImages(files.images, twin);
        const std::string extension = c.spoolType == kTiff ? ".tif" : ".sif";
        EXPECT_FALSE(std::filesystem::exists(
            directory / ("run_X" + std::to_string(c.names.size() + 1) + extension)));
        EXPECT_EQ(Camera(0).GetAcqMem()->GetSpoolWriteFailures(), 0u);
        EXPECT_NE(Camera(0).GetAcquisitionState(), kSpoolErrorState);
        if (c.spoolType == kTiff) {
            for (std::size_t k = 0; k < c.names.size(); ++k) {
                SpoolTest::ExpectReadersAccept(directory / (c.names[k] + ".tif"), c.perFile[k],
                                               kWidth, kHeight);
            }
        }
    }
}

// The first file of the series cannot be made (its folder is a plain file, which no user can
// write into): the spooler control makes no spooler, the preparation fails with its code and
// leaves no store.
TEST_F(MicroImageFileSeriesTest, UnwritableFolderRefusesThePreparation) {
    const OrvelTest::TempDirectory directory;
    const auto notAFolder = directory / "plain-file";
    std::ofstream(notAFolder) << "not a folder";
    const struct {
        int32_t spoolType;
        uint32_t result;
    } cases[] = {{kTiff, kSpoolError}, {kSif, kSpoolError}, {kFits, kSpoolSetupError}};
    for (const auto& c : cases) {
        for (const bool pixels16 : {true, false}) {
            SCOPED_TRACE(testing::Message() << "spool type " << c.spoolType << ", "
                                            << (pixels16 ? 16 : 32) << "-bit store");
            SeriesSettings series;
            series.pixels16 = pixels16;
            series.spoolType = c.spoolType;
            series.folder = notAFolder;

            EXPECT_EQ(Prepare(0, series), c.result);

            EXPECT_FALSE(Camera(0).IsAcquisitionPrepared());
            EXPECT_EQ(Camera(0).GetAcqMem()->GetStoreType(), 0);
            EXPECT_EQ(Camera(0).StartAcquisition(), c.result) << "nothing to start";
            EXPECT_FALSE(Camera(0).IsAcquiring());
        }
    }
}

// A series aborted part way: its file holds exactly the images the store handed on, each its
// own, with counts the readers accept (TIFF directories, the SIF header rewritten to the frames
// written, FITS NAXIS3 updated on closing); the next preparation replaces the spooler control
// and its series spools from the start.
TEST_F(MicroImageFileSeriesTest, AbortedSeriesKeepsWhatWasWrittenAndTheNextStartsAfresh) {
    for (const int32_t spoolType : {kTiff, kSif, kFits}) {
        SCOPED_TRACE(testing::Message() << "spool type " << spoolType);
        const OrvelTest::TempDirectory directory;
        SeriesSettings series;
        series.images = 500;
        series.pixels16 = true;
        series.spoolType = spoolType;
        series.folder = directory / "aborted";
        std::filesystem::create_directory(series.folder);
        const uint32_t handedOn = TakeUntilAbort(series, 2);
        ASSERT_GE(handedOn, 3u);
        ASSERT_LT(handedOn, series.images) << "the series should still have been running";
        EXPECT_EQ(StampsOf(RunFileImages(series.folder, spoolType)), ExpectedStamps(handedOn, 1));
        if (spoolType == kTiff) {
            SpoolTest::ExpectReadersAccept(series.folder / "run.tif", handedOn, kWidth, kHeight);
        }

        series.images = 3;
        series.folder = directory / "next";
        std::filesystem::create_directory(series.folder);
        ASSERT_TRUE(Run(0, series));
        EXPECT_TRUE(OrvelTest::WaitUntil([&] {
            return StampsOf(RunFileImages(series.folder, spoolType)) == ExpectedStamps(3, 1);
        }));
        EXPECT_EQ(Camera(0).GetAcqMem()->GetSpoolWriteFailures(), 0u);
    }
}

// A series prepared but never started is ended when the next preparation replaces its spooler
// control: no header-only TIFF file is left, the SIF file is well formed with no frame, the
// FITS file is well formed.
TEST_F(MicroImageFileSeriesTest, SeriesPreparedButNeverTakenLeavesNoBrokenFile) {
    for (const int32_t spoolType : {kTiff, kSif, kFits}) {
        SCOPED_TRACE(testing::Message() << "spool type " << spoolType);
        const OrvelTest::TempDirectory directory;
        SeriesSettings series;
        series.pixels16 = true;
        series.spoolType = spoolType;
        series.folder = directory.Path();
        ASSERT_EQ(Prepare(0, series), kSuccess);

        series.spoolType = -1;
        ASSERT_EQ(Prepare(0, series), kSuccess);

        switch (spoolType) {
            case kTiff:
                EXPECT_FALSE(std::filesystem::exists(directory / "run.tif"));
                break;
            case kSif: {
                const std::string bytes = OrvelTest::ReadWholeFile(directory / "run.sif");
                ASSERT_GT(bytes.size(), 4u);
                EXPECT_EQ(bytes.substr(bytes.size() - 4), "SIFX");
                EXPECT_EQ(SifReader::ReadImage(bytes, 44, false).structure.frameCount, 0u);
                break;
            }
            default: {
                const auto file = directory / "run.fits";
                // The writer declares the one frame its open step counts (never written: zeros);
                // frame axis and NUMKIN agree.
                const auto header = OrvelTest::ReadFitsHeader(file);
                EXPECT_EQ(OrvelTest::FindCard(header, "NAXIS3").value,
                          OrvelTest::FindCard(header, "NUMKIN").value);
                if (SpoolTest::HaveProgram("fitsverify")) {
                    std::string report;
                    EXPECT_TRUE(OrvelTest::FitsVerifyClean(file, report)) << report;
                }
            }
        }
    }
}

// Run till abort: the series has no length (the head counts it as endless), so every spool chain
// takes images until the abort and keeps each as sent.
TEST_F(MicroImageFileSeriesTest, RunTillAbortSpoolsEveryImageUntilTheAbort) {
    const struct {
        int32_t spoolType;
        bool multiImageFiles;
        bool compression;
    } cases[] = {{1, false, false},     {1, true, false},     {1, true, true},
                 {kTiff, false, false}, {kSif, false, false}, {kFits, false, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "spool type " << c.spoolType << ", multi-image files "
                                        << c.multiImageFiles << ", compression " << c.compression);
        const OrvelTest::TempDirectory directory;
        SeriesSettings series;
        series.acquisitionMode = 5;
        series.pixels16 = true;
        series.spoolType = c.spoolType;
        series.folder = directory.Path();
        series.multiImageFiles = c.multiImageFiles;
        series.compression = c.compression;
        const uint32_t handedOn = TakeUntilAbort(series, 4);
        ASSERT_GE(handedOn, 5u);
        const auto images = c.spoolType == 1 ? StoredImages(0, handedOn)
                                             : RunFileImages(directory.Path(), c.spoolType);
        EXPECT_EQ(StampsOf(images), ExpectedStamps(handedOn, 1));
        EXPECT_EQ(Camera(0).GetAcqMem()->GetSpoolWriteFailures(), 0u);
    }
}

// Both cameras spool a series of one format at the same time (their spoolers' threads, and for
// FITS the shared table of writer records, in use together); their heads send the same frames,
// so both files hold the same pixels, every frame its stamp. The FITS files differ in data type.
TEST_F(MicroImageFileSeriesTest, TwoCamerasSpoolAtOnce) {
    for (const int32_t spoolType : {kFits, kTiff, kSif}) {
        SCOPED_TRACE(testing::Message() << "spool type " << spoolType);
        const OrvelTest::TempDirectory directory;
        constexpr uint32_t kImages = 6;
        for (int32_t slot = 0; slot < kCameras; ++slot) {
            SeriesSettings series;
            series.images = kImages;
            series.pixels16 = slot == 0;
            series.spoolType = spoolType;
            series.spoolMode = slot == 0 ? 0 : 1;
            series.folder = directory / ("camera" + std::to_string(slot));
            std::filesystem::create_directory(series.folder);
            ASSERT_EQ(Prepare(slot, series), kSuccess) << slot;
        }

        for (int32_t slot = 0; slot < kCameras; ++slot) {
            ASSERT_EQ(Camera(slot).StartAcquisition(), kSuccess) << slot;
        }
        for (int32_t slot = 0; slot < kCameras; ++slot) {
            EXPECT_TRUE(OrvelTest::WaitUntil([&] {
                return Client(slot).HasSeen({kImages - 1, 0});
            })) << slot;
        }
        for (int32_t slot = 0; slot < kCameras; ++slot) {
            Camera(slot).AbortAcquisition();
        }

        std::vector<std::vector<std::vector<uint32_t>>> files;
        for (int32_t slot = 0; slot < kCameras; ++slot) {
            const auto folder = directory / ("camera" + std::to_string(slot));
            OrvelTest::WaitUntil(
                [&] { return RunFileImages(folder, spoolType).size() == kImages; });
            files.push_back(RunFileImages(folder, spoolType));
            EXPECT_EQ(StampsOf(files.back()), ExpectedStamps(kImages, 1)) << slot;
            EXPECT_EQ(Camera(slot).GetAcqMem()->GetSpoolWriteFailures(), 0u) << slot;
        }
        OrvelTest::ExpectSameImages(files[1], files[0]);
    }
}

// Why a child on a small disk failed: its exit status.
enum ChildResult : int {
    kChildPassed = 0,
    kNotStarted = 1,
    kNotEnded = 2,
    kNoSpoolError = 3,
    kEarlierFilesDamaged = 4,
    kNotPrepared = 5,
    kNoSmallDisk = 77,
};

// A small disk fills up during the series: the refused images make the acquisition state a
// spool error (GetStatus ends it with 20026) and what was written before keeps its frames: the
// first files of a TIFF or SIF series of one image per file (MaxFileSizeMB=0), the first frames
// of a FITS file. The disk exists only in a child process, which checks everything itself; an
// alarm ends a child that hangs.
TEST_F(MicroImageFileSeriesTest, FullDiskEndsTheSeriesAsASpoolErrorAndKeepsEarlierImages) {
    WriteIni("[System]\nMaxFileSizeMB=0\n");
    const struct {
        int32_t spoolType;
        bool pixels16;
        std::size_t diskBytes;
        uint32_t imagesKept;  // images that fit on the disk whatever the headers take
    } cases[] = {
        // A little over two images of 128 KiB (TIFF, FITS data type 0) or one of 256 KiB.
        {kTiff, false, 300 * 1024, 2},
        {kTiff, true, 300 * 1024, 2},
        {kFits, true, 300 * 1024, 2},
        {kFits, false, 300 * 1024, 1},
        // A SIF file takes its 24 MiB growth reserve while it is open: 1.5 MiB more holds a few
        // 256 KiB images (one file each) before a new file finds no room.
        {kSif, true, 25 * 1024 * 1024 + 512 * 1024, 2},
        {kSif, false, 25 * 1024 * 1024 + 512 * 1024, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "spool type " << c.spoolType << ", "
                                        << (c.pixels16 ? 16 : 32) << "-bit store");
        const OrvelTest::TempDirectory directory;
        OrvelTest::ForkedChild child([&](const OrvelTest::ChildChannel&) -> int {
            alarm(120);
            if (!OrvelTest::MountSmallDisk(directory.Path().string(), c.diskBytes)) {
                return kNoSmallDisk;
            }
            constexpr uint32_t kImages = 8;
            SeriesSettings series;
            series.images = kImages;
            series.pixels16 = c.pixels16;
            series.spoolType = c.spoolType;
            series.spoolMode = c.pixels16 ? 0 : 1;
            series.folder = directory.Path();
            if (Prepare(0, series) != kSuccess) {
                return kNotPrepared;
            }
            if (Camera(0).StartAcquisition() != kSuccess) {
                return kNotStarted;
            }
            const bool ended = OrvelTest::WaitUntil([&] {
                return Client(0).HasSeen({kImages - 1, 0});
            });
            Camera(0).AbortAcquisition();
            if (!ended) {
                return kNotEnded;
            }
            if (!OrvelTest::WaitUntil(
                    [&] { return Camera(0).GetAcqMem()->GetSpoolWriteFailures() > 0; }) ||
                Camera(0).GetAcquisitionState() != kSpoolErrorState) {
                return kNoSpoolError;
            }
            const auto kept = FirstImages(directory.Path(), c.spoolType, c.imagesKept);
            if (StampsOf(kept) != ExpectedStamps(c.imagesKept, 1) ||
                std::any_of(kept.begin(), kept.end(),
                            [](const auto& image) { return image.size() != kPixels; })) {
                return kEarlierFilesDamaged;
            }
            return kChildPassed;
        });
        ASSERT_TRUE(child.Started());
        const int result = child.Wait();
        if (result == kNoSmallDisk) {
            GTEST_SKIP() << "no private mount namespace here (unshare refused): no small disk";
        }
        EXPECT_EQ(result, kChildPassed);
    }
}

}  // namespace
