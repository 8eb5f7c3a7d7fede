// The head controller's acquisition storage set-up on a simulated PCI camera: which store each
// plan gets, the descriptor and circular buffer the device is given, the work buffers, the
// memory check of spooling to memory and the stored-image notification.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "acquisition/AcqMem.h"
#include "device/Device.h"
#include "device/DeviceTables.h"
#include "files/FitsWriterRecord.h"
#include "head/MicroSimulation.h"
#include "support/TempDirectory.h"
#include "util/Event.h"

namespace {

using OrvelTest::MicroPciTest;

constexpr uint32_t kNoImages = 20004;
constexpr uint32_t kNoStore = 20010;
constexpr uint32_t kSpoolError = 20027;
constexpr uint32_t kAcquisitionParametersRequest = 0x2222D0;

// A small series kept in memory: 32-bit pixels, one store of every image.
TAcquisitionPlan SmallSeries() {
    TAcquisitionPlan plan;
    plan.acquisitionMode = 3;
    plan.imagePixels = 512;
    plan.numberOfImages = 5;
    plan.accumulations = 2;
    plan.transferBlockCount = 1;
    return plan;
}

// What the head controller's current store shows of itself.
struct StoreView {
    int32_t type = 0;  // 0 none, 1 32-bit, 2 16-bit
    uint32_t imageSize = 0;
    uint32_t capacity = 0;
    uint32_t last = 0;  // the last image of its range
};

template <typename T>
StoreView ViewOf(int32_t type, TAcquisitionMemoryStore<T>* store) {
    StoreView view;
    view.type = type;
    view.imageSize = store->GetImageSize();
    view.capacity = store->GetCapacity();
    uint32_t first = 0;
    store->GetImageRange(first, view.last);
    return view;
}

// Slots of 512-pixel images in the device's 48 MiB.
constexpr uint32_t RingCapacity(bool pixels16) {
    return 48u * 1048576 / (512 * (pixels16 ? 2 : 4));
}

class MicroStorageTest : public MicroPciTest {
protected:
    StoreView Store() {
        const TAcqMem& memory = *TheMicro().GetAcqMem();
        switch (memory.GetStoreType()) {
            case 1:
                return ViewOf(1, memory.GetStore32Handle()->mp_store);
            case 2:
                return ViewOf(2, memory.GetStore16Handle()->mp_store);
            default:
                return {};
        }
    }

