// PrepareAcquisition and GetAcquiredData over simulated PCI and USB cameras: acquisitions started
// through the API return the frames the camera stamped, the size rules (the series as it was
// stored, on every controller kind) and the reshaped acquisitions (mode 9's leading image, filter
// mode 2's accumulation), and a spike the camera adds to a spectrum repaired on the way out.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <limits>
#include <set>
#include <string>
#include <tuple>
#include <type_traits>
#include <vector>

#include "api/AcquisitionFixture.h"
#include "api/AcquisitionPreparation.h"
#include "api/CameraSlots.h"
#include "api/FilterMode.h"
#include "api/orvelsdk.h"
#include "device/EventHandlerCallBound.h"
#include "support/FileContents.h"
#include "support/HeldDriverRequest.h"
#include "support/ScopedTimeScale.h"
#include "support/SourceTree.h"
#include "support/WaitUntil.h"
#include "util/Clock.h"

namespace {

using OrvelTest::ApiShippedPciTest;
using OrvelTest::ApiShippedUsbTest;

template <class Base>
class AcquiredDataTest : public OrvelTest::AcquisitionTest<Base> {
protected:
    static void Series(TAcqData& s, int32_t images) {
        s.mode = 3;
        s.number_in_series = images;
        s.no_of_accumulations = 1;
    }

    // Ready with the camera stamping each frame with its counter.
    Micro& Stamping(const std::function<void(TAcqData&)>& prepare) {
        Micro& micro = this->Ready(prepare);
        this->Head().SetFrameCounterStamp(true);
        return micro;
    }

    // Starts the acquisition and waits until the slot is idle again, under WaitUntil's limit of
    // real time: a loaded machine holds the camera back in real time, and 120 s of the fast SDK
    // clock ran out while the series was still coming.
    void Acquire() {
        ASSERT_EQ(StartAcquisition(), 20002u);
        int status = 0;
        ASSERT_TRUE(OrvelTest::WaitUntil([&status] {
            return GetStatus(&status) != 20002u || status != 20072;
        })) << "the acquisition never ended";
        ASSERT_EQ(status, 20073);
    }

    // The times of the current settings, as a user interface shows them.
    static unsigned int QueryTimings() {
        float exposure = 0.0f;
        float accumulate = 0.0f;
        float kinetic = 0.0f;
        return GetAcquisitionTimings(&exposure, &accumulate, &kinetic);
    }

    // The frame counter the camera stamped into image `image` of `data` (p pixels each).
    static uint32_t StampOf(const std::vector<int32_t>& data, std::size_t image, std::size_t p) {
        return static_cast<uint32_t>(data[image * p]) |
               (static_cast<uint32_t>(data[image * p + 1]) << 16);
    }
};

class ApiAcquiredDataPciTest : public AcquiredDataTest<ApiShippedPciTest> {};
class ApiAcquiredDataUsbTest : public AcquiredDataTest<ApiShippedUsbTest> {};

// pci-intensified.ini's camera on its classic controller, over its own detector.ini (the head's
// geometry and speeds are there): a head without the Vexa flag, whose timings query prepares the
// head for the settings it is asked about.
class ClassicControllerCamera : public ApiShippedPciTest {
protected:
    const char* SystemFile() const override { return "pci-intensified.ini"; }
    std::string DetectorIni() const override {
        return OrvelTest::ReadWholeFile(OrvelTest::ShippedSystems() /
                                        "pci-intensified/detector.ini");
    }
};

class ApiClassicControllerDataTest : public AcquiredDataTest<ClassicControllerCamera> {};

// default.ini's camera with dud columns 40 to 47 listed in its detector.ini.
class ApiDudColumnsPciTest : public AcquiredDataTest<ApiShippedPciTest> {
protected:
    std::string DetectorIni() const override {
        return "[System]\nOperation=4\nHead=EMCCD\nDud=40-47\n[EMCCD]\nEMCCDRegisterSize=536\n";
    }
};

// A head of each controller kind the SDK reads acquisitions from: the classic PCI controller,
// default.ini's PCI EMCCD head and usb-emccd.ini's USB camera.
template <class Base>
class ApiStoredSeriesTest : public AcquiredDataTest<Base> {
protected:
    // Images of `width` x `height` from the sensor's corner; the USB camera sends frames of that
    // area.
    void SetImageArea(int32_t width, int32_t height) {
        ASSERT_EQ(SetImage(1, 1, 1, width, 1, height), 20002u);
        if constexpr (std::is_same_v<Base, ApiShippedUsbTest>) {
            OrvelSim::UsbFrameSettings frames = this->Camera().Acquisition().Settings();
            frames.area = {1, width, 1, height, 1, 1};
            this->Camera().Acquisition().SetSettings(frames);
        }
    }
    void SetImageWidth(int32_t width) { SetImageArea(width, this->kHeight); }

