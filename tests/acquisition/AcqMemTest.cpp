// The acquisition-memory facade: its state before and after store creations, the configuration
// record, and the store handles and proxies it renews.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "acquisition/AcqMem.h"
#include "acquisition/TestAllocator.h"

namespace {

using OrvelTest::TestAllocator;

TEST(AcqMem, NewFacadeHasNoStoreAndTheDefaultConfiguration) {
    TestAllocator memory(1);
    TAcqMem facade(&memory);

    // Type 0 means that no store exists, and the handle pointers themselves are null here. After a
    // creation both handles exist, and the one for the unused pixel width merely holds a null
    // store.
    EXPECT_EQ(facade.GetStoreType(), 0);
    EXPECT_EQ(facade.GetStore32Handle(), nullptr);
    EXPECT_EQ(facade.GetStore16Handle(), nullptr);
    EXPECT_EQ(facade.GetCircularBuffer(), nullptr);
    const TAcqMemConfig config = facade.GetConfig();
    EXPECT_TRUE(config.Compression);
    EXPECT_TRUE(config.MultiImageFiles);
    // 31457280 is 30 x 1048576 bytes, so image files are limited to 30 MiB by default.
    EXPECT_EQ(config.MultiImageFileSize, 31457280u);
    EXPECT_EQ(config.MultiImageFilesPerDirectory, 10);
    EXPECT_EQ(config.miMemorySizeMB, 0u);
    EXPECT_EQ(config.miReserved, 0);
    EXPECT_EQ(config.miImageHeight, 512);
    EXPECT_EQ(config.miImageWidth, 512);
    EXPECT_EQ(config.miReadMode, 4);
    EXPECT_EQ(config.miNoiseFilterMode, 0);
    EXPECT_EQ(config.miAveragingFilterMode, 0);
    EXPECT_EQ(config.miCountConvertMode, 0);
    EXPECT_EQ(config.mNoiseThreshold, 0.0F);
    EXPECT_EQ(config.miFrameCount, 1);
    EXPECT_EQ(config.miAveragingFactor, 1);
    EXPECT_EQ(config.mSensitivity, 0.0F);
    EXPECT_EQ(config.miBaseline, 0);
    EXPECT_EQ(config.miEMGain, 0);
    EXPECT_EQ(config.mQuantumEfficiency, 1.0F);
    EXPECT_EQ(config.miNumberAccumulations, 1);
}

// The size crosses the handle interface in 32 bits: a larger one is kept as the largest, not
// as its low bits.
TEST(AcqMem, FileSizePast32BitsSaturates) {
    TestAllocator memory(1);
    TAcqMem facade(&memory);
    TAcqMemConfig config = facade.GetConfig();

    // Both sizes would look plausible if cut to 32 bits: 4294967301 is 2^32 + 5 and would become
    // 5, while 2^40 would become 0.
    for (const uint64_t size : {uint64_t{4294967301}, uint64_t{1} << 40}) {
        config.MultiImageFileSize = size;
        facade.SetConfig(config);
        EXPECT_EQ(facade.GetConfig().MultiImageFileSize, 4294967295u) << size;
    }
    // The largest value that still fits must pass through unchanged, so saturation starts only
    // above it.
    config.MultiImageFileSize = 4294967295u;
    facade.SetConfig(config);
    EXPECT_EQ(facade.GetConfig().MultiImageFileSize, 4294967295u);
}

TEST(AcqMem, ConfigurationMembersComeBackAsSet) {
    TestAllocator memory(1);
    TAcqMem facade(&memory);
    TAcqMemConfig config;
    // Each value set here differs from the one a new facade reports, such as 7 against 0 or 20
    // against 512, so a member lost on the way cannot match by accident.
    config.Compression = false;
    config.MultiImageFilesPerDirectory = 3;
    config.miMemorySizeMB = 7;
    config.miImageHeight = 20;
    config.miImageWidth = 30;
    config.miNoiseFilterMode = 2;
    config.mNoiseThreshold = 2.5F;
    config.mSensitivity = 4.25F;
    config.miBaseline = -100;
    config.mQuantumEfficiency = 0.5F;
    config.miNumberAccumulations = 3;

    facade.SetConfig(config);

    EXPECT_TRUE(IsSameConfig(facade.GetConfig(), config));
}

TEST(AcqMem, Fixed16BitCreationGivesA16BitStoreAndEmpty32BitHandles) {
    TestAllocator memory(1);
    TAcqMem facade(&memory);

    ASSERT_EQ(facade.CreateFixedStore16(4, 100, 1, nullptr, nullptr), TAcqMem::kCreated);

    EXPECT_EQ(facade.GetStoreType(), 2);
    // ASSERT rather than EXPECT, because the following lines dereference the handle and its store,
    // and a null would crash the whole test program.
    ASSERT_NE(facade.GetStore16Handle(), nullptr);
    ASSERT_NE(facade.GetStore16Handle()->mp_store, nullptr);
    EXPECT_EQ(facade.GetStore16Handle()->mp_store->GetCapacity(), 4u);
    // The 32-bit handle exists but has no store behind it, so a caller has to test mp_store as
    // well as the handle.
    ASSERT_NE(facade.GetStore32Handle(), nullptr);
    EXPECT_EQ(facade.GetStore32Handle()->mp_store, nullptr);
    ASSERT_NE(facade.GetCircularBuffer(), nullptr);
    // An image of 100 16-bit pixels takes 200 bytes, so 1 MiB holds 5242 whole slots. The ring's
    // capacity follows from the device memory and is independent of the 4 images in the store.
    EXPECT_EQ(facade.GetCircularBuffer()->GetCapacity(), 1048576u / 200);
}

TEST(AcqMem, RepeatedCreationReusesTheStoreBehindNewHandles) {
    TestAllocator memory(1);
    TAcqMem facade(&memory);
    ASSERT_EQ(facade.CreateFixedStore32(4, 100, 1, nullptr, nullptr), TAcqMem::kCreated);
    // The store pointer is copied out now because the next creation renews the handles. The old
    // handle is not read again after that.
    const auto* const firstHandle = facade.GetStore32Handle();
    TAcquisitionMemoryStore<uint32_t>* const store = firstHandle->mp_store;
    const size_t allocations = memory.allocations;

    ASSERT_EQ(facade.CreateFixedStore32(4, 100, 1, nullptr, nullptr), TAcqMem::kCreated);

    EXPECT_EQ(facade.GetStore32Handle()->mp_store, store);
    EXPECT_EQ(memory.allocations, allocations) << "the ring was kept";
}

TEST(AcqMem, CreationWithoutDeviceMemoryReportsItAndLeavesNothing) {
    TestAllocator memory(1);
    TAcqMem facade(&memory);
    // A first successful creation gives the failing one something to clear away. On a new facade
    // the checks below would hold without any cleanup.
    ASSERT_EQ(facade.CreateFixedStore32(4, 100, 1, nullptr, nullptr), TAcqMem::kCreated);
    memory.refuse = true;

    EXPECT_EQ(facade.CreateCircularStore32(200, 1, nullptr), TAcqMem::kNoBufferMemory);

    EXPECT_EQ(facade.GetStoreType(), 0);
    EXPECT_EQ(facade.GetStore32Handle(), nullptr);
    EXPECT_EQ(facade.GetStore16Handle(), nullptr);
    EXPECT_EQ(facade.GetCircularBuffer(), nullptr);
}

// Invalid inputs give their codes, never a division by 0 or an allocation of the wrong size.
TEST(AcqMem, InvalidSizesGiveTheirCodes) {
    TestAllocator memory(1);
    TAcqMem facade(&memory);
    // The calls run while the table is being built, from top to bottom and on the same facade; the
    // loop only compares their stored results. The 16-bit case asks for 0x80000000 x 2 = 2^32
    // bytes, one more than 32 bits can express, and the 300000-pixel case needs 1200000 bytes
    // where 1 MiB has 1048576.
    const struct {
        const char* what;
        int32_t result;
        int32_t expected;
    } cases[] = {
        {"fixed, image size 0", facade.CreateFixedStore32(4, 0, 1, nullptr, nullptr),
         TAcqMem::kNoImageMemory},
        {"fixed 16-bit, image past 32 bits of bytes",
         facade.CreateFixedStore16(1, 0x80000000u, 1, nullptr, nullptr), TAcqMem::kNoImageMemory},
        {"fixed, 0 frames per image", facade.CreateFixedStore32(4, 10, 0, nullptr, nullptr),
         TAcqMem::kNoBufferMemory},
        {"ring, image size 0", facade.CreateCircularStore16(0, 1, nullptr),
         TAcqMem::kNoBufferMemory},
        {"ring, 0 frames per image", facade.CreateCircularStore32(10, 0, nullptr),
         TAcqMem::kNoBufferMemory},
        {"ring, no whole slot in 1 MiB", facade.CreateCircularStore32(300000, 1, nullptr),
         TAcqMem::kNoBufferMemory},
        {"spooled, image size 0",
         facade.CreateSpooledStore16(4, 0, 1, "/spool/run", 2, nullptr, nullptr),
         TAcqMem::kNoBufferMemory},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.result, c.expected) << c.what;
    }
    EXPECT_EQ(facade.GetStoreType(), 0);
}

