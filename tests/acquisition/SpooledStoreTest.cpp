// Spooled acquisitions through the manager: every chain the configuration selects reads back
// bit-exactly through the store, with its files laid out; a disk slower than the camera loses
// images but mixes none; a full disk refuses from the first image that does not fit; and the
// writing, reading and finishing threads meet cleanly.
#include <gtest/gtest.h>

#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "acquisition/AcqMemManager.h"
#include "acquisition/MultiSpooler.h"
#include "acquisition/RecordingListener.h"
#include "acquisition/SpoolIndex.h"
#include "acquisition/TestAllocator.h"
#include "acquisition/TestSpooler.h"
#include "support/FileContents.h"
#include "support/ForkedChild.h"
#include "support/ScopedTimeScale.h"
#include "support/SmallDisk.h"
#include "support/TempDirectory.h"
#include "util/Clock.h"

namespace {

using OrvelTest::TempDirectory;
using OrvelTest::TestAllocator;
using OrvelTest::TestImage;
namespace fs = std::filesystem;

// The two accessors return unrelated pointer types, so the choice is made with if constexpr: the
// branch not taken is never instantiated, where a plain if would fail to compile for one of the
// two widths. A 4-byte T takes the 32-bit store and every other size the 16-bit one, so a new
// pixel width needs a branch here, in RingOf and in CreateSpooled.
template <typename T>
TAcquisitionMemoryStore<T>* StoreOf(TAcqMemManager& manager) {
    if constexpr (sizeof(T) == 4) {
        return manager.GetStore32();
    } else {
        return manager.GetStore16();
    }
}

// Picks the ring by the same width test as StoreOf, so the ring a test writes and the store it
// reads belong to the same pixel type.
template <typename T>
TCircularBufferType<T>* RingOf(TAcqMemManager& manager) {
    if constexpr (sizeof(T) == 4) {
        return manager.GetCircularBuffer32();
    } else {
        return manager.GetCircularBuffer16();
    }
}

// Returns the manager's result code unchanged; the tests take 0 as created. A non-null external
// makes the manager write through the caller's spooler, which must then outlive the manager, while
// null leaves the chain to the configuration set before this call.
template <typename T>
int32_t CreateSpooled(TAcqMemManager& manager, uint32_t images, uint32_t pixels,
                      const std::string& stem, int32_t fileCode,
                      TAcquisitionMemoryStoreListener* listener,
                      TLegacySpooler<T>* external = nullptr) {
    if constexpr (sizeof(T) == 4) {
        return manager.CreateSpooledStore32(images, pixels, 1, stem.c_str(), fileCode, listener,
                                            external);
    } else {
        return manager.CreateSpooledStore16(images, pixels, 1, stem.c_str(), fileCode, listener,
                                            external);
    }
}

// The camera's side: image n's pixels land in its ring slot, then the ring is told.
template <typename T>
void Deliver(TAcqMemManager& manager, uint32_t image, const std::vector<T>& pixels) {
    // Fetched anew for each image, so the helper stays correct after a test has created its store
    // a second time.
    TCircularBufferType<T>* const ring = RingOf<T>(manager);
    // Nothing bounds this copy: pixels must hold no more values than the image size given at
    // creation, or it runs on past the slot.
    std::copy(pixels.begin(), pixels.end(), ring->GetImagePointer(image));
    // Update takes a count, not an index: after image 0 it is told 1. It must follow the copy,
    // because it announces the image and the slot's pixels may be read from then on.
    ring->Update(image + 1);
}

// Values a 16-bit file holds unchanged.
template <typename T>
std::vector<T> NarrowImage(uint32_t image, uint32_t pixels) {
    std::vector<T> values = TestImage<T>(image, pixels);
    for (T& value : values) {
        // Keeps the low 16 bits, so 0x12345 becomes 0x2345; for a 16-bit T nothing changes.
        // Without it the 32-bit run of the chain with 2-byte files could not compare equal, as the
        // upper half has no place in the file.
        value = static_cast<T>(value & 0xFFFF);
    }
    return values;
}

// One row of the configuration table. The expected file sizes in the test below show what fileCode
// selects for single files: 0 stores pixels as wide as T, 1 stores 4 bytes and 2 stores 2 bytes
// per pixel.
struct Chain {
    const char* name;
    bool compression;
    bool multiImageFiles;
    int32_t fileCode;
};

// Each row runs for both pixel types. The 32-bit and 16-bit file rows therefore cover one run that
// changes the pixel width on its way to disk and one that keeps it.
constexpr Chain kChains[] = {
    {"single same width", false, false, 0},   {"single 32-bit files", false, false, 1},
    {"single 16-bit files", false, false, 2}, {"multi-image", false, true, 0},
    {"compressed single", true, false, 0},    {"compressed multi-image", true, true, 0},
};

// The fixture is empty and only carries the pixel type into the typed tests; each test builds its
// own manager, so no state passes from one to the next.
template <typename T>
class SpooledStoreTest : public testing::Test {};
using PixelTypes = testing::Types<uint16_t, uint32_t>;
TYPED_TEST_SUITE(SpooledStoreTest, PixelTypes);

TYPED_TEST(SpooledStoreTest, EveryChainReadsBackBitExactly) {
    using T = TypeParam;
    // Must equal miImageWidth times miImageHeight as set below: 30 x 10 = 300.
    constexpr uint32_t kPixels = 300;
    // Eleven images at three per file leave a partly filled last file: images 9 and 10 in data
    // file 3.
    constexpr uint32_t kImages = 11;
    for (const Chain& chain : kChains) {
        SCOPED_TRACE(chain.name);
        // Declared ahead of the manager and so destroyed after it: the directory is still there
        // while the manager shuts its files.
        TempDirectory directory;
        // The stem has two meanings. With multi-image files it names a directory that receives the
        // header, the metadata and the data directories; with single files it is a prefix that
        // each file's number is appended to.
        const std::string stem =
            chain.multiImageFiles ? (directory / "series").string() : (directory / "img").string();
        TestAllocator allocator(1);
        TAcqMemManager manager(&allocator);
        // Starting from the current configuration leaves the fields this test does not name as the
        // manager had them.
        TAcqMemConfig config = manager.GetConfig();
        config.Compression = chain.compression;
        config.MultiImageFiles = chain.multiImageFiles;
        // Room for three uncompressed images: 1,800 bytes for 16-bit pixels, 3,600 for 32-bit.
        config.MultiImageFileSize = 3 * kPixels * sizeof(T);
        config.MultiImageFilesPerDirectory = 2;
        config.miImageWidth = 30;
        config.miImageHeight = 10;
        manager.SetConfig(config);
        OrvelTest::RecordingStoreListener listener;
        // Everything after this dereferences the ring and the store, so a failed creation has to
        // end the test here.
        ASSERT_EQ(CreateSpooled<T>(manager, kImages, kPixels, stem, chain.fileCode, &listener), 0);
        std::vector<std::vector<T>> images;
        for (uint32_t image = 0; image < kImages; ++image) {
            // The originals are kept aside because the comparison comes after all deliveries, when
            // a ring slot may already hold a later image.
            images.push_back(NarrowImage<T>(image, kPixels));
            Deliver(manager, image, images.back());
        }
        // Checked without FinishSpooling: the listener must have heard each image by the time the
        // last Update returned, whether or not the disk has finished.
        EXPECT_EQ(listener.seen.size(), kImages);
        TAcquisitionMemoryStore<T>* const store = StoreOf<T>(manager);
        uint32_t first = 0;
        uint32_t last = 0;
        store->GetImageRange(first, last);
        // The range counts images from 1 while LockImage counts from 0, so images 0 to 10 are
        // reported as 1 to 11.
        EXPECT_EQ(first, 1u);
        EXPECT_EQ(last, kImages);
        for (uint32_t image = 0; image < kImages; ++image) {
            // The lock keeps the returned pointer usable for the comparison, and the matching
            // unlock follows before the next image is asked for.
            const T* pixels = store->LockImage(image);
            ASSERT_NE(pixels, nullptr) << image;
            EXPECT_TRUE(std::equal(images[image].begin(), images[image].end(), pixels)) << image;
            store->UnlockImage(image);
        }
        if (chain.multiImageFiles) {
            EXPECT_TRUE(fs::exists(fs::path(stem) / "Header.dat"));
            EXPECT_TRUE(fs::exists(fs::path(stem) / "acquisitionmetadata.ini"));
            EXPECT_TRUE(fs::exists(fs::path(stem) / "SpoolDirectory0" / "SpoolData0.dat"));
            // Uncompressed, the layout can be worked out: images 0-2 go to file 0, 3-5 to file 1,
            // 6-8 to file 2 and 9-10 to file 3. At two files per directory, file 3 lies in
            // directory 1. Compressed sizes depend on the pixels, so there only the first file is
            // certain.
            if (!chain.compression) {
                EXPECT_TRUE(fs::exists(fs::path(stem) / "SpoolDirectory1" / "SpoolData3.dat"));
            }
            const std::string metadata =
                OrvelTest::ReadWholeFile(fs::path(stem) / "acquisitionmetadata.ini");
            // The metadata must give the uncompressed size, 600 or 1,200 bytes, for the compressed
            // chain as well.
            EXPECT_NE(metadata.find(std::string("ImageSizeBytes = ") +
                                    std::to_string(300 * sizeof(T)) + "\r\n"),
                      std::string::npos);
            EXPECT_NE(metadata.find(sizeof(T) == 2 ? "Mono16" : "Mono32"), std::string::npos);
            EXPECT_NE(metadata.find(chain.compression ? "ImageCompression = true"
                                                      : "ImageCompression = false"),
                      std::string::npos);
        } else {
            // Zero stands for a size that cannot be predicted, as a compressed file's length
            // depends on its pixels; only the file's existence is then checked.
            const uint64_t fileBytes = chain.compression     ? 0
                                       : chain.fileCode == 1 ? 4
                                       : chain.fileCode == 2 ? 2
                                                             : sizeof(T);
            // The last image, index 10, written as ten digits, so this also shows that file
            // numbers start at 0.
            const fs::path file = stem + "0000000010.dat";
            ASSERT_TRUE(fs::exists(file));
            if (fileBytes != 0) {
                // For 300 pixels this is 600 bytes at 2 per pixel and 1,200 at 4. With file code 1
                // a 16-bit image must therefore take twice its size in memory.
                EXPECT_EQ(fs::file_size(file), kPixels * fileBytes);
            }
        }
        EXPECT_EQ(manager.GetSpoolWriteFailures(), 0u);
    }
}

TEST(SpooledStoreCreationTest, RefusalsLeaveNoStore) {
    TempDirectory directory;
    TestAllocator allocator(1);
    TAcqMemManager manager(&allocator);
    const std::string stem = (directory / "s").string();
    TAcqMemConfig config = manager.GetConfig();
    config.miImageWidth = 0;  // the metadata cannot describe the images
    manager.SetConfig(config);
    EXPECT_EQ(manager.CreateSpooledStore16(4, 16, 1, stem.c_str(), 0, nullptr, nullptr),
              TAcqMemManager::kNoSpoolMetadata);
    // A refusal must leave neither store nor ring behind, or a caller that ignored the code would
    // go on to use half a chain.
    EXPECT_EQ(manager.GetStore16(), nullptr);
    EXPECT_EQ(manager.GetCircularBuffer(), nullptr);
    // The width is valid again, so the next refusal comes with a different code and cannot be the
    // metadata's.
    config.miImageWidth = 4;
    config.miReserved = 1;
    manager.SetConfig(config);
    EXPECT_EQ(manager.CreateSpooledStore32(4, 16, 1, stem.c_str(), 0, nullptr, nullptr),
              TAcqMemManager::kSpoolRefused);
    EXPECT_EQ(manager.GetStore32(), nullptr);
    // The configuration just refused for 32-bit pixels is accepted for 16-bit ones, so that
    // refusal depends on the pixel width. It also shows that two refused calls leave the manager
    // usable.
    EXPECT_EQ(manager.CreateSpooledStore16(4, 16, 1, stem.c_str(), 0, nullptr, nullptr),
              TAcqMemManager::kCreated);
    // FinishSpooling reaches the compressed chain's byte dispatch.
    EXPECT_EQ(manager.FinishSpooling(), 0);
}

// The store's cache belongs to one series: after Reset a cached image of the old series is
// read again, here from a new series' files.
TYPED_TEST(SpooledStoreTest, ResetEmptiesTheReadCache) {
    using T = TypeParam;
    TempDirectory directory;
    // The caller's spooler outlives the manager that writes through it.
    OrvelTest::TestSpooler<T> external;
    TestAllocator allocator(1);
    TAcqMemManager manager(&allocator);
    TAcqMemConfig config = manager.GetConfig();
    // Compression and multi-image files are both off, so the store reads back through the external
    // spooler's plain single images.
    config.Compression = false;
    config.MultiImageFiles = false;
    manager.SetConfig(config);
    const std::string stem = (directory / "r").string();
    external.stem = stem;
    ASSERT_EQ(CreateSpooled<T>(manager, 2, 8, stem, 0, nullptr, &external), 0);
    Deliver(manager, 0, TestImage<T>(0, 8));
    Deliver(manager, 1, TestImage<T>(1, 8));
    TAcquisitionMemoryStore<T>* const store = StoreOf<T>(manager);
    // This first read brings image 0 into the store's cache; without it the later check would have
    // no old image to find.
    ASSERT_NE(store->LockImage(0), nullptr);
    store->UnlockImage(0);
    // An equal request over the same spooler resets the existing store instead of building
    // another. The pointer check after it matters: a new store would have an empty cache and the
    // test would prove nothing.
    ASSERT_EQ(CreateSpooled<T>(manager, 2, 8, stem, 0, nullptr, &external), 0);
    EXPECT_EQ(StoreOf<T>(manager), store) << "an equal request over the same spooler keeps it";
    // Pattern 5 is delivered as image 0, so a cached copy of the old series, which holds pattern
    // 0, would differ from it.
    const auto fresh = TestImage<T>(5, 8);
    Deliver(manager, 0, fresh);
    const T* pixels = store->LockImage(0);
    ASSERT_NE(pixels, nullptr);
    EXPECT_TRUE(std::equal(fresh.begin(), fresh.end(), pixels));
}

// A disk slower than the camera: the camera writes frames into the ring at its own pace while
// the dispatch waits for the disk, so some images are overwritten in the ring. Each image then
// reads back exactly or not at all.
TYPED_TEST(SpooledStoreTest, ADiskSlowerThanTheCameraLosesImagesButMixesNone) {
    using T = TypeParam;
    // Frames and writes are timed on the SDK clock; the scale only shortens the run.
    OrvelTest::ScopedTimeScale fast(50);
    // Large images make each copy out of the ring take longer, which widens the time in which the
    // camera can overwrite a slot being read.
    constexpr uint32_t kPixels = 65536;
    constexpr uint32_t kImages = 120;
    TempDirectory directory;
    // Declared before the manager so that it is destroyed after it; the manager writes through
    // this object until it goes.
    OrvelTest::TestSpooler<T> slowDisk;
    TestAllocator allocator(2);  // 4 to 8 slots
    TAcqMemManager manager(&allocator);
    TAcqMemConfig config = manager.GetConfig();
    config.Compression = false;
    config.MultiImageFiles = false;
    manager.SetConfig(config);
    // Eight frames of 5 ms arrive during one write of 40 ms. The 120 frames last 600 ms, while
    // writing all of them would take 4,800 ms, far more than 4 to 8 slots can bridge.
    slowDisk.writeMs = 40;
    ASSERT_EQ(CreateSpooled<T>(manager, kImages, kPixels, "slow", 0, nullptr, &slowDisk), 0);
    TCircularBufferType<T>* const ring = RingOf<T>(manager);
    constexpr uint32_t kFrameMs = 5;
    const uint64_t start = OrvelUtility::SdkClock::Microseconds();
    uint32_t written = 0;
    while (written < kImages) {
        // Every frame the camera has taken by now lands in its slot, over whatever was there.
        const uint64_t due =
            (OrvelUtility::SdkClock::Microseconds() - start) / (kFrameMs * 1000) + 1;
        // The frame count follows from the elapsed time: at 0 ms one frame is due, at 12 ms three
        // (12,000 / 5,000 + 1). The cap at kImages ends the loop and keeps the narrowing cast in
        // range.
        const auto target = static_cast<uint32_t>(std::min<uint64_t>(due, kImages));
        // Catches up on all due frames at once. When the loop was held up for long, one pass may
        // lap the ring and overwrite slots that were never announced with their own image.
        for (; written < target; ++written) {
            const auto pixels = TestImage<T>(written, kPixels);
            std::copy(pixels.begin(), pixels.end(), ring->GetImagePointer(written));
        }
        // One Update announces the whole batch, so the manager may hear of an image whose slot
        // already holds a newer one; it must notice that rather than store the wrong pixels.
        ring->Update(written);
        OrvelUtility::SdkClock::Sleep(1);
    }
    // Waits for the queued writes, so the reads below see the final state of each image.
    manager.FinishSpooling();
    TAcquisitionMemoryStore<T>* const store = StoreOf<T>(manager);
    std::vector<T> back(kPixels);
    uint32_t readable = 0;
    for (uint32_t image = 0; image < kImages; ++image) {
        // A refused read is a lost image, which is allowed here; wrong pixels are not.
        if (!store->ReadImage(image, back.data())) {
            continue;
        }
        ++readable;
        EXPECT_EQ(back, TestImage<T>(image, kPixels)) << image;
    }
    // The two bounds keep the test from passing on nothing: at least one image must have survived,
    // and at least one must have been lost.
    EXPECT_GT(readable, 0u);
    EXPECT_LT(readable, kImages) << "the disk kept up: nothing was tested";
}

// Writing, reading and finishing from three threads at once.
TYPED_TEST(SpooledStoreTest, ConcurrentWriteReadAndFinish) {
    using T = TypeParam;
    TempDirectory directory;
    TestAllocator allocator(1);
    TAcqMemManager manager(&allocator);
    TAcqMemConfig config = manager.GetConfig();
    // 4,096 bytes equal eight uncompressed 16-bit images of 512 bytes or four 32-bit ones, so data
    // files change repeatedly while the three threads run.
    config.MultiImageFileSize = 4096;
    manager.SetConfig(config);
    constexpr uint32_t kPixels = 256;
    constexpr uint32_t kImages = 60;
    ASSERT_EQ(CreateSpooled<T>(manager, kImages, kPixels, (directory / "c").string(), 0, nullptr),
              0);
    TAcquisitionMemoryStore<T>* const store = StoreOf<T>(manager);
    // Read by both helper threads and written by this one, hence atomic.
    std::atomic<bool> done{false};
    std::thread reader([&] {
        std::vector<T> back(kPixels);
        while (!done.load()) {
            for (uint32_t image = 0; image < kImages; image += 7) {
                // The reader starts before the first delivery, so a refusal only means that the
                // image is not there yet. What does come back must be the whole image, which
                // catches a read that overlaps a write.
                if (store->ReadImage(image, back.data())) {
                    EXPECT_EQ(back, TestImage<T>(image, kPixels)) << image;
                }
            }
        }
    });
    std::thread finisher([&] {
        while (!done.load()) {
            // Called over and over while images still arrive: finishing must leave the series open
            // to further writes.
            manager.FinishSpooling();
        }
    });
    for (uint32_t image = 0; image < kImages; ++image) {
        Deliver(manager, image, TestImage<T>(image, kPixels));
    }
    // Both helpers loop until this is set, so it has to come before the joins. The joins in turn
    // must come before the locals captured by reference go out of scope.
    done = true;
    reader.join();
    finisher.join();
    // The helpers are gone, so this call completes the series; from here a refused read is a
    // failure, unlike in the reader thread.
    manager.FinishSpooling();
    std::vector<T> back(kPixels);
    for (uint32_t image = 0; image < kImages; ++image) {
        ASSERT_TRUE(store->ReadImage(image, back.data())) << image;
        EXPECT_EQ(back, TestImage<T>(image, kPixels));
    }
}

// Result codes of the full-disk child.
enum FullDiskResult : int {
    // The checks run in a forked child, where a failed gtest assertion would not reach the
    // parent's result. Each failure therefore has its own code, which the parent compares with
    // kPassed.
    kPassed = 0,
    kSkipped = 77,
    kNoneWritten = 10,
    kWrittenAfterRefusal = 11,
    kNothingRefused = 12,
    kFailuresMiscounted = 13,
    kEarlierImageWrong = 14,
    kIndexWrong = 15,
    kMetadataWrong = 16,
};

// A multi-image series into a disk that holds about half of it, through the manager's chain.
int SpoolIntoAFullDisk(const std::string& mountPoint) {
    // The size asked for equals the pixels of the whole series, 64 x 16,384 = 1,048,576, so what
    // the index and the metadata take is missing for the last images.
    if (!OrvelTest::MountSmallDisk(mountPoint, 1 << 20)) {
        return kSkipped;
    }
    constexpr uint32_t kPixels = 8192;  // 16 KiB
    constexpr uint32_t kImages = 64;    // 1 MiB
    const std::string stem = mountPoint + "/series";
    TestAllocator allocator(4);
    TAcqMemManager manager(&allocator);
    TAcqMemConfig config = manager.GetConfig();
    // Compressed, the series might shrink enough to fit and nothing would be refused.
    config.Compression = false;
    // Four images of 16,384 bytes per file and three files per directory: a new directory after
    // every twelve images.
    config.MultiImageFileSize = 4 * kPixels * 2;
    config.MultiImageFilesPerDirectory = 3;
    config.miImageWidth = 128;
    config.miImageHeight = 64;
    manager.SetConfig(config);
    if (manager.CreateSpooledStore16(kImages, kPixels, 1, stem.c_str(), 0, nullptr, nullptr) != 0) {
        return kNoneWritten;
    }
    // Delivery goes on after the disk is full. The later images are what shows that nothing is
    // written once one image has been refused.
    for (uint32_t image = 0; image < kImages; ++image) {
        const auto pixels = TestImage<uint16_t>(image, kPixels);
        std::copy(pixels.begin(), pixels.end(),
                  manager.GetCircularBuffer16()->GetImagePointer(image));
        manager.GetCircularBuffer16()->Update(image + 1);
    }
    manager.FinishSpooling();
    TAcquisitionMemoryStore<uint16_t>* const store = manager.GetStore16();
    // The images that reached the disk are the first ones: from the first refusal on, none.
    std::vector<uint16_t> back(kPixels);
    uint32_t stored = 0;
    // Counts the unbroken run of readable images from 0; the first refused read ends it.
    while (stored < kImages && store->ReadImage(stored, back.data())) {
        if (back != TestImage<uint16_t>(stored, kPixels)) {
            return kEarlierImageWrong;
        }
        ++stored;
    }
    if (stored == 0) {
        return kNoneWritten;
    }
    if (stored == kImages) {
        return kNothingRefused;
    }
    // An image readable past that point would be a hole in the series: a smaller or later write
    // that slipped in after a refusal.
    for (uint32_t image = stored; image < kImages; ++image) {
        if (store->ReadImage(image, back.data())) {
            return kWrittenAfterRefusal;
        }
    }
    // Each image after the first refusal counts as a failure too: with 40 stored the counter must
    // stand at 24.
    if (manager.GetSpoolWriteFailures() != kImages - stored) {
        return kFailuresMiscounted;
    }
    // The index lists exactly the stored images and ends with its closing line.
    TSpoolIndex index(stem.c_str(), config.MultiImageFileSize);
    int32_t last = 0;
    const std::string text = OrvelTest::ReadWholeFile(stem + "/Header.dat");
    // Load reports the last image by index, so 40 stored images give 39.
    if (index.Load(last) != 0 || last != static_cast<int32_t>(stored) - 1 ||
        text.find(" *****\r\n") == std::string::npos) {
        return kIndexWrong;
    }
    const std::string metadata = OrvelTest::ReadWholeFile(stem + "/acquisitionmetadata.ini");
    // Searching backwards from position 0 can match only at the very start, so this asks that the
    // file begin with the UTF-8 byte order mark and the section line. Both must have been written
    // although the disk filled up.
    if (metadata.rfind("\xEF\xBB\xBF[MultiImage]\r\n", 0) != 0 ||
        metadata.find("Layout = FractionalMultiImageMultiDir\r\n") == std::string::npos) {
        return kMetadataWrong;
    }
    return kPassed;
}

TEST(SpooledStoreFullDiskTest, RefusesFromTheFirstImageThatDoesNotFitAndKeepsTheRest) {
    TempDirectory directory;
    const std::string mountPoint = directory.Path().string();
    // The mount is made in the child, in a mount namespace of its own, so the small disk is not
    // left behind in the test process.
    OrvelTest::ForkedChild child(
        [&](const OrvelTest::ChildChannel&) { return SpoolIntoAFullDisk(mountPoint); });
    ASSERT_TRUE(child.Started());
    const int result = child.Wait();
    // Being unable to mount says nothing about spooling, so it is reported as a skip and kept
    // apart from the failure codes.
    if (result == kSkipped) {
        GTEST_SKIP() << "this machine allows no private mount namespace (unshare refused), so "
                        "no small disk can be mounted";
    }
    EXPECT_EQ(result, kPassed);
}

}  // namespace