    uint32_t Prepare(const TAcquisitionPlan& plan) {
        TheMicro().SetAcquisitionPlan(plan);
        return TheMicro().PrepareAcquisitionMemory();
    }
};

// Fixed and spooled stores hold the series' images; ring stores as many as the ring has slots.
struct StoreCase {
    const char* what;
    bool store16Bit;
    int32_t memoryStoreKind;
    int32_t spoolSetting;
    int32_t spoolType;
    bool fixed;
};

TEST_F(MicroStorageTest, EachPlanGetsItsStore) {
    const StoreCase cases[] = {
        {"every image in memory, 32-bit", false, 0, 0, 1, true},
        {"every image in memory, 16-bit", true, 0, 0, 1, true},
        {"ring, 32-bit", false, 1, 0, 1, false},
        {"ring, 16-bit", true, 1, 0, 1, false},
        {"raw type 0 spools from a 16-bit store", true, 0, 1, 0, false},
        {"raw type 2 spools from a 32-bit store", false, 0, 1, 2, false},
        {"raw type 3 spools at the store's width, 16-bit", true, 0, 1, 3, false},
        {"raw type 3 spools at the store's width, 32-bit", false, 0, 1, 3, false},
    };
    OpenMicro();
    const OrvelTest::TempDirectory directory;
    for (const StoreCase& c : cases) {
        TAcquisitionPlan plan = SmallSeries();
        plan.store16Bit = c.store16Bit;
        plan.memoryStoreKind = c.memoryStoreKind;
        plan.spoolSetting = c.spoolSetting;
        plan.spoolType = c.spoolType;
        plan.spoolPath = (directory / "series").string();
        const bool spooled = c.spoolSetting != 0;

        ASSERT_EQ(Prepare(plan), kSuccess) << c.what;

        EXPECT_EQ(Store().type, c.store16Bit ? 2 : 1) << c.what;
        EXPECT_EQ(Store().imageSize, 512u) << c.what;
        EXPECT_EQ(Store().capacity, c.fixed || spooled ? 5u : RingCapacity(c.store16Bit)) << c.what;
        // Two frames make an image: the third frame starts image 1. A spooled store counts the
        // images handed to its spoolers, so only the complete one.
        TheMicro().GetAcqMem()->GetCircularBuffer()->Update(3);
        EXPECT_EQ(Store().last, spooled ? 1u : 2u) << c.what;
        TheMicro().GetAcqMem()->FinishSpooling();
        EXPECT_TRUE(TheMicro().IsAcquisitionPrepared()) << c.what;
    }
}

TEST_F(MicroStorageTest, DescriptorAndCircularBufferReachTheDevice) {
    OpenMicro();
    TAcquisitionPlan plan = SmallSeries();
    plan.preScans = 3;

    ASSERT_EQ(Prepare(plan), kSuccess);

    TCircularBuffer* const ring = TheMicro().GetAcqMem()->GetCircularBuffer();
    ASSERT_NE(ring, nullptr);
    // 48 MiB of device memory in slots of 512 32-bit pixels.
    EXPECT_EQ(ring->GetCapacity(), 48u * 1048576 / (512 * 4));
    const auto words = Card().AcquisitionWords();
    ASSERT_TRUE(words.has_value());
    EXPECT_EQ(words->words, (std::array<uint32_t, 7>{2, 5, 3, 1, ring->GetCapacity(), 0, 3}))
        << "the card's driver takes every word but the transfer block count";
    EXPECT_EQ(OrvelDevice::FrameCallback(0).frameListener.Get(), ring);
}

TEST_F(MicroStorageTest, OverrideDescribesASingleImageWithoutCircularBuffer) {
    OpenMicro();
    TAcquisitionPlan plan = SmallSeries();
    plan.numberOfImages = 100;
    plan.acqMemOverride = 1;

    ASSERT_EQ(Prepare(plan), kSuccess);

    const auto words = Card().AcquisitionWords();
    ASSERT_TRUE(words.has_value());
    EXPECT_EQ(words->Images(), 1u);
    EXPECT_EQ(words->words[3], 0u);
    EXPECT_EQ(words->BufferCapacity(), 1u);
}

TEST_F(MicroStorageTest, PlanWithoutImagesOrPixelsChangesNothing) {
    Micro& micro = OpenMicro();
    ASSERT_EQ(Prepare(SmallSeries()), kSuccess);
    const uint32_t descriptors = Card().RequestCount(kAcquisitionParametersRequest);

    for (const auto& [images, pixels] : {std::pair{0u, 512u}, std::pair{5u, 0u}}) {
        TAcquisitionPlan plan = SmallSeries();
        plan.numberOfImages = images;
        plan.imagePixels = pixels;
        EXPECT_EQ(Prepare(plan), kNoImages);
    }

    EXPECT_TRUE(micro.IsAcquisitionPrepared()) << "the earlier preparation still stands";
    EXPECT_EQ(Card().RequestCount(kAcquisitionParametersRequest), descriptors);
    EXPECT_EQ(Store().capacity, 5u);
}

TEST_F(MicroStorageTest, FailedStoreLeavesTheAcquisitionUnpreparedAndTheDeviceWithoutBuffer) {
    Micro& micro = OpenMicro();
    ASSERT_EQ(Prepare(SmallSeries()), kSuccess);
    TAcquisitionPlan plan = SmallSeries();
    plan.memoryStoreKind = 2;

    EXPECT_EQ(Prepare(plan), kNoStore);

    EXPECT_FALSE(micro.IsAcquisitionPrepared());
    EXPECT_EQ(OrvelDevice::FrameCallback(0).frameListener.Get(), nullptr)
        << "the device must not count frames into a buffer that is gone";
}

// A set-up that gives no image size (none was filled) makes no TIFF or SIF spooler: each
// control's refusal is 20027, with no store left.
TEST_F(MicroStorageTest, ImageFileSpoolingReportsTheSpoolErrorAndBuildsNoStore) {
    Micro& micro = OpenMicro();
    for (const int32_t spoolType : {6, 7}) {
        for (const bool store16Bit : {false, true}) {
            TAcquisitionPlan plan = SmallSeries();
            plan.spoolSetting = 1;
            plan.spoolType = spoolType;
            plan.store16Bit = store16Bit;
            plan.spoolPath = "/data/series";

            EXPECT_EQ(Prepare(plan), kSpoolError) << spoolType;

            EXPECT_EQ(Store().type, 0) << spoolType;
            EXPECT_FALSE(micro.IsAcquisitionPrepared()) << spoolType;
        }
    }
}

// A FITS series needs a frame: without an acquisition set-up the FITS control refuses.
TEST_F(MicroStorageTest, FitsSpoolingWithoutAFrameReportsTheSpoolSetUpError) {
    Micro& micro = OpenMicro();
    const OrvelTest::TempDirectory directory;
    for (const bool store16Bit : {false, true}) {
        TAcquisitionPlan plan = SmallSeries();
        plan.spoolSetting = 1;
        plan.spoolType = 5;
        plan.store16Bit = store16Bit;
        plan.spoolPath = (directory / "series").string();

        EXPECT_EQ(Prepare(plan), 20028u);

        EXPECT_EQ(Store().type, 0);
        EXPECT_FALSE(micro.IsAcquisitionPrepared());
    }
}

// With every FITS writer record held by other series the control gets none: 20027.
TEST_F(MicroStorageTest, FitsSpoolingWithEveryWriterRecordInUseReportsTheSpoolError) {
    Micro& micro = OpenMicro();
    const OrvelTest::TempDirectory directory;
    std::vector<TFitsWriterRecord*> claimed;
    while (TFitsWriterRecord* record = FitsAllocateRecord()) {
        claimed.push_back(record);
    }
    TAcquisitionPlan plan = SmallSeries();
    plan.spoolSetting = 1;
    plan.spoolType = 5;
    plan.spoolPath = (directory / "series").string();

    EXPECT_EQ(Prepare(plan), kSpoolError);

    EXPECT_EQ(Store().type, 0);
    EXPECT_FALSE(micro.IsAcquisitionPrepared());
    for (TFitsWriterRecord* record : claimed) {
        FitsReleaseRecord(record);
    }
}

TEST_F(MicroStorageTest, SpoolingToMemoryNeedsRoomForEveryImage) {
    OpenMicro();
    TAcquisitionPlan plan = SmallSeries();
    plan.spoolSetting = 1;
    plan.spoolType = 4;
    plan.spoolToMemory = true;

    ASSERT_EQ(Prepare(plan), kSuccess);
    EXPECT_EQ(Store().capacity, 5u) << "every image in memory";

    // No machine reports more than 4 GiB as available here: a byte per image is too much.
    plan.imagePixels = 1;
    plan.numberOfImages = std::numeric_limits<uint32_t>::max();
    EXPECT_EQ(Prepare(plan), kNoStore);
    EXPECT_EQ(Store().capacity, 5u) << "no store was built for it";

    // 1.2 billion 32-bit pixels are 4.8 GB: counted in 32 bits they would seem 0.5 GB.
    plan.imagePixels = 1200000000;
    plan.numberOfImages = 1;
    EXPECT_EQ(Prepare(plan), kNoStore);
}

// Every image of a fixed store is taken before the first frame: a million 512 x 512 images (a
// terabyte) are refused at once, and the store of the last preparation stays.
TEST_F(MicroStorageTest, AFixedStoreLargerThanTheMemoryIsRefusedBeforeAnyImageIsTaken) {
    OpenMicro();
    TAcquisitionPlan plan = SmallSeries();
    ASSERT_EQ(Prepare(plan), kSuccess);
    for (const bool store16Bit : {false, true}) {
        plan.store16Bit = store16Bit;
        plan.imagePixels = 512 * 512;
        plan.numberOfImages = 1'000'000;
        EXPECT_EQ(Prepare(plan), kNoStore) << store16Bit;
        EXPECT_FALSE(TheMicro().IsAcquisitionPrepared()) << store16Bit;
        EXPECT_EQ(Store().capacity, 5u) << "nothing was built for it";
    }
    plan = SmallSeries();
    plan.numberOfImages = 50;
    EXPECT_EQ(Prepare(plan), kSuccess);
    EXPECT_EQ(Store().capacity, 50u);
}

TEST(MicroMemoryCheck, EachImageNeedsMoreThanItsSize) {
    const struct {
        uint64_t available;
        uint32_t images;
        uint64_t imageBytes;
        bool enough;
    } cases[] = {
        {uint64_t{4194304} * 1000, 1000, 4194304, false},  // exactly the size: not enough
        {uint64_t{4194305} * 1000, 1000, 4194304, true},
        {uint64_t{1} << 40, 1, uint64_t{1} << 33, true},  // sizes beyond 32 bits
        {uint64_t{1} << 32, 1, uint64_t{1} << 32, false},
        {1000, 0, 1, false},  // no images to share the memory among
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Micro::HasMemoryForImages(c.available, c.images, c.imageBytes), c.enough)
            << c.available << " / " << c.images << " vs " << c.imageBytes;
    }
}

