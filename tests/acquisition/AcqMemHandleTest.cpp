// The handle interface and the manager behind it: registry, configuration, reuse and rebuild of
// store sets, result codes, and the op-code callback towards the caller's objects.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "acquisition/AcqMemAdapters.h"
#include "acquisition/AcqMemHandle.h"
#include "acquisition/AcqMemManager.h"
#include "acquisition/FilterDecorator.h"
#include "acquisition/FixedAcquisitionMemoryStore.h"
#include "acquisition/RecordingListener.h"
#include "acquisition/TestAllocator.h"

namespace {

using OrvelTest::RecordingStoreListener;
using OrvelTest::TestAllocator;
using Seen = RecordingStoreListener::Image;

// A manager for one test, over `memory`.
class Manager {
public:
    // The allocator is handed over as the context of the dispatch callback, so it must outlive the
    // manager. Each test declares it first, which makes it the last to be destroyed.
    explicit Manager(TestAllocator& memory)
        : handle(AcqMemCreate(&TAcqMemClientDispatch, &memory)) {}
    ~Manager() { AcqMemDestroy(handle); }
    // The destructor gives up the handle, so a copy would leave two owners of one manager.
    Manager(const Manager&) = delete;
    Manager& operator=(const Manager&) = delete;

    TAcqMemHandle handle;
};

TEST(AcqMemHandle, NewManagerHasTheDefaultsAndNoStore) {
    TestAllocator memory(1);
    Manager manager(memory);
    TAcqMemConfigExchange exchange;

    AcqMemGetConfig(manager.handle, exchange);

    const std::array<uint32_t, 20> expected{1, 1, 10, 31457280, 0, 0, 512, 512, 4, 0,
                                            0, 0, 0,  1,        1, 0, 0,   0,   0, 1};
    for (size_t word = 0; word < 20; ++word) {
        // This word holds a float, so it is compared as one; its 0 in the expected table is a
        // placeholder that is not read. Failure messages count words from 1, the index from 0.
        if (word == 18) {
            EXPECT_EQ(std::bit_cast<float>(exchange.words[word]), 1.0F);
        } else {
            EXPECT_EQ(exchange.words[word], expected[word]) << "word " << word + 1;
        }
    }
    EXPECT_EQ(AcqMemGetPixelType(manager.handle), 0);
    EXPECT_EQ(AcqMemGetStore32(manager.handle), nullptr);
    EXPECT_EQ(AcqMemGetStore16(manager.handle), nullptr);
    EXPECT_EQ(AcqMemGetCircularBuffer(manager.handle), nullptr);
}

TEST(AcqMemHandle, ElevenManagersStayReachableAndDestroyingTwiceDoesNothing) {
    TestAllocator memory(1);
    std::vector<TAcqMemHandle> handles;
    for (int k = 0; k < 11; ++k) {
        handles.push_back(AcqMemCreate(&TAcqMemClientDispatch, &memory));
    }
    AcqMemDestroy(handles.front());
    // The second call passes a handle whose entry the first has already removed. The null from the
    // bind below shows that the entry is gone.
    AcqMemDestroy(handles.front());
    EXPECT_EQ(AcqMemBindListener(handles.front(), nullptr), nullptr) << "no entry any more";

    // Each remaining manager is checked and used before it is destroyed, so the later ones also
    // prove that removing their predecessors left their entries intact.
    for (size_t k = 1; k < handles.size(); ++k) {
        EXPECT_NE(AcqMemBindListener(handles[k], nullptr), nullptr) << k;
        EXPECT_EQ(AcqMemCreateCircularStore32(handles[k], 16, 1, nullptr), kAcqMemCreated) << k;
        AcqMemDestroy(handles[k]);
    }
}

TEST(AcqMemHandle, UnknownHandleIsRefusedByTheLookups) {
    TestAllocator memory(1);
    // Constructed directly and not through AcqMemCreate, so it has no registry entry. It also
    // lives on the stack: the destroy call at the end must leave it alone, since deleting it there
    // would be undefined behaviour.
    TAcqMemManager stranger(nullptr);
    EXPECT_EQ(AcqMemBindListener(&stranger, &memory), nullptr);
    EXPECT_EQ(AcqMemCreateSpoolerAdapter32(&stranger, &memory), nullptr);
    EXPECT_EQ(AcqMemCreateSpoolerAdapter16(&stranger, &memory), nullptr);
    AcqMemDestroy(&stranger);
}

TEST(AcqMemHandle, UnchangedConfigurationAndSizesReuseTheSet) {
    TestAllocator memory(1);
    Manager manager(memory);
    RecordingStoreListener listener;
    ASSERT_EQ(AcqMemCreateFixedStore32(manager.handle, 4, 16, 1, &listener, nullptr),
              kAcqMemCreated);
    TAcquisitionMemoryStore<uint32_t>* const store = AcqMemGetStore32(manager.handle);
    TCircularBuffer* const ring = AcqMemGetCircularBuffer(manager.handle);
    // Moves the store and the ring off their starting state, so that the reset checked further
    // down can be told from a set that was never used.
    AcqMemBufferUpdate(ring, 3);
    // Writing back exactly what was read must not count as a change, or the next request would
    // build a new set and the pointer comparisons would fail.
    TAcqMemConfigExchange same;
    AcqMemGetConfig(manager.handle, same);
    AcqMemSetConfig(manager.handle, same);

    ASSERT_EQ(AcqMemCreateFixedStore32(manager.handle, 4, 16, 1, &listener, nullptr),
              kAcqMemCreated);

    EXPECT_EQ(AcqMemGetStore32(manager.handle), store);
    EXPECT_EQ(AcqMemGetCircularBuffer(manager.handle), ring);
    uint32_t first = 0;
    uint32_t last = 0;
    AcqMemStoreGetImageRange32(store, first, last);
    EXPECT_EQ(last, 0u) << "the store was reset";
    // One frame after the reuse has to arrive as image 0, frame 0, although the same ring had
    // already been told of three.
    AcqMemBufferUpdate(ring, 1);
    EXPECT_EQ(listener.seen.back(), (Seen{0, 0})) << "the ring counts from frame 0 again";
}

TEST(AcqMemHandle, AnyChangeRebuilds) {
    TestAllocator memory(1);
    Manager manager(memory);
    // The listener is null in each request, so it cannot be what makes two requests differ.
    const auto fixed = [&](uint32_t images, uint32_t size, uint32_t frames, uint32_t** table) {
        return AcqMemCreateFixedStore32(manager.handle, images, size, frames, nullptr, table);
    };
    std::vector<uint32_t> image(16);
    // All four entries share one image, which is enough here because no frame is delivered in this
    // test.
    uint32_t* table[] = {image.data(), image.data(), image.data(), image.data()};
    const struct {
        const char* what;
        std::function<void()> change;
    } cases[] = {
        {"image count", [&] { fixed(5, 16, 1, nullptr); }},
        {"image size", [&] { fixed(4, 17, 1, nullptr); }},
        {"frames per image", [&] { fixed(4, 16, 2, nullptr); }},
        {"an external table", [&] { fixed(4, 16, 1, table); }},
        {"another kind", [&] { AcqMemCreateCircularStore32(manager.handle, 16, 1, nullptr); }},
        {"a NaN in the configuration",
         [&] {
             TAcqMemConfigExchange exchange;
             AcqMemGetConfig(manager.handle, exchange);
             // A NaN is unequal even to itself when compared as a float. The word is set through
             // its bit pattern because the exchange carries plain 32-bit words.
             exchange.words[12] = std::bit_cast<uint32_t>(std::nanf(""));
             AcqMemSetConfig(manager.handle, exchange);
         }},
        {"the averaging factor",
         [&] {
             TAcqMemConfigExchange exchange;
             AcqMemGetConfig(manager.handle, exchange);
             exchange.words[14] = 3;
             AcqMemSetConfig(manager.handle, exchange);
         }},
    };
    // The first request settles whatever the previous case left behind and the second repeats it,
    // before the allocations are counted. Some changes build another set themselves, others only
    // alter the configuration and take effect at the next request. Counting from before the change
    // and asking for more, not for an exact number, covers both.
    for (const auto& c : cases) {
        ASSERT_EQ(fixed(4, 16, 1, nullptr), kAcqMemCreated) << c.what;
        ASSERT_EQ(fixed(4, 16, 1, nullptr), kAcqMemCreated) << c.what;
        const size_t allocations = memory.allocations;
        c.change();
        ASSERT_EQ(fixed(4, 16, 1, nullptr), kAcqMemCreated) << c.what;
        EXPECT_GT(memory.allocations, allocations) << c.what << " made the set rebuild";
    }
}

// The images of an external table belong to the caller who gave it.
TEST(AcqMemHandle, RequestWithoutATableNeverReusesASetBuiltOnOne) {
    TestAllocator memory(1);
    Manager manager(memory);
    std::vector<uint16_t> image(16);
    uint16_t* table[] = {image.data(), image.data()};
    ASSERT_EQ(AcqMemCreateFixedStore16(manager.handle, 2, 16, 1, nullptr, table), kAcqMemCreated);
    // Same count, size and frames as the request before, so the missing table is the one
    // difference that can prevent reuse.
    ASSERT_EQ(AcqMemCreateFixedStore16(manager.handle, 2, 16, 1, nullptr, nullptr), kAcqMemCreated);

    // Only the first pixel is 9, the rest are zero. The slot is handed straight to the store
    // without going through the ring, so a store still built on the table would put the 9 into the
    // caller's image.
    uint16_t slot[16] = {9};
    AcqMemGetStore16(manager.handle)->ImageAvailable(0, 0, slot);
    EXPECT_EQ(image[0], 0u) << "the caller's image was not written";
    EXPECT_NE(AcqMemStoreLockImage16(AcqMemGetStore16(manager.handle), 0), image.data());
}

TEST(AcqMemHandle, FailuresKeepTheirCodesAndLeaveNoStore) {
    TestAllocator memory(1);
    Manager manager(memory);
    // A working 16-bit set comes first, so the null checks below show that a failed request also
    // takes down the set that was there before it.
    ASSERT_EQ(AcqMemCreateCircularStore16(manager.handle, 16, 1, nullptr), kAcqMemCreated);

    EXPECT_EQ(AcqMemCreateFixedStore32(manager.handle, 4, 0, 1, nullptr, nullptr),
              kAcqMemNoImageMemory);
    EXPECT_EQ(AcqMemGetStore32(manager.handle), nullptr);
    EXPECT_EQ(AcqMemGetStore16(manager.handle), nullptr);
    EXPECT_EQ(AcqMemGetCircularBuffer(manager.handle), nullptr);
    EXPECT_EQ(AcqMemGetCircularBuffer16(manager.handle), nullptr);

    // The sizes are valid this time and the allocator refuses instead, which has to give a
    // different code from the zero image size above. Pixel type 0 is what a new manager reports
    // too.
    memory.refuse = true;
    EXPECT_EQ(AcqMemCreateFixedStore32(manager.handle, 4, 16, 1, nullptr, nullptr),
              kAcqMemNoBufferMemory);
    EXPECT_EQ(AcqMemGetPixelType(manager.handle), 0);
}

TEST(AcqMemHandle, FilterSelectionsPutADecoratorBetweenRingAndStore) {
    TestAllocator memory(1);
    Manager manager(memory);
    ASSERT_EQ(AcqMemCreateFixedStore16(manager.handle, 2, 16, 1, nullptr, nullptr), kAcqMemCreated);
    // The cast gives back the same pointer only if the store handed out is the fixed store itself,
    // with nothing wrapped around it.
    EXPECT_EQ(
        dynamic_cast<TFixedAcquisitionMemoryStore<uint16_t>*>(AcqMemGetStore16(manager.handle)),
        AcqMemGetStore16(manager.handle));

    TAcqMemConfigExchange exchange;
    AcqMemGetConfig(manager.handle, exchange);
    exchange.words[11] = 1;  // count conversion
    AcqMemSetConfig(manager.handle, exchange);
    ASSERT_EQ(AcqMemCreateFixedStore16(manager.handle, 2, 16, 1, nullptr, nullptr), kAcqMemCreated);
    // The getter hands out the decorator in place of the bare store, so callers that use the
    // getter go through the filter.
    EXPECT_NE(dynamic_cast<TFilterDecorator<uint16_t>*>(AcqMemGetStore16(manager.handle)), nullptr);
}

// A spooler of the caller's side, reached through the callback.
template <typename T>
class RecordingSpooler final : public TLegacySpooler<T> {
public:
    // Records the call before deciding the result, so the refused index 9 shows up in the list as
    // well. Only the first pixel is kept, so `data` needs at least one.
    bool WriteImage(uint32_t index, const T* data, uint32_t pixels) override {
        written.push_back({index, data[0], pixels});
        return index != 9;
    }
    // The size is set even when the answer is false, which lets a test check the result and the
    // output value separately.
    bool GetImageFileSize(uint32_t index, uint32_t& size) override {
        size = index * 10;
        return index == 4;
    }
    bool IsImageSpooled(uint32_t index) override { return index < 2; }
    // Mixes both arguments into the first pixel, so one value shows that index and count arrived:
    // index 6 with 1 pixel reads back as 7.
    bool ReadImage(uint32_t index, T* data, uint32_t pixels) override {
        data[0] = static_cast<T>(index + pixels);
        return true;
    }
    // Writes five bytes including the terminator; the caller supplies the room.
    void GetFileStem(char* out) override { std::strcpy(out, "stem"); }
    void Finish() override { ++finishes; }
    uint32_t GetNumberOfImages() override { return 77; }
    void Reset() override { ++resets; }

