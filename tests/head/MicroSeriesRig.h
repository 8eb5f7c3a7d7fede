// Series taken through the head controller on simulated PCI cameras whose heads stamp each frame
// with its counter: the client that hears the stored images, a bounded wait on the SDK clock,
// the stamp each image carries, the readers of the spooled image files, and a fixture of two
// identical cameras: the second takes the same series into memory, so that what the first
// spooled can be checked pixel by pixel.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "acquisition/AcqMem.h"
#include "files/SpoolFileReaders.h"
#include "head/MicroSimulation.h"
#include "support/FileContents.h"
#include "support/FitsFileChecks.h"
#include "support/SifReader.h"
#include "support/WaitUntil.h"
#include "util/Clock.h"

namespace OrvelTest {

// The head controller's client: every stored-image notification, from the device's thread.
class ImageClient final : public IMicroImageListener {
public:
    struct Seen {
        uint32_t image;
        uint32_t parImage;
        bool operator==(const Seen&) const = default;
    };

    void OnImage(Micro&, uint32_t image, uint32_t parImage) override {
        std::lock_guard lock(mMutex);
        mSeen.push_back({image, parImage});
    }
    std::vector<Seen> AllSeen() {
        std::lock_guard lock(mMutex);
        return mSeen;
    }
    bool HasSeen(const Seen& wanted) {
        std::lock_guard lock(mMutex);
        return std::find(mSeen.begin(), mSeen.end(), wanted) != mSeen.end();
    }
    void Forget() {
        std::lock_guard lock(mMutex);
        mSeen.clear();
    }

private:
    std::mutex mMutex;
    std::vector<Seen> mSeen;
};

// The stamp image `image` (from 0) holds in its first pixel: the sum of its frames' counters
// (from 1); the second pixel holds the sum of the counters' high halves, 0 in short series.
inline uint32_t StampOf(uint32_t image, uint32_t framesPerImage) {
    uint32_t sum = 0;
    for (uint32_t frame = 0; frame < framesPerImage; ++frame) {
        sum += image * framesPerImage + frame + 1;
    }
    return sum;
}

// The stamps of the first `images` images of a series.
inline std::vector<uint32_t> ExpectedStamps(uint32_t images, uint32_t framesPerImage) {
    std::vector<uint32_t> stamps;
    for (uint32_t n = 0; n < images; ++n) {
        stamps.push_back(StampOf(n, framesPerImage));
    }
    return stamps;
}

// The first pixel of every image when each carries its stamp (second pixel 0); else none.
inline std::vector<uint32_t> StampsOf(const std::vector<std::vector<uint32_t>>& images) {
    std::vector<uint32_t> stamps;
    for (const auto& image : images) {
        if (image.size() < 2 || image[1] != 0) {
            return {};
        }
        stamps.push_back(image[0]);
    }
    return stamps;
}

// Every image of `actual` equals its counterpart of `expected`, pixel for pixel; a difference is
// reported by image and pixel rather than as two whole series.
inline void ExpectSameImages(const std::vector<std::vector<uint32_t>>& actual,
                             const std::vector<std::vector<uint32_t>>& expected) {
    ASSERT_EQ(actual.size(), expected.size()) << "images";
    for (std::size_t n = 0; n < actual.size(); ++n) {
        ASSERT_EQ(actual[n].size(), expected[n].size()) << "pixels of image " << n;
        const auto differs = std::mismatch(actual[n].begin(), actual[n].end(), expected[n].begin());
        if (differs.first != actual[n].end()) {
            ADD_FAILURE() << "image " << n << " pixel " << (differs.first - actual[n].begin())
                          << ": " << *differs.first << " instead of " << *differs.second;
        }
    }
}

// The images of a TIFF file, widened.
inline std::vector<std::vector<uint32_t>> TiffImages(const std::filesystem::path& file) {
    std::vector<std::vector<uint32_t>> images;
    for (const auto& image : SpoolTest::ReadTiff(ReadWholeFile(file))) {
        images.emplace_back(image.pixels.begin(), image.pixels.end());
    }
    return images;
}

// The frames of a SIF file whose series was ended (it closes with "SIFX"); none before.
inline std::vector<std::vector<uint32_t>> SifFrames(const std::filesystem::path& file) {
    const std::string bytes = ReadWholeFile(file);
    if (bytes.size() < 60 || bytes.substr(bytes.size() - 4) != "SIFX") {
        return {};
    }
    const SifReader::Image image = SifReader::ReadImage(bytes, 44, false);
    const std::size_t pixels = image.structure.pixelsPerFrame;
    std::vector<std::vector<uint32_t>> frames;
    for (uint32_t k = 0; k < image.structure.frameCount; ++k) {
        const std::size_t at = image.headerEnd + 4 * k * pixels;
        if (at + 4 * pixels > bytes.size()) {
            return {};
        }
        std::vector<float> values(pixels);
        std::memcpy(values.data(), bytes.data() + at, 4 * pixels);
        frames.emplace_back(values.begin(), values.end());
    }
    return frames;
}

// The frames of a FITS file as whole counts.
inline std::vector<std::vector<uint32_t>> FitsFrames(const std::filesystem::path& file) {
    std::vector<std::vector<uint32_t>> frames;
    for (const auto& frame : ReadFitsFrames(file)) {
        frames.emplace_back(frame.begin(), frame.end());
    }
    return frames;
}

// What one series asks of the head controller's preparation: the settings it is taken with
// (spool type -1: no spooling) and the store width. The preparation itself never asks for a
// 16-bit store yet (the device's packed-pixel query is not there), so a 16-bit series is the
// prepared plan switched to 16-bit pixels before the acquisition memory is set up.
struct SeriesSettings {
    uint8_t acquisitionMode = 3;  // a kinetic series; 5 runs until aborted
    uint32_t images = 3;
    uint32_t framesPerImage = 1;
    bool pixels16 = false;
    int32_t spoolType = -1;
    int32_t spoolMode = 0;  // the FITS data type
    std::filesystem::path folder;
    std::string stem = "run";
    bool compression = false;
    bool multiImageFiles = false;
};

// Two PCI cameras of one model on cards 0 and 1, read whole at 1 x 1 from a 256 x 256 sensor.
// Their heads start from one noise seed and collect no dark charge (which would follow each
// head's own temperature), so two series of the same frames give the same pixels. The bias of
// 14000 counts puts five summed frames past 16 bits and two within 15.
class MicroSeriesTest : public MicroTest {
protected:
    static constexpr int32_t kWidth = 256;
    static constexpr int32_t kHeight = 256;
    static constexpr uint32_t kPixels = kWidth * kHeight;
    static constexpr int32_t kCameras = 2;
    static constexpr double kBiasCounts = 14000.0;
    static constexpr uint32_t kSpoolError = 20027;
    static constexpr uint32_t kSpoolSetupError = 20028;
    static constexpr int32_t kSpoolErrorState = 4;  // GetStatus ends such an acquisition: 20026

