// The acquisition-memory facade: the circular buffer each store gets from the camera's memory and
// what a store records.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "acquisition/AcqMem.h"

namespace {

// Camera memory of a given size that records what is asked of it.
class TestMemory final : public TCircularBufferAllocator {
public:
    explicit TestMemory(uint32_t sizeMB, bool givesMemory = true)
        : mSizeMB(sizeMB), mGivesMemory(givesMemory), mBlock(uint64_t{sizeMB} * 1048576 / 4 + 1) {}

    void Allocate(uint32_t*& buffer, uint32_t pixelCount) override {
        requests.push_back(pixelCount);
        buffer = mGivesMemory ? mBlock.data() : nullptr;
    }
    void Allocate(uint16_t*& buffer, uint32_t pixelCount) override {
        requests.push_back(pixelCount);
        buffer = mGivesMemory ? reinterpret_cast<uint16_t*>(mBlock.data()) : nullptr;
    }
    void Release(uint32_t*) override { ++releases; }
    void Release(uint16_t*) override { ++releases; }
    uint32_t GetMemorySizeMB(uint32_t& sizeMB) override {
        sizeMB = mSizeMB;
        return 20002;
    }

    std::vector<uint32_t> requests;
    int releases = 0;

private:
    uint32_t mSizeMB;
    bool mGivesMemory;
    std::vector<uint32_t> mBlock;
};

TEST(AcqMemTest, NewFacadeHasNoStore) {
    TestMemory memory(1);
    TAcqMem facade(memory);
    EXPECT_EQ(facade.GetStoreType(), 0);
    EXPECT_EQ(facade.GetCircularBuffer(), nullptr);
    EXPECT_FALSE(facade.GetStore().has_value());
}

// Slots are whole 32-bit words: three 16-bit pixels take four.
TEST(AcqMemTest, RingHoldsAsManyWordAlignedSlotsAsTheMemoryHolds) {
    const struct {
        bool pixels16;
        uint32_t capacity;
        uint32_t requestedPixels;
    } cases[] = {{true, 131072, 524288}, {false, 87381, 262143}};
    for (const auto& c : cases) {
        TestMemory memory(1);
        TAcqMem facade(memory);
        const int32_t created = c.pixels16 ? facade.CreateCircularStore16(3, 1, nullptr)
                                           : facade.CreateCircularStore32(3, 1, nullptr);
        ASSERT_EQ(created, TAcqMem::kCreated);
        ASSERT_NE(facade.GetCircularBuffer(), nullptr);
        EXPECT_EQ(facade.GetCircularBuffer()->GetCapacity(), c.capacity);
        EXPECT_EQ(memory.requests, std::vector<uint32_t>{c.requestedPixels});
        EXPECT_EQ(facade.GetStoreType(), c.pixels16 ? 2 : 1);
    }
}

TEST(AcqMemTest, StoreWithoutCameraMemoryIsNotMade) {
    for (const bool givesMemory : {false, true}) {
        // Without memory, or with too little for one slot.
        TestMemory memory(givesMemory ? 0 : 1, givesMemory);
        TAcqMem facade(memory);
        ASSERT_EQ(facade.CreateFixedStore32(4, 16, 1, nullptr, nullptr), TAcqMem::kNoBufferMemory);
        EXPECT_EQ(facade.GetStoreType(), 0);
        EXPECT_EQ(facade.GetCircularBuffer(), nullptr);
    }
}

TEST(AcqMemTest, NewStoreReplacesTheOldOneAndGivesItsMemoryBack) {
    TestMemory memory(1);
    TAcqMem facade(memory);
    ASSERT_EQ(facade.CreateFixedStore16(4, 16, 2, nullptr, nullptr), TAcqMem::kCreated);

    ASSERT_EQ(facade.CreateSpooledStore32(8, 32, 1, "/spool/run", 1, nullptr, nullptr),
              TAcqMem::kCreated);

    EXPECT_EQ(memory.releases, 1);
    ASSERT_TRUE(facade.GetStore().has_value());
    EXPECT_EQ(facade.GetStore()->layout, TAcqMemStoreLayout::Spooled);
    EXPECT_EQ(facade.GetStore()->images, 8u);
    EXPECT_EQ(facade.GetStore()->spoolStem, "/spool/run");
    EXPECT_EQ(facade.GetStoreType(), 1);
    EXPECT_EQ(facade.GetCircularBuffer()->GetFramesPerImage(), 1u);
    EXPECT_EQ(facade.FinishSpooling(), 0);
}

}  // namespace