    struct Write {
        uint32_t index;
        T first;
        uint32_t pixels;
        bool operator==(const Write&) const = default;
    };
    std::vector<Write> written;
    int finishes = 0;
    int resets = 0;
};

TEST(AcqMemHandle, SpoolerAdaptersReachTheSpoolerOfTheirPixelType) {
    TestAllocator memory(1);
    Manager manager(memory);
    RecordingSpooler<uint16_t> spooler16;
    RecordingSpooler<uint32_t> spooler32;

    // Both adapters come from one manager but carry different spoolers, so a mix-up of the two
    // pixel types would show in the wrong recorder.
    TLegacySpooler<uint16_t>* const adapter16 =
        AcqMemCreateSpoolerAdapter16(manager.handle, &spooler16);
    ASSERT_NE(adapter16, nullptr);
    uint16_t pixels16[] = {5, 6};
    EXPECT_TRUE(adapter16->WriteImage(3, pixels16, 2));
    EXPECT_FALSE(adapter16->WriteImage(9, pixels16, 2));
    adapter16->Finish();
    EXPECT_EQ(spooler16.written,
              (std::vector<RecordingSpooler<uint16_t>::Write>{{3, 5, 2}, {9, 5, 2}}));
    EXPECT_EQ(spooler16.finishes, 1);

    TLegacySpooler<uint32_t>* const adapter32 =
        AcqMemCreateSpoolerAdapter32(manager.handle, &spooler32);
    uint32_t size = 0;
    EXPECT_TRUE(adapter32->GetImageFileSize(4, size));
    EXPECT_EQ(size, 40u);
    // Index 5 is answered with false, yet its size of 50 must still come through: the adapter
    // passes on the output value whatever the result.
    EXPECT_FALSE(adapter32->GetImageFileSize(5, size));
    EXPECT_EQ(size, 50u);
    EXPECT_TRUE(adapter32->IsImageSpooled(1));
    EXPECT_FALSE(adapter32->IsImageSpooled(2));
    uint32_t read[1] = {};
    EXPECT_TRUE(adapter32->ReadImage(6, read, 1));
    EXPECT_EQ(read[0], 7u);
    char stem[256] = {};
    adapter32->GetFileStem(stem);
    EXPECT_STREQ(stem, "stem");
    EXPECT_EQ(adapter32->GetNumberOfImages(), 77u);
    adapter32->Reset();
    adapter32->Finish();
    EXPECT_EQ(spooler32.resets, 1);
    EXPECT_EQ(spooler32.finishes, 1);
    EXPECT_EQ(spooler16.finishes, 1) << "the 32-bit adapter never reached the 16-bit spooler";
}

TEST(AcqMemClientDispatch, OpCodesOutsideTheTableAndNullContextsMakeNoCall) {
    RecordingStoreListener listener;
    // Codes below and above the valid ones. The listener and an image number are filled in, so a
    // call made by mistake would leave an entry in `seen`.
    for (const int32_t op : {-1, 14, 1000}) {
        TAcqMemClientArgs args;
        args.mp_listenerContext = &listener;
        args.miFirst = 1;
        EXPECT_EQ(TAcqMemClientDispatch(op, &args), 0);
    }
    // Fresh arguments without any context, this time with valid op codes: each must return without
    // reaching an object.
    TAcqMemClientArgs args;
    args.miFirst = 3;
    TAcqMemClientDispatch(kOpOnImage, &args);
    TAcqMemClientDispatch(kOpFinish, &args);
    TAcqMemClientDispatch(kOpAllocate32, &args);
    EXPECT_TRUE(listener.seen.empty());

    // The adapter starts without a context, so its first image is dropped. The one sent after
    // SetContext is the single entry expected, {2, 1}.
    TAcquisitionMemoryStoreListenerIF adapter(&TAcqMemClientDispatch);
    adapter.OnImage(1, 0);
    adapter.SetContext(&listener);
    adapter.OnImage(2, 1);
    EXPECT_EQ(listener.seen, (std::vector<Seen>{{2, 1}}));
}

TEST(AcqMemClientDispatch, AllocatorAdapterPassesTheDevicesAnswers) {
    TestAllocator memory(3);
    TCircBufAllocatorIF adapter(&TAcqMemClientDispatch, &memory);
    uint32_t size = 0;
    adapter.GetMemorySizeMB(size);
    EXPECT_EQ(size, 3u);
    uint16_t* buffer16 = nullptr;
    adapter.Allocate(buffer16, 100);
    EXPECT_EQ(buffer16, memory.Memory16());
    memory.refuse = true;
    // Starts out non-null, so the null found after the refused allocation must have been written
    // by the adapter.
    uint32_t* buffer32 = memory.Memory32();
    adapter.Allocate(buffer32, 100);
    EXPECT_EQ(buffer32, nullptr);
    // The pointer is null by now, and the release still reaches the allocator, which counts it.
    adapter.Release(buffer32);
    EXPECT_EQ(memory.releases, 1u);
}

}  // namespace