    void SetUp() override {
        MicroTest::SetUp();
        OrvelSim::SimulationDescription description;
        for (int32_t card = 0; card < kCameras; ++card) {
            OrvelSim::CameraDescription camera = MicroPciCamera();
            camera.section = "Camera" + std::to_string(card + 1);
            camera.cardIndex = card;
            camera.sensor.width = kWidth;
            camera.sensor.height = kHeight;
            camera.sensor.darkElectronsPerSecond = 0.0;
            camera.sensor.biasCounts = kBiasCounts;
            description.cameras.push_back(camera);
        }
        mSystem = std::make_unique<OrvelSim::SimulatedSystem>(description);
        mDriver = std::make_shared<OrvelSim::SimulatedKernelDriver>(mSystem.get());
        OrvelSim::KernelDriverPort::Install(mDriver);
    }

    // The head controllers go before the driver, so their devices still find it.
    void TearDown() override {
        for (auto& micro : mMicros) {
            micro.reset();
        }
        OrvelSim::KernelDriverPort::Uninstall();
        EXPECT_EQ(mDriver->OpenHandles(), 0u) << "a driver handle was left open";
        mDriver.reset();
        mSystem.reset();
        MicroTest::TearDown();
    }

    // The head controller of `slot` with its device open and mapped, its head stamping frames;
    // made on first use and kept for the test.
    Micro& Camera(int32_t slot) {
        auto& micro = mMicros[static_cast<std::size_t>(slot)];
        if (!micro) {
            micro = std::make_unique<Micro>(IniPath().c_str(), slot, &Client(slot));
            EXPECT_EQ(micro->OpenDevice(false), kSuccess);
            EXPECT_EQ(micro->AllocateAcquisitionBuffer(kPixels, 16), kSuccess);
            micro->StartEventThread();
            Head(slot).SetFrameCounterStamp(true);
        }
        return *micro;
    }
    ImageClient& Client(int32_t slot) { return mClients[static_cast<std::size_t>(slot)]; }
    OrvelSim::SimulatedHead& Head(int32_t slot) {
        return mDriver->Card(static_cast<std::size_t>(slot)).Head();
    }