    // Each image of the last series saved as bitmap "<name>00<i>.bmp" in `folder`; the files'
    // contents, empty when SaveAsBmp refused (its code is checked).
    static std::vector<std::string> SaveBitmaps(const std::filesystem::path& folder,
                                                const std::string& name, std::size_t images) {
        EXPECT_EQ(SaveAsBmp((folder / (name + ".bmp")).c_str(), "", 0, 0), 20002u) << name;
        std::vector<std::string> files;
        for (std::size_t image = 0; image < images; ++image) {
            const std::filesystem::path file =
                folder / (name + "00" + std::to_string(image) + ".bmp");
            files.push_back(std::filesystem::exists(file) ? OrvelTest::ReadWholeFile(file) : "");
        }
        return files;
    }
};
using ControllerKinds =
    ::testing::Types<ClassicControllerCamera, ApiShippedPciTest, ApiShippedUsbTest>;
TYPED_TEST_SUITE(ApiStoredSeriesTest, ControllerKinds);

// The order of a user interface that shows the next settings' times: a series of two images, new
// settings (half the width, and more), a timings query for them, at times a refused preparation,
// then the read. The last series reads as it was stored, by its own size and by no other, until a
// preparation sets the memory up afresh: then the next series' size is the one checked, 20024
// until it is acquired, and the last series' size is refused.
TYPED_TEST(ApiStoredSeriesTest, TheLastSeriesReadsByItsOwnSizeUntilTheMemoryIsSetUpAfresh) {
    constexpr int32_t kHalf = TestFixture::kPixels / 2;
    struct Change {
        const char* name;
        std::function<void()> apply;
        std::function<void()> afterQuery;
        std::size_t nextValues;
    };
    const Change changes[] = {
        {"a narrower image", [] {}, [] {}, 2 * kHalf},
        {"a narrower image and a longer series, refused after the query", [] {},
         [] {
             ASSERT_EQ(SetNumberKinetics(1 << 30), 20002u);
             EXPECT_EQ(PrepareAcquisition(), 20010u);
             ASSERT_EQ(SetNumberKinetics(2), 20002u);
         },
         2 * kHalf},
        {"a narrower image in a series of three", [] { ASSERT_EQ(SetNumberKinetics(3), 20002u); },
         [] {}, 3 * kHalf},
        {"a narrower image in a single scan", [] { ASSERT_EQ(SetAcquisitionMode(1), 20002u); },
         [] {}, kHalf},
    };
    this->Ready();
    for (const Change& change : changes) {
        SCOPED_TRACE(change.name);
        ASSERT_EQ(SetAcquisitionMode(3), 20002u);
        ASSERT_EQ(SetNumberKinetics(2), 20002u);
        this->SetImageWidth(TestFixture::kWidth);
        this->Acquire();
        std::vector<int32_t> stored(2 * TestFixture::kPixels, -1);
        ASSERT_EQ(GetAcquiredData(stored.data(), stored.size()), 20002u);
        ASSERT_NE(stored, std::vector<int32_t>(stored.size(), -1));

        this->SetImageWidth(TestFixture::kWidth / 2);
        change.apply();
        ASSERT_EQ(this->QueryTimings(), 20002u);
        change.afterQuery();

        std::vector<int32_t> last(stored.size(), -1);
        EXPECT_EQ(GetAcquiredData(last.data(), last.size()), 20002u);
        EXPECT_EQ(last, stored) << "the last series as it was stored";
        std::vector<int32_t> next(change.nextValues, -1);
        EXPECT_EQ(GetAcquiredData(next.data(), next.size()), 20067u);
        EXPECT_EQ(next, std::vector<int32_t>(next.size(), -1)) << "nothing copied";

        ASSERT_EQ(PrepareAcquisition(), 20002u);
        EXPECT_EQ(GetAcquiredData(last.data(), last.size()), 20067u) << "given up for the next";
        EXPECT_EQ(GetAcquiredData(next.data(), next.size()), 20024u) << "not acquired yet";
        this->Acquire();
        EXPECT_EQ(GetAcquiredData(next.data(), next.size()), 20002u);
        EXPECT_NE(next, std::vector<int32_t>(next.size(), -1));
    }
}

// The last series saved as bitmaps, then new settings as a user interface makes them: an image of
// as many pixels in another shape with its times queried, a narrower one, a series of 2^31 - 1
// images, a single scan. Saved again, the series gives the same files byte for byte: its own
// images in its own shape, never its pixels drawn in the new one, nor refused while it reads.
TYPED_TEST(ApiStoredSeriesTest, TheLastSeriesSavesInItsOwnShapeWhateverTheSettingsSince) {
    constexpr int32_t kWidth = TestFixture::kWidth;
    constexpr int32_t kHeight = TestFixture::kHeight;
    struct Change {
        const char* name;
        std::function<void()> apply;
    };
    const Change changes[] = {
        {"as many pixels in another shape, its times queried",
         [this] {
             this->SetImageArea(kWidth / 2, 2 * kHeight);
             ASSERT_EQ(this->QueryTimings(), 20002u);
         }},
        {"a narrower image, its times queried",
         [this] {
             this->SetImageWidth(kWidth / 2);
             ASSERT_EQ(this->QueryTimings(), 20002u);
         }},
        {"a series of 2^31 - 1 images",
         [] { ASSERT_EQ(SetNumberKinetics(std::numeric_limits<int32_t>::max()), 20002u); }},
        {"a single scan", [] { ASSERT_EQ(SetAcquisitionMode(1), 20002u); }},
    };
    const std::filesystem::path folder = this->Directory() / "bitmaps";
    this->Ready();
    for (const Change& change : changes) {
        SCOPED_TRACE(change.name);
        std::filesystem::remove_all(folder);
        std::filesystem::create_directories(folder);
        ASSERT_EQ(SetAcquisitionMode(3), 20002u);
        ASSERT_EQ(SetNumberKinetics(2), 20002u);
        this->SetImageArea(kWidth, kHeight);
        this->Acquire();
        const std::vector<std::string> taken = this->SaveBitmaps(folder, "taken", 2);
        ASSERT_EQ(taken[0].size(), 1078u + kWidth * kHeight) << "one byte per pixel, whole rows";

        change.apply();
        const std::vector<std::string> again = this->SaveBitmaps(folder, "again", 2);
        for (std::size_t image = 0; image < 2; ++image) {
            EXPECT_TRUE(again[image] == taken[image])
                << "image " << image << ": " << again[image].size() << " bytes, "
                << taken[image].size() << " when taken";
        }
    }
}

TEST_F(ApiAcquiredDataPciTest, StartedSeriesReturnsTheStampedFrames) {
    Stamping([](TAcqData& s) { Series(s, 3); });
    Acquire();
    EXPECT_EQ(gSlotPixelsPerImage[0].load(), kPixels);
    std::vector<int32_t> data(3 * kPixels, -1);
    ASSERT_EQ(GetAcquiredData(data.data(), data.size()), 20002u);
    for (std::size_t image = 0; image < 3; ++image) {
        EXPECT_EQ(StampOf(data, image, kPixels), image + 1) << image;
    }
    std::vector<int32_t> shorter(3 * kPixels - 1, -1);
    EXPECT_EQ(GetAcquiredData(shorter.data(), shorter.size()), 20067u);
    EXPECT_EQ(shorter, std::vector<int32_t>(3 * kPixels - 1, -1)) << "nothing copied";
    EXPECT_TRUE(Log().HasParamsAndResult("GetAcquiredData"));

    // Filter mode 2 over a series that was no accumulation: the same size rule, and the
    // settings stay those of the series.
    ASSERT_EQ(SetFilterMode(2), 20002u);
    EXPECT_EQ(GetAcquiredData(shorter.data(), shorter.size()), 20067u);
    ASSERT_EQ(GetAcquiredData(data.data(), data.size()), 20002u);
    EXPECT_EQ(Settings().mode, 3);
    EXPECT_EQ(Settings().number_in_series, 3);
}

// pci-intensified.ini's classic controller, before any series was stored: its timings query sets
// the head up for the settings (not the acquisition memory), and a read of that series' size finds
// no image in the memory, while any other size is refused as a size.
TEST_F(ApiClassicControllerDataTest, BeforeAnySeriesTheQueriedSizeFindsNoImage) {
    Ready();
    ASSERT_EQ(SetAcquisitionMode(3), 20002u);
    ASSERT_EQ(SetNumberKinetics(2), 20002u);
    ASSERT_EQ(QueryTimings(), 20002u);
    std::vector<int32_t> data(2 * kPixels, -1);
    EXPECT_EQ(GetAcquiredData(data.data(), data.size()), 20024u);
    EXPECT_EQ(GetAcquiredData(data.data(), kPixels), 20067u);
    EXPECT_EQ(data, std::vector<int32_t>(data.size(), -1)) << "nothing copied";

    Acquire();
    EXPECT_EQ(GetAcquiredData(data.data(), data.size()), 20002u);
}

// Dud columns 40 to 47 in detector.ini, which amplifier 1 takes mirrored: columns 466 to 473 of the
// sensor's 512, read at its far side. A series read there through amplifier 0 keeps them as read;
// with amplifier 1 selected since and a preparation the acquisition memory refused, the stored
// series still reads as it was taken, repaired as its own preparation said, not as the refused
// one would have (those columns each the mean of their neighbours).
TEST_F(ApiDudColumnsPciTest, TheStoredSeriesKeepsTheDudColumnsOfItsPreparation) {
    Ready([](TAcqData& s) { Series(s, 2); });
    const int32_t width = Settings().no_horizontal_pixels;
    ASSERT_EQ(width, 512);
    constexpr int32_t kLeft = 512 - kWidth + 1;
    ASSERT_EQ(SetImage(1, 1, kLeft, width, 1, kHeight), 20002u);
    ASSERT_EQ(SetOutputAmplifier(0), 20002u);
    Acquire();
    std::vector<int32_t> stored(2 * kPixels, -1);
    ASSERT_EQ(GetAcquiredData(stored.data(), stored.size()), 20002u);

    ASSERT_EQ(SetOutputAmplifier(1), 20002u);
    ASSERT_EQ(SetNumberKinetics(1 << 30), 20002u);
    ASSERT_EQ(PrepareAcquisition(), 20010u);
    std::vector<int32_t> last(stored.size(), -1);
    ASSERT_EQ(GetAcquiredData(last.data(), last.size()), 20002u);
    EXPECT_EQ(last, stored);
}

// A longer series prepared after a shorter one was acquired: the size matches the prepared series,
// and the fetch of an image the memory does not hold answers 20024, not the size's 20067.
TEST_F(ApiAcquiredDataPciTest, SeriesPreparedLongerThanAcquiredAnswersImageNotHeld) {
    Stamping([](TAcqData& s) { Series(s, 1); });
    Acquire();
    ASSERT_EQ(SetNumberKinetics(3), 20002u);
    ASSERT_EQ(PrepareAcquisition(), 20002u);
    std::vector<int32_t> data(3 * kPixels, -1);
    EXPECT_EQ(GetAcquiredData(data.data(), data.size()), 20024u);
}

// A preparation for images four times as large, queried for its times and then refused at each
// stage after it began to change what the last series is read by: the filter check after the
// readout regions were rebuilt, the head's refusal of the parameter block, the acquisition memory's
// refusal of a series it cannot hold, and the device's refusal of the descriptor of a store already
// built afresh. The last series still reads back as it was stored, never by the larger size; only a
// store given up for the new one holds no image. The next series has the larger images.
TEST_F(ApiAcquiredDataPciTest, RefusedPreparationKeepsTheLastSeriesAsStored) {
    constexpr uint32_t kAcquisitionParametersRequest = 0x2222D0;
    struct Refusal {
        const char* stage;
        std::function<void()> refuse;
        std::function<void()> undo;
        uint32_t refused;
        uint32_t lastSeries;
    };
    const Refusal refusals[] = {
        {"filter check",
         [] {
             ASSERT_EQ(SetNumberAccumulations(2), 20002u);
             ASSERT_EQ(SetFilterMode(2), 20002u);
         },
         [] { ASSERT_EQ(SetNumberAccumulations(1), 20002u); }, 20079, 20002},
        {"head's parameter block", [this] { Head().Faults().refusedCommand.store(7); },
         [this] { Head().Faults().refusedCommand.store(0); }, 20066, 20002},
        {"acquisition memory", [] { ASSERT_EQ(SetNumberKinetics(1 << 30), 20002u); },
         [] { ASSERT_EQ(SetNumberKinetics(2), 20002u); }, 20010, 20002},
        {"device's descriptor",
         [this] {
             Card().Faults().Set(kAcquisitionParametersRequest, OrvelSim::PciRequestFault::Fails);
         },
         [this] {
             Card().Faults().Set(kAcquisitionParametersRequest, OrvelSim::PciRequestFault::None);
         },
         20017, 20024},
    };
    Stamping(nullptr);
    ASSERT_EQ(SetAcquisitionMode(3), 20002u);
    ASSERT_EQ(SetNumberKinetics(2), 20002u);
    for (const Refusal& refusal : refusals) {
        SCOPED_TRACE(refusal.stage);
        ASSERT_EQ(SetImage(1, 1, 1, kWidth, 1, kHeight), 20002u);
        Acquire();
        std::vector<int32_t> stored(2 * kPixels, -1);
        ASSERT_EQ(GetAcquiredData(stored.data(), stored.size()), 20002u);
        ASSERT_EQ(StampOf(stored, 1, kPixels), StampOf(stored, 0, kPixels) + 1);

        // A user interface shows the larger image's times before it prepares.
        ASSERT_EQ(SetImage(1, 1, 1, kWidth, 1, 4 * kHeight), 20002u);
        ASSERT_EQ(QueryTimings(), 20002u);
        refusal.refuse();
        const uint32_t refused = PrepareAcquisition();
        refusal.undo();
        EXPECT_EQ(refused, refusal.refused);

        std::vector<int32_t> last(2 * kPixels, -1);
        EXPECT_EQ(GetAcquiredData(last.data(), last.size()), refusal.lastSeries);
        if (refusal.lastSeries == 20002u) {
            EXPECT_EQ(last, stored);
        }
        std::vector<int32_t> larger(2 * 4 * kPixels, -1);
        EXPECT_EQ(GetAcquiredData(larger.data(), larger.size()), 20067u);
        EXPECT_EQ(larger, std::vector<int32_t>(2 * 4 * kPixels, -1)) << "nothing copied";

        // The refusal left the settings to be applied: the next series has the larger images.
        Acquire();
        ASSERT_EQ(GetAcquiredData(larger.data(), larger.size()), 20002u);
        EXPECT_EQ(StampOf(larger, 1, 4 * kPixels), StampOf(larger, 0, 4 * kPixels) + 1);
    }
}

// The card's event handler kept busy in the driver (in the status request of a posted driver
// status) after a series: the preparation, and the start that prepares first, each wait for it
// only for the call's one bound of real time, also at a slow clock (0.5), where a bound of camera
// time took twice as long, and answer 20017 while it is still held, before anything of the new
// set-up reaches the head. Once the handler is free the same call goes through.
TEST_F(ApiAcquiredDataPciTest, BusyEventHandlerRefusesThePreparationBeforeItsFirstWrite) {
    constexpr uint32_t kDriverStatusRequest = 0x2222F0;
    struct Call {
        const char* name;
        unsigned int (*call)();
    };
    const Call calls[] = {{"PrepareAcquisition", PrepareAcquisition},
                          {"StartAcquisition", StartAcquisition}};
    Stamping([](TAcqData& s) { Series(s, 2); });
    Acquire();
    int32_t height = kHeight;
    for (const Call& call : calls) {
        SCOPED_TRACE(call.name);
        // A set-up the head has not had yet: a refusal that wrote it would show.
        height /= 2;
        ASSERT_EQ(SetImage(1, 1, 1, kWidth, 1, height), 20002u);
        const OrvelSim::HeadRecords before = Head().Commands().Records();
        OrvelTest::HeldDriverRequest held(Card().Faults(), kDriverStatusRequest);
        Card().PostDriverStatus(0);
        ASSERT_TRUE(held.WaitUntilHeld()) << "the handler never took the driver status";

        constexpr double kSlowScale = 0.5;
        const auto [answer, heldAtAnswer, cameraMicroseconds] = [&] {
            const OrvelTest::ScopedTimeScale slow(kSlowScale);
            const uint64_t start = OrvelUtility::SdkClock::Microseconds();
            const auto [calledAnswer, calledHeld] = held.Watched(call.call);
            return std::tuple(calledAnswer, calledHeld,
                              OrvelUtility::SdkClock::Microseconds() - start);
        }();
        EXPECT_EQ(answer, 20017u);
        EXPECT_LT(static_cast<double>(cameraMicroseconds),
                  2 * TEventHandlerCallBound::kBoundMs * 1000.0 * kSlowScale)
            << "the call waited for the handler more than one bound of real time";
        EXPECT_TRUE(heldAtAnswer) << "the call waited for the handler past its bound";
        const OrvelSim::HeadRecords after = Head().Commands().Records();
        ASSERT_EQ(after.acquisition.has_value(), before.acquisition.has_value());
        if (after.acquisition) {
            EXPECT_EQ(after.acquisition->words, before.acquisition->words);
        }
        ASSERT_EQ(after.geometry.has_value(), before.geometry.has_value());
        if (after.geometry) {
            EXPECT_EQ(after.geometry->words, before.geometry->words);
        }
        EXPECT_EQ(after.readoutSequence, before.readoutSequence);
        EXPECT_EQ(after.shutterCount, before.shutterCount);
        int status = 0;
        EXPECT_EQ(GetStatus(&status), 20002u);
        EXPECT_EQ(status, 20073) << "nothing started";

        held.Release();
        if (call.call == StartAcquisition) {
            Acquire();
        } else {
            EXPECT_EQ(PrepareAcquisition(), 20002u);
        }
        EXPECT_NE(Head().Commands().Records().acquisition->words,
                  before.acquisition.value_or(OrvelSim::AcquisitionParameters{}).words)
            << "the set-up the refusal kept back";
    }
}

// A series spooled to image files keeps its store when the next preparation asks for a store of
// every image in memory that the memory cannot hold: the refusal comes before the spooler is let
// go, and the spooled series reads back as it did before the refusal.
TEST_F(ApiAcquiredDataPciTest, StoreRefusedForMemoryKeepsASpooledSeries) {
    Stamping(nullptr);
    ASSERT_EQ(SetAcquisitionMode(3), 20002u);
    ASSERT_EQ(SetNumberKinetics(2), 20002u);
    // Spooling has no call of its own: the caller's settings name the spool file.
    Settings().bSpool = 1;
    Settings().miSpoolType = 7;
    Settings().mSpoolFolder = Directory().string();
    Settings().mSpoolFileStem = "run";
    Acquire();
    std::vector<int32_t> stored(2 * kPixels, -1);
    const uint32_t read = GetAcquiredData(stored.data(), stored.size());
    ASSERT_NE(read, 20024u) << "the spooled series is in its store";

    Settings().bSpool = 0;
    ASSERT_EQ(SetNumberKinetics(1 << 30), 20002u);
    EXPECT_EQ(PrepareAcquisition(), 20010u);
    ASSERT_EQ(SetNumberKinetics(2), 20002u);
    std::vector<int32_t> last(2 * kPixels, -1);
    EXPECT_EQ(GetAcquiredData(last.data(), last.size()), read);
    EXPECT_EQ(last, stored);
}

// The USB camera sends frames of the area its description gives: the test's small image.
TEST_F(ApiAcquiredDataUsbTest, StartedSeriesReturnsTheStampedFrames) {
    Stamping([](TAcqData& s) { Series(s, 3); });
    OrvelSim::UsbFrameSettings frames = Camera().Acquisition().Settings();
    frames.area = {1, kWidth, 1, kHeight, 1, 1};
    Camera().Acquisition().SetSettings(frames);
    Acquire();
    std::vector<int32_t> data(3 * kPixels, -1);
    ASSERT_EQ(GetAcquiredData(data.data(), data.size()), 20002u);
    for (std::size_t image = 0; image < 3; ++image) {
        EXPECT_EQ(StampOf(data, image, kPixels), image + 1) << image;
    }
}

// Mode 9 on a head without the Vexa flag acquires one leading image more and drops it.
TEST_F(ApiAcquiredDataPciTest, Mode9WithoutVexaReturnsImagesTwoToFive) {
    Stamping([](TAcqData& s) { s.mode = 9; });
    Settings().bVexa = 0;
    gSlotRequestedKinetics[0].store(4);
    Acquire();
    EXPECT_EQ(Settings().number_in_series, 5);
    EXPECT_EQ(Settings().trigger_source, 1);
    std::vector<int32_t> data(4 * kPixels + 3, -1);
    ASSERT_EQ(GetAcquiredData(data.data(), 4 * kPixels), 20002u);
    for (std::size_t image = 0; image < 4; ++image) {
        EXPECT_EQ(StampOf(data, image, kPixels), image + 2) << image;
    }
    EXPECT_EQ(data[4 * kPixels], -1) << "nothing past size";

    // A series length changed since the preparation never reads past what was fetched.
    gSlotRequestedKinetics[0].store(9);
    std::vector<int32_t> again(4 * kPixels, -1);
    ASSERT_EQ(GetAcquiredData(again.data(), again.size()), 20002u);
    EXPECT_EQ(StampOf(again, 3, kPixels), 5u);
}

// Filter mode 2 acquires an accumulation of 5 as a series, sums the cleaned frames and gives the
// settings back.
TEST_F(ApiAcquiredDataPciTest, FilterMode2SumsTheAccumulationAndRestoresMode2) {
    Ready([](TAcqData& s) {
        s.mode = 2;
        s.no_of_accumulations = 5;
        s.accumulate_cycle_time = 0.01f;
    });
    ASSERT_EQ(SetFilterMode(2), 20002u);
    ASSERT_EQ(PrepareAcquisition(), 20002u) << "an explicit preparation before the start";
    EXPECT_EQ(Settings().mode, 3);
    EXPECT_EQ(Settings().number_in_series, 5);
    EXPECT_EQ(Settings().no_of_accumulations, 1);
    EXPECT_FLOAT_EQ(Settings().kinetic_cycle_time, 0.01f);
    Acquire();
    EXPECT_EQ(gSlotSavedAcquisitionMode[0].load(), 2) << "the start's preparation kept it";

    std::vector<int32_t> frames(5 * kPixels);
    for (int32_t image = 1; image <= 5; ++image) {
        ASSERT_EQ(TheSlotMicro().GetAcquiredImage(
                      reinterpret_cast<uint32_t*>(frames.data() + (image - 1) * kPixels), image),
                  20002u);
    }
    EXPECT_EQ(GetAcquiredData(frames.data(), 5 * kPixels), 20067u) << "one image is asked for";
    std::vector<int32_t> sum(kPixels + 1, -1);
    ASSERT_EQ(GetAcquiredData(sum.data(), kPixels), 20002u);
    int64_t plain = 0;
    for (std::size_t k = 0; k < 5; ++k) {
        plain += frames[k * kPixels + 10];
    }
    EXPECT_NEAR(sum[10], plain, plain / 50) << "about the plain sum of the five frames";
    EXPECT_EQ(sum[kPixels], -1);
    EXPECT_EQ(Settings().mode, 2);
    EXPECT_EQ(Settings().no_of_accumulations, 5);
    EXPECT_EQ(Settings().number_in_series, 1);
    EXPECT_FLOAT_EQ(Settings().accumulate_cycle_time, 0.01f);
    EXPECT_EQ(gSlotSavedAcquisitionMode[0].load(), 0);

    // The stored series is still the accumulation's frames: read again, the same sum.
    std::vector<int32_t> again(kPixels, -1);
    ASSERT_EQ(GetAcquiredData(again.data(), again.size()), 20002u);
    EXPECT_TRUE(std::equal(again.begin(), again.end(), sum.begin()));
}

// A 10000-count hit on pixel 300 of a full-vertical-binning spectrum is repaired.
TEST_F(ApiAcquiredDataPciTest, SpikeOnASpectrumIsRepairedThroughRetrieval) {
    Ready([](TAcqData& s) {
        s.readout_mode = 0;
        s.mode = 1;
    });
    Head().SetFrameSpike({1}, 300, 10000);
    Acquire();
    const int32_t width = Settings().no_horizontal_pixels;
    ASSERT_EQ(gSlotPixelsPerImage[0].load(), width);
    std::vector<int32_t> raw(static_cast<std::size_t>(width));
    ASSERT_EQ(GetAcquiredData(raw.data(), raw.size()), 20002u);
    ASSERT_GT(raw[300] - raw[296], 9000) << "the camera's spike is there unfiltered";

    ASSERT_EQ(SetFilterMode(1), 20002u);
    std::vector<int32_t> clean(raw.size());
    ASSERT_EQ(GetAcquiredData(clean.data(), clean.size()), 20002u);
    EXPECT_LT(std::abs(clean[300] - raw[296]), 2000);
    EXPECT_EQ(clean[250], raw[250]);
}

}  // namespace
