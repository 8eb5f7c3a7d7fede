// Typed pixel stores and frames: the conversion rules of each store, the extreme search (with
// unusable binning or regions reading nothing), and the frame's floating-point loans.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <vector>

#include "files/DataStore.h"
#include "files/Frame.h"

namespace {

// Serves as pixel input for the conversion and search cases; no expected value is NaN, because NaN
// compares unequal even to itself.
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// Takes the enumerator but passes its integer code on, so the tests go through the same factory
// call that also receives invalid codes. The caller owns the result. Create returns null for an
// unknown code, so the unchecked dereferences below rely on passing enumerators that have a store.
std::unique_ptr<DataStore> Store(TPixelType type, uint32_t count) {
    return DataStore::Create(static_cast<int32_t>(type), count);
}

TEST(DataStore, CreateMakesTheStoreOfTheCode) {
    // The temporary owner lives until the end of the full expression, so the raw pointer from
    // get() is still valid while it is cast and compared.
    EXPECT_NE(dynamic_cast<DataStoreUnsignedShort*>(Store(TPixelType::UnsignedShort, 4).get()),
              nullptr);
    EXPECT_NE(dynamic_cast<DataStoreInt32*>(Store(TPixelType::Int32, 4).get()), nullptr);
    EXPECT_NE(dynamic_cast<DataStoreFloat*>(Store(TPixelType::Float, 4).get()), nullptr);
    // The codes just outside the range 0 to 2 give a null pointer, not an exception, so a caller
    // of Create has to check for null.
    EXPECT_EQ(DataStore::Create(-1, 4), nullptr);
    EXPECT_EQ(DataStore::Create(3, 4), nullptr);
    EXPECT_EQ(Store(TPixelType::Int32, 4)->GetPixelType(), 1);
}

// Each row writes pixel 0 through one accessor and reads it back through another. Results are
// widened to double, which holds each 16-bit, 32-bit and float value exactly, so the comparison
// needs no tolerance.
TEST(DataStore, ConversionRulesOfEachStore) {
    struct Case {
        const char* what;
        TPixelType type;
        // Plain function pointers suffice because the lambdas in the table capture nothing; kNaN
        // has namespace scope and needs no capture.
        void (*set)(DataStore&);
        double (*get)(const DataStore&);
        double expected;
    };
    // Fractions are cut towards zero, and 16-bit results keep the low 16 bits: -1.5 becomes -1 and
    // then 65535, 70000.9 becomes 70000 and then 70000 - 65536 = 4464. NaN, infinity and 3e9 do
    // not fit 32 bits and give -2147483648, whose low 16 bits are the 0 expected for NaN in a
    // 16-bit store. 16777217 is 2^24 + 1, which float cannot hold, so it reads back as 16777216.
    const std::vector<Case> cases = {
        {"16-bit SetFloat -1.5", TPixelType::UnsignedShort,
         [](DataStore& s) { s.SetFloat(0, -1.5f); },
         [](const DataStore& s) -> double { return s.GetUnsignedShort(0); }, 65535},
        {"16-bit SetFloat 65536", TPixelType::UnsignedShort,
         [](DataStore& s) { s.SetFloat(0, 65536.0f); },
         [](const DataStore& s) -> double { return s.GetUnsignedShort(0); }, 0},
        {"16-bit SetFloat 70000.9", TPixelType::UnsignedShort,
         [](DataStore& s) { s.SetFloat(0, 70000.9f); },
         [](const DataStore& s) -> double { return s.GetUnsignedShort(0); }, 4464},
        {"16-bit SetInt32 70000", TPixelType::UnsignedShort,
         [](DataStore& s) { s.SetInt32(0, 70000); },
         [](const DataStore& s) -> double { return s.GetUnsignedShort(0); }, 4464},
        {"16-bit SetInt32 -1, GetInt32", TPixelType::UnsignedShort,
         [](DataStore& s) { s.SetInt32(0, -1); },
         [](const DataStore& s) -> double { return s.GetInt32(0); }, 65535},
        {"16-bit SetFloat NaN", TPixelType::UnsignedShort,
         [](DataStore& s) { s.SetFloat(0, kNaN); },
         [](const DataStore& s) -> double { return s.GetUnsignedShort(0); }, 0},
        {"32-bit SetFloat 2.9", TPixelType::Int32, [](DataStore& s) { s.SetFloat(0, 2.9f); },
         [](const DataStore& s) -> double { return s.GetInt32(0); }, 2},
        {"32-bit SetFloat -2.9", TPixelType::Int32, [](DataStore& s) { s.SetFloat(0, -2.9f); },
         [](const DataStore& s) -> double { return s.GetInt32(0); }, -2},
        {"32-bit SetFloat 3e9", TPixelType::Int32, [](DataStore& s) { s.SetFloat(0, 3e9f); },
         [](const DataStore& s) -> double { return s.GetInt32(0); }, -2147483648.0},
        {"32-bit GetUnsignedShort of -1", TPixelType::Int32,
         [](DataStore& s) { s.SetInt32(0, -1); },
         [](const DataStore& s) -> double { return s.GetUnsignedShort(0); }, 65535},
        {"32-bit GetFloat of 16777217", TPixelType::Int32,
         [](DataStore& s) { s.SetInt32(0, 16777217); },
         [](const DataStore& s) -> double { return s.GetFloat(0); }, 16777216.0},
        {"32-bit SetUnsignedShort 65535", TPixelType::Int32,
         [](DataStore& s) { s.SetUnsignedShort(0, 65535); },
         [](const DataStore& s) -> double { return s.GetInt32(0); }, 65535},
        {"float GetInt32 of 3.99", TPixelType::Float, [](DataStore& s) { s.SetFloat(0, 3.99f); },
         [](const DataStore& s) -> double { return s.GetInt32(0); }, 3},
        {"float GetInt32 of -3.99", TPixelType::Float, [](DataStore& s) { s.SetFloat(0, -3.99f); },
         [](const DataStore& s) -> double { return s.GetInt32(0); }, -3},
        {"float GetUnsignedShort of 65536", TPixelType::Float,
         [](DataStore& s) { s.SetFloat(0, 65536.0f); },
         [](const DataStore& s) -> double { return s.GetUnsignedShort(0); }, 0},
        {"float SetInt32 16777217", TPixelType::Float,
         [](DataStore& s) { s.SetInt32(0, 16777217); },
         [](const DataStore& s) -> double { return s.GetFloat(0); }, 16777216.0},
        {"float GetInt32 of NaN", TPixelType::Float, [](DataStore& s) { s.SetFloat(0, kNaN); },
         [](const DataStore& s) -> double { return s.GetInt32(0); }, -2147483648.0},
        {"float GetInt32 of infinity", TPixelType::Float,
         [](DataStore& s) { s.SetFloat(0, INFINITY); },
         [](const DataStore& s) -> double { return s.GetInt32(0); }, -2147483648.0},
    };
    for (const Case& c : cases) {
        // A new store for each row keeps a value left by one case from passing as the result of
        // the next.
        auto store = Store(c.type, 1);
        c.set(*store);
        EXPECT_EQ(c.get(*store), c.expected) << c.what;
    }
}

TEST(DataStore, BlockCopiesAndConversionsOfWholeBuffers) {
    auto shorts = Store(TPixelType::UnsignedShort, 3);
    const std::vector<int32_t> ints{-1, 70000, 5};
    // The block copy has to narrow like SetInt32 does: -1 is stored as 65535 and 70000 as 4464,
    // which the float read-out below shows.
    shorts->CopyFromInt32(ints);
    const std::vector<float> floats{-1.5f, 65536.0f, 2.5f};
    auto asFloat = Store(TPixelType::Float, 3);
    asFloat->CopyFromFloat(floats);
    auto clone = asFloat->Clone();
    // CopyToFloat fills a buffer the caller has already sized and does not grow it, hence the
    // three elements here.
    std::vector<float> out(3);
    shorts->CopyToFloat(out);
    EXPECT_EQ(out, (std::vector<float>{65535.0f, 4464.0f, 5.0f}));
    // Reading the clone and not asFloat lets one comparison cover the copy in, the clone and the
    // copy out. The values must come back unchanged, as no conversion takes place.
    clone->CopyToFloat(out);
    EXPECT_EQ(out, floats);
    shorts->CopyFromFloat(floats);
    EXPECT_EQ(shorts->GetUnsignedShort(0), 65535);
    EXPECT_EQ(shorts->GetUnsignedShort(1), 0);

    for (const TPixelType type :
         {TPixelType::UnsignedShort, TPixelType::Int32, TPixelType::Float}) {
        auto store = Store(type, 3);
        // Puts nonzero values in first, so the zeros checked below can only come from Clear.
        store->CopyFromInt32(ints);
        store->Clear();
        for (int32_t i = 0; i < 3; ++i) {
            EXPECT_EQ(store->GetFloat(i), 0.0f);
        }
        // A count of zero still yields a real store, not null. Block operations accept empty
        // buffers there, and the clone is empty too.
        auto empty = Store(type, 0);
        empty->Clear();
        empty->CopyFromFloat({});
        empty->CopyToFloat({});
        EXPECT_EQ(empty->Clone()->GetPixelCount(), 0u);
    }
}

TEST(DataStore, ShortBuffersAndIndicesOutsideTheStoreAreRefused) {
    auto store = Store(TPixelType::Int32, 4);
    // Gives the pixels a known 0, so a partial copy of the sevens below would be visible.
    store->Clear();
    const std::vector<float> shortSource(3, 7.0f);
    // The length is checked before the first pixel is written: three values for four pixels leave
    // the store as it was, not three quarters filled.
    EXPECT_THROW(store->CopyFromFloat(shortSource), std::invalid_argument);
    EXPECT_EQ(store->GetInt32(0), 0);  // nothing copied
    std::vector<float> shortDestination(3);
    EXPECT_THROW(store->CopyToFloat(shortDestination), std::invalid_argument);
    // Index 4 is one past the last of four pixels, and -1 tests the signed lower end; getters and
    // setters both check their index.
    EXPECT_THROW(store->GetFloat(4), std::out_of_range);
    EXPECT_THROW(store->SetInt32(-1, 1), std::out_of_range);
}

// A 4 x 4 sub-image with 2 x 2 binning (2 x 2 stored pixels) at offset 1 of a 6-pixel store.
class ExtremeSearch : public ::testing::Test {
protected:
    // The order is left, top, right, bottom, then vertical and horizontal binning. The region
    // below uses left, bottom, right, top, so the two initialisers must not be copied into each
    // other.
    static constexpr TSubImageArea kArea{1, 4, 4, 1, 2, 2};
    // With four stored pixels the sub-image fills indices 1 to 4. Indices 0 and 5 act as guards
    // that a search must not read.
    static constexpr int32_t kOffset = 1;
    static constexpr TPixelRegion kRegion{1, 1, 4, 4};
    // No valid coordinate is negative, so finding -7 after a search proves that it did not write a
    // position.
    static constexpr TPixelPosition kUntouched{-7, -7};