TEST_F(MicroStorageTest, WorkBuffersFollowTheStoredImageSize) {
    Micro& micro = OpenMicro();
    TAcquisitionPlan plan = SmallSeries();
    ASSERT_EQ(Prepare(plan), kSuccess);
    const uint32_t* const first32 = micro.GetCorrectionBuffer32();
    const uint16_t* const first16 = micro.GetCorrectionBuffer16();
    ASSERT_NE(first32, nullptr);
    ASSERT_NE(first16, nullptr);
    EXPECT_EQ(micro.GetCorrectionLength(), 512);

    plan.numberOfImages = 9;
    ASSERT_EQ(Prepare(plan), kSuccess);
    EXPECT_EQ(micro.GetCorrectionBuffer32(), first32) << "same image size: buffers kept";
    EXPECT_EQ(micro.GetCorrectionBuffer16(), first16);

    plan.extraRowPixels = 32;
    ASSERT_EQ(Prepare(plan), kSuccess);
    EXPECT_EQ(micro.GetCorrectionLength(), 544) << "the extra row is part of the stored image";
    EXPECT_EQ(Store().imageSize, 544u);
}

// A transfer handler that never becomes idle holds the memory set-up for the bound only, which
// then refuses with nothing of the last store given up; once the handler is idle it goes through.
TEST_F(MicroStorageTest, BusyTransferHandlerDoesNotHoldThePreparationForever) {
    OpenMicro();
    ASSERT_EQ(Prepare(SmallSeries()), kSuccess);
    const uint32_t capacity = Store().capacity;
    OrvelUtility::TOrvelEvent busy(true, false);
    OrvelUtility::TOrvelEvent* const before = OrvelDevice::FrameCallback(0).handlerIdleEvent;
    OrvelDevice::FrameCallback(0).handlerIdleEvent = &busy;

    TAcquisitionPlan longer = SmallSeries();
    longer.numberOfImages += 1;
    const uint32_t refused = Prepare(longer);
    const uint32_t capacityAfterRefusal = Store().capacity;
    busy.Set();
    const uint32_t afterIdle = Prepare(longer);

    OrvelDevice::FrameCallback(0).handlerIdleEvent = before;
    EXPECT_EQ(refused, Device::kEventHandlerBusy);
    EXPECT_EQ(capacityAfterRefusal, capacity) << "the last store stays";
    EXPECT_EQ(afterIdle, kSuccess);
    EXPECT_EQ(Store().capacity, capacity + 1);
}

class RecordingImageClient final : public IMicroImageListener {
public:
    void OnImage(Micro& head, uint32_t image, uint32_t parImage) override {
        seen.push_back({&head, image, parImage});
    }

    struct Seen {
        Micro* head;
        uint32_t image;
        uint32_t parImage;
        bool operator==(const Seen&) const = default;
    };
    std::vector<Seen> seen;
};

TEST_F(MicroStorageTest, StoredImageNotificationReachesTheClient) {
    RecordingImageClient client;
    Micro micro(IniPath().c_str(), 0, &client);
    TAcquisitionMemoryStoreListener& listener = micro;

    listener.OnImage(7, 3);

    EXPECT_EQ(client.seen, (std::vector<RecordingImageClient::Seen>{{&micro, 7, 3}}));
}

}  // namespace