TEST(AcqMem, FinishSpoolingWithoutASpooledStoreChangesNothing) {
    TestAllocator memory(1);
    TAcqMem facade(&memory);
    // A circular store has type 1 and spools nothing, so finishing must return 0 and leave that
    // store in place.
    ASSERT_EQ(facade.CreateCircularStore32(10, 1, nullptr), TAcqMem::kCreated);

    EXPECT_EQ(facade.FinishSpooling(), 0);

    EXPECT_EQ(facade.GetStoreType(), 1);
}

TEST(AcqMem, DestroyingAFacadeGivesTheRingBack) {
    // The allocator is declared outside the inner scope because the facade hands its ring back
    // while being destroyed, so the allocator has to outlive it.
    TestAllocator memory(1);
    {
        TAcqMem facade(&memory);
        ASSERT_EQ(facade.CreateCircularStore16(10, 1, nullptr), TAcqMem::kCreated);
        // No release yet, which ties the one counted below to the destructor.
        EXPECT_EQ(memory.releases, 0u);
    }
    EXPECT_EQ(memory.releases, 1u);
}

TEST(AcqMem, DumpToFileKeepsTheFirstHandle) {
    int first = 0;
    int second = 0;
    TAcqMem::DumpToFile(&first);
    // The handle is static and shared by the whole process, so an earlier call may already have
    // set it. The test therefore compares with whatever was kept and not with the address of
    // first.
    const void* const kept = TAcqMem::GetDumpHandle();
    TAcqMem::DumpToFile(&second);
    EXPECT_EQ(TAcqMem::GetDumpHandle(), kept);
    EXPECT_NE(kept, nullptr);
}

}  // namespace