    // Values pass through the store's own 32-bit conversion, so a list used with the 16-bit type
    // must stay within 0 to 65535 to arrive unchanged.
    std::unique_ptr<DataStore> Filled(TPixelType type, std::vector<int32_t> pixels) {
        auto store = Store(type, static_cast<uint32_t>(pixels.size()));
        store->CopyFromInt32(pixels);
        return store;
    }
};

TEST_F(ExtremeSearch, VisitsOneBinnedPixelPerBlockAndReportsRegionCoordinates) {
    struct Case {
        std::vector<int32_t> pixels;  // store index 0 and 5 lie outside the sub-image
        bool minimum;
        double expected;
        TPixelPosition position;
    };
    // The guard pixels in the first three rows would win if they were read: 0 in a minimum search,
    // 99 in a maximum search. In the first row the 6 sits at index 4 = 1 + 1 * 2 + 1, that is
    // binned column 1 and row 1, reported as 1 + 1 * 2 = 3 in both directions.
    const std::vector<Case> cases = {
        {{0, 9, 8, 7, 6, 0}, true, 6, {3, 3}},     // index offset + w + 1
        {{99, 5, 8, 7, 6, 99}, false, 8, {3, 1}},  // index offset + 1
        {{0, 4, 4, 4, 4, 0}, true, 4, {1, 1}},     // equal pixels: the first wins
        {{0, 5, 8, 9, 6, 0}, false, 9, {1, 3}},    // index offset + w
    };
    for (const TPixelType type :
         {TPixelType::UnsignedShort, TPixelType::Int32, TPixelType::Float}) {
        for (const Case& c : cases) {
            auto store = Filled(type, c.pixels);
            TPixelPosition position = kUntouched;
            const double value = c.minimum ? store->FindMinimum(kRegion, kOffset, kArea, position)
                                           : store->FindMaximum(kRegion, kOffset, kArea, position);
            EXPECT_EQ(value, c.expected);
            EXPECT_EQ(position.column, c.position.column);
            EXPECT_EQ(position.row, c.position.row);
        }
    }
}

// The index counts from the start of the sub-image, without the store offset. For column 3, row 4
// the binned column is (3 - 1) / 2 = 1 and the binned row (4 - 1) / 2 = 1, so with two pixels per
// row the index is 1 * 2 + 1 = 3.
TEST_F(ExtremeSearch, PixelIndexFollowsTheBinnedRows) {
    EXPECT_EQ(DataStore::GetPixelIndex(1, 1, kArea), 0);
    EXPECT_EQ(DataStore::GetPixelIndex(4, 1, kArea), 1);
    EXPECT_EQ(DataStore::GetPixelIndex(3, 4, kArea), 3);
    // Zero vertical binning has to be caught before the division; -1 marks the index as unusable.
    EXPECT_EQ(DataStore::GetPixelIndex(3, 4, TSubImageArea{1, 4, 4, 1, 0, 2}), -1);
}

TEST_F(ExtremeSearch, StartValueWinsOverEqualPixelsAndLeavesThePosition) {
    // The same variable goes through both integer searches, so the single check after them covers
    // both. A pixel replaces the start value only when it is strictly better, and neither 0 in the
    // 16-bit maximum nor kMax in the 32-bit minimum is.
    TPixelPosition position = kUntouched;
    EXPECT_EQ(Filled(TPixelType::UnsignedShort, {0, 0, 0, 0, 0, 0})
                  ->FindMaximum(kRegion, kOffset, kArea, position),
              0.0);
    constexpr int32_t kMax = std::numeric_limits<int32_t>::max();
    EXPECT_EQ(Filled(TPixelType::Int32, {kMax, kMax, kMax, kMax, kMax, kMax})
                  ->FindMinimum(kRegion, kOffset, kArea, position),
              kMax);
    EXPECT_EQ(position.column, kUntouched.column);

    auto floats = Store(TPixelType::Float, 6);
    // The sub-image holds -5, -2, NaN and -3. The result -2 shows that the float search starts
    // below negative values and that NaN, which fails each comparison, neither wins nor stops the
    // search. The guard zeros would beat -2 if they were read.
    floats->CopyFromFloat(std::vector<float>{0, -5, -2, kNaN, -3, 0});
    EXPECT_EQ(floats->FindMaximum(kRegion, kOffset, kArea, position), -2.0);
    EXPECT_EQ(position.column, 3);
    EXPECT_EQ(position.row, 1);
}

TEST_F(ExtremeSearch, UnusableBinningOrRegionsReadNothing) {
    struct Case {
        const char* what;
        TPixelRegion region;
        int32_t offset;
        TSubImageArea area;
    };
    // Offset 3 needs indices 3 to 6, but the store ends at 5. An offset at the 32-bit maximum
    // overflows on the first addition in 32-bit arithmetic, and 2000000000 columns by 4 rows is
    // 8000000000 pixels, also beyond 32 bits. In that last row the first few pixels would lie
    // inside the store, yet the whole search is refused.
    const std::vector<Case> cases = {
        {"horizontal binning 0", kRegion, kOffset, {1, 4, 4, 1, 2, 0}},
        {"vertical binning 0", kRegion, kOffset, {1, 4, 4, 1, 0, 2}},
        {"negative binning", kRegion, kOffset, {1, 4, 4, 1, -2, -2}},
        {"region left of the area", {0, 1, 4, 4}, kOffset, kArea},
        {"region above the area", {1, 1, 4, 9}, kOffset, kArea},
        {"area reaching past the store", kRegion, 3, kArea},
        {"negative offset", kRegion, -1, kArea},
        {"offset near the 32-bit end", kRegion, std::numeric_limits<int32_t>::max(), kArea},
        {"area far wider than the store", {1, 1, 4, 4}, 0, {1, 4, 2000000000, 1, 1, 1}},
    };
    // Any pixel read would beat the start value, so a single stray access changes the result.
    auto store = Filled(TPixelType::Int32, {-9, -9, -9, -9, -9, -9});
    for (const Case& c : cases) {
        TPixelPosition position = kUntouched;
        // A refused search returns its start value, the same answer as for a store full of that
        // value, so the result alone does not tell a caller that nothing was read.
        EXPECT_EQ(store->FindMinimum(c.region, c.offset, c.area, position),
                  std::numeric_limits<int32_t>::max())
            << c.what;
        EXPECT_EQ(position.column, kUntouched.column) << c.what;
    }
}

TEST(Frame, FloatingPointFrameLendsItsOwnBuffer) {
    Frame frame(2, 4, true);
    // For a float store the loan is the store's own memory, so writes through it reach the frame
    // at once and no copy has to be written back.
    float* pixels = frame.GetFloatData();
    EXPECT_EQ(pixels, frame.GetStore().GetFloatBuffer());
    pixels[1] = 3.5f;
    EXPECT_EQ(frame.GetStore().GetFloat(1), 3.5f);
    frame.ReleaseFloatData();
    EXPECT_EQ(frame.GetLockCount(), 0);
    EXPECT_FALSE(frame.HasFloatCopy());
}

TEST(Frame, IntegerFrameKeepsOneSnapshotWhileLoansLast) {
    Frame frame(0, 4, true);
    // The first loan converts the integer pixels into a separate float copy, and further loans
    // return that same pointer and raise the count. The later check for 0.0 also relies on the new
    // frame's pixels being zero.
    float* first = frame.GetFloatData();
    EXPECT_EQ(frame.GetFloatData(), first);
    frame.GetStore().SetUnsignedShort(2, 9);
    EXPECT_EQ(first[2], 0.0f);  // the snapshot is not refreshed
    frame.ReleaseFloatData();
    // One of two loans is still out, so the copy has to survive this release.
    EXPECT_TRUE(frame.HasFloatCopy());
    // The last release drops the copy, so the pointer in first is not read after this.
    frame.ReleaseFloatData();
    EXPECT_FALSE(frame.HasFloatCopy());
    // One release too many leaves the count at 0; a negative count would upset the pairing of
    // later loans.
    frame.ReleaseFloatData();
    EXPECT_EQ(frame.GetLockCount(), 0);
    // With the old copy gone, this loan converts again and sees the 9 written earlier.
    EXPECT_EQ(frame.GetFloatData()[2], 9.0f);
    frame.ReleaseFloatData();
}

TEST(Frame, RefusesPixelTypesWithoutAStore) {
    // The constructor throws where DataStore::Create returns null, so a Frame cannot exist without
    // a store. Codes above and below the range are tried, with both values of the flag.
    EXPECT_THROW(Frame(5, 4, true), std::invalid_argument);
    EXPECT_THROW(Frame(-1, 4, false), std::invalid_argument);
}

}  // namespace