    // The slot's settings for `series`, prepared by the head controller (geometry, parameter
    // block, plan, set-up record, memory configuration), then its acquisition memory: the
    // first result that is not 20002, else 20002. The client forgets the images it heard of.
    uint32_t Prepare(int32_t slot, const SeriesSettings& series) {
        Micro& micro = Camera(slot);
        Client(slot).Forget();
        TAcqData& settings = Slots().Settings(slot);
        settings.no_horizontal_pixels = kWidth;
        settings.no_vertical_pixels = kHeight;
        settings.sub_images = {TTrackArea{1, kHeight, kWidth, 1, 1, 1}};
        settings.no_subimages = 1;
        settings.mode = series.acquisitionMode;
        settings.number_in_series = static_cast<int32_t>(series.images);
        settings.no_of_accumulations = static_cast<int32_t>(series.framesPerImage);
        settings.exposure_time = 0.01f;
        settings.kinetic_cycle_time = 0.1f;
        settings.bSpool = series.spoolType >= 0 ? 1 : 0;
        settings.miSpoolType = series.spoolType;
        settings.miSpoolMode = series.spoolMode;
        settings.mSpoolFolder = series.folder.string();
        settings.mSpoolFileStem = series.stem;
        settings.mAcqMemConfig.Compression = series.compression ? 1 : 0;
        settings.mAcqMemConfig.MultiImageFiles = series.multiImageFiles ? 1 : 0;
        micro.SetImageSize(0, static_cast<int32_t>(kPixels));
        if (const uint32_t prepared = micro.PrepareAcquisition(settings, true);
            prepared != kSuccess) {
            return prepared;
        }
        if (series.pixels16) {
            TAcquisitionPlan plan = micro.GetAcquisitionPlan();
            plan.store16Bit = true;
            micro.SetAcquisitionPlan(plan);
        }
        return micro.PrepareAcquisitionMemory();
    }

    // Prepares and starts the series and waits until its last frame was stored, then aborts
    // (which finishes the spooling); false when any step failed or the series did not end.
    bool Run(int32_t slot, const SeriesSettings& series) {
        const uint32_t prepared = Prepare(slot, series);
        EXPECT_EQ(prepared, kSuccess);
        if (prepared != kSuccess) {
            return false;
        }
        Micro& micro = Camera(slot);
        const uint32_t started = micro.StartAcquisition();
        EXPECT_EQ(started, kSuccess);
        if (started != kSuccess) {
            return false;
        }
        const ImageClient::Seen last{series.images - 1, series.framesPerImage - 1};
        const bool ended = WaitUntil([&] { return Client(slot).HasSeen(last); });
        micro.AbortAcquisition();
        EXPECT_TRUE(ended) << "slot " << slot << ": the last image was not stored in time";
        return ended;
    }

    // Slot 0 takes a 16-bit series until image `seenImage` (from 0) reached the client, then is
    // aborted; returns how many images its store handed on.
    uint32_t TakeUntilAbort(const SeriesSettings& series, uint32_t seenImage) {
        EXPECT_EQ(Prepare(0, series), kSuccess);
        EXPECT_EQ(Camera(0).StartAcquisition(), kSuccess);
        EXPECT_TRUE(WaitUntil([&] { return Client(0).HasSeen({seenImage, 0}); }));
        Camera(0).AbortAcquisition();
        uint32_t first = 0;
        uint32_t handedOn = 0;
        Camera(0).GetAcqMem()->GetStore16Handle()->mp_store->GetImageRange(first, handedOn);
        return handedOn;
    }

    // The images of the slot's store read back through it (from the files of a spooled
    // series), widened; an image the store cannot give is empty.
    std::vector<std::vector<uint32_t>> StoredImages(int32_t slot, uint32_t count) {
        const TAcqMem& memory = *Camera(slot).GetAcqMem();
        std::vector<std::vector<uint32_t>> images;
        for (uint32_t n = 0; n < count; ++n) {
            if (memory.GetStoreType() == 2) {
                images.push_back(ReadStored(memory.GetStore16Handle()->mp_store, n));
            } else {
                images.push_back(ReadStored(memory.GetStore32Handle()->mp_store, n));
            }
        }
        return images;
    }

    // The same frames as the series the first camera takes now: the second camera takes the
    // series into memory at the same pixel width.
    std::vector<std::vector<uint32_t>> TwinImages(const SeriesSettings& series) {
        SeriesSettings inMemory = series;
        inMemory.spoolType = -1;
        if (!Run(1, inMemory)) {
            return {};
        }
        return StoredImages(1, series.images);
    }

private:
    template <typename T>
    static std::vector<uint32_t> ReadStored(TAcquisitionMemoryStore<T>* store, uint32_t image) {
        std::vector<T> pixels(store->GetImageSize());
        if (!store->ReadImage(image, pixels.data())) {
            return {};
        }
        return {pixels.begin(), pixels.end()};
    }

    std::unique_ptr<OrvelSim::SimulatedSystem> mSystem;
    std::shared_ptr<OrvelSim::SimulatedKernelDriver> mDriver;
    std::array<ImageClient, kCameras> mClients;
    std::array<std::unique_ptr<Micro>, kCameras> mMicros;
};

}  // namespace OrvelTest
