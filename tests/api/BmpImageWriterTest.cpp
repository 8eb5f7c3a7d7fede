// Bitmap saving in its parts: the display mapping, palette files, series file names
// and the exact bytes of a written picture.
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include "api/BmpImageWriter.h"
#include "api/BmpPalette.h"
#include "support/FileContents.h"
#include "support/TempDirectory.h"

namespace {

// Checks the pieces first and then the writer that combines them: a value becomes a palette index,
// a palette entry becomes four stored bytes, and the writer joins header, palette and index rows
// in one file. The palette tests feed text files from a temporary folder, while the writer tests
// read the finished picture back and compare its bytes. Header numbers are little-endian, so they
// are assembled byte by byte and the checks do not depend on the host's byte order.
uint32_t U32(const std::string& bytes, std::size_t at) {
    uint32_t value = 0;
    for (std::size_t i = 0; i < 4; ++i) {
        value |= uint32_t{static_cast<uint8_t>(bytes[at + i])} << (8 * i);
    }
    return value;
}

TEST(BmpDisplayRange, MapsTheRangeOntoTheBandAndTheRestOntoTwoIndices) {
    struct Case {
        int32_t ymin;
        int32_t ymax;
        float value;
        int expected;
    };
    // Inside the range the results fit 28 + floor((value - ymin) * 200 / (ymax - ymin + 1)): for
    // 0..399, 398 gives 28 + 199 = 227. The lower end is tested first, so with the reversed range
    // 5..-5 the value 0 gives 10 although it also lies above ymax. In the widest range the top
    // value scales to just under 200; rounding that to single precision would give 228, one past
    // the band.
    const Case cases[] = {
        {0, 199, 0.0f, 28},
        {0, 199, 150.0f, 178},
        {0, 199, 199.0f, 227},
        {0, 199, -1.0f, 10},
        {0, 199, 200.0f, 245},
        {100, 100, 100.0f, 28},
        {100, 100, 99.0f, 10},
        {100, 100, 101.0f, 245},
        {0, 399, 1.0f, 28},
        {0, 399, 398.0f, 227},
        {0, 399, 399.0f, 227},
        {5, 4, 5.0f, 245},
        {5, 4, 4.0f, 10},
        {5, -5, 0.0f, 10},
        // 2^24 + 1 is 2^24 in single precision, below the exact lower end.
        {16777217, 16777300, 16777217.0f, 10},
        // The widest range: no overflow of ymax - ymin + 1, the band's ends hold.
        {INT32_MIN, INT32_MAX, -2147483648.0f, 28},
        {INT32_MIN, INT32_MAX, 2147483520.0f, 227},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(TBmpDisplayRange(c.ymin, c.ymax).IndexOf(c.value), c.expected)
            << c.ymin << ".." << c.ymax << " value " << c.value;
    }
}

class BmpPaletteTest : public ::testing::Test {
protected:
    std::string PaletteFile(const std::string& text) {
        const auto path = mFolder.Path() / "palette.txt";
        // The unnamed stream closes at the end of this statement, so the text is on disk before a
        // palette is read from it.
        std::ofstream(path) << text;
        return path.string();
    }
    // An entry is four bytes in the order blue, green, red, zero, the reverse of the red, green,
    // blue order in the text file.
    static std::vector<int> Entry(const TBmpPalette& palette, std::size_t index) {
        const auto bytes = palette.Bytes().subspan(index * 4, 4);
        return {bytes[0], bytes[1], bytes[2], bytes[3]};
    }

    OrvelTest::TempDirectory mFolder{"bmppalette"};
};

TEST_F(BmpPaletteTest, MissingOrEmptyNamesGiveTheGreyRamp) {
    for (const std::string& name : {std::string(), (mFolder.Path() / "none.txt").string()}) {
        const TBmpPalette palette = TBmpPalette::FromFile(name);
        for (std::size_t i = 0; i < TBmpPalette::kEntries; ++i) {
            const int grey = static_cast<int>(i);
            ASSERT_EQ(Entry(palette, i), (std::vector<int>{grey, grey, grey, 0})) << i;
        }
    }
}

// Line breaks do not separate entries: the six numbers form the triples 255 0 0 and 0 255 0. The
// third entry finds no number and keeps the previous colours, and from the fourth on the ramp
// takes over.
TEST_F(BmpPaletteTest, ShortFilesRepeatTheLastEntryOnceThenTurnGrey) {
    const TBmpPalette palette = TBmpPalette::FromFile(PaletteFile("255 0 0\n0 255\n0"));
    EXPECT_EQ(Entry(palette, 0), (std::vector<int>{0, 0, 255, 0})) << "red, stored blue first";
    EXPECT_EQ(Entry(palette, 1), (std::vector<int>{0, 255, 0, 0}));
    EXPECT_EQ(Entry(palette, 2), (std::vector<int>{0, 255, 0, 0}));
    EXPECT_EQ(Entry(palette, 3), (std::vector<int>{3, 3, 3, 0}));
    EXPECT_EQ(Entry(palette, 255), (std::vector<int>{255, 255, 255, 0}));
}

TEST_F(BmpPaletteTest, NumbersKeepTheirLowEightBits) {
    // 256 becomes 0, 300 becomes 44 and -1 becomes 255, and the stored order then puts the 255
    // first.
    const TBmpPalette palette = TBmpPalette::FromFile(PaletteFile("256 300 -1 7 8 9"));
    EXPECT_EQ(Entry(palette, 0), (std::vector<int>{255, 44, 0, 0}));
    EXPECT_EQ(Entry(palette, 1), (std::vector<int>{9, 8, 7, 0}));
}

// The second entry gets its red, 4, before the word stops it, so green 2 and blue 3 remain from
// the first entry. The numbers after the word are not picked up again.
TEST_F(BmpPaletteTest, AWordStopsTheReadingKeepingWhatWasRead) {
    const TBmpPalette palette = TBmpPalette::FromFile(PaletteFile("1 2 3 4 x 6 7 8 9"));
    EXPECT_EQ(Entry(palette, 0), (std::vector<int>{3, 2, 1, 0}));
    EXPECT_EQ(Entry(palette, 1), (std::vector<int>{3, 2, 4, 0})) << "green and blue kept";
    EXPECT_EQ(Entry(palette, 2), (std::vector<int>{2, 2, 2, 0}));
}

TEST(BmpSeriesFileName, NumbersEachImageOfASeriesBeforeTheExtension) {
    struct Case {
        const char* path;
        uint32_t image;
        uint32_t images;
        const char* expected;
    };
    // The image index counts from 0 and is padded to at least three digits, so 1000 simply grows
    // wider. A single image keeps its name. Only a dot after the last slash starts an extension,
    // which is why run.1 stays intact, and of several dots the last one counts.
    const Case cases[] = {
        {"a.bmp", 0, 1, "a.bmp"},
        {"a.bmp", 0, 3, "a000.bmp"},
        {"a.bmp", 2, 3, "a002.bmp"},
        {"a", 1, 3, "a001"},
        {"a.bmp", 1000, 1001, "a1000.bmp"},
        {"/data/run.1/img", 7, 9, "/data/run.1/img007"},
        {"/data/img.x.bmp", 12, 20, "/data/img.x012.bmp"},
        {"dir/.bmp", 0, 2, "dir/000.bmp"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(BmpSeriesFileName(c.path, c.image, c.images), c.expected) << c.path;
    }
    const std::string longPath = "/" + std::string(400, 'd') + "/image.bmp";
    EXPECT_EQ(BmpSeriesFileName(longPath, 4, 5), "/" + std::string(400, 'd') + "/image004.bmp")
        << "long paths are kept whole";
}

TEST(BmpImageWriter, WritesHeadersPaletteAndPaddedRowsByteForByte) {
    OrvelTest::TempDirectory folder("bmpwriter");
    const TBmpPalette palette;
    const TBmpImageWriter writer(10, 2, palette, TBmpDisplayRange(0, 199));
    std::vector<int32_t> values(20);
    for (int32_t i = 0; i < 20; ++i) {
        values[i] = i * 20 - 10;  // -10 (below), 10, 30, ... 370 (above)
    }
    const auto path = folder.Path() / "p.bmp";
    ASSERT_EQ(writer.Write(path.string(), values), TBmpWriteResult::written);
    const std::string bytes = OrvelTest::ReadWholeFile(path);
    // The pixels start at 14 + 40 + 256 * 4 = 1078, and each row of 10 indices is padded to 12
    // bytes, the next multiple of four.
    ASSERT_EQ(bytes.size(), 1078u + 12u * 2u);

    // The expected header is built field by field, 14 bytes of file header and then 40 of picture
    // header, so a field of the wrong width shifts everything after it.
    std::string header;
    const auto add = [&header](uint64_t value, int size) {
        for (int i = 0; i < size; ++i) {
            header.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
        }
    };
    header += "BM";
    add(1078 + 24, 4);
    add(0, 2);
    add(0, 2);
    add(1078, 4);
    add(40, 4);
    add(10, 4);
    add(2, 4);
    add(1, 2);
    add(8, 2);
    add(0, 4);
    add(24, 4);
    add(0, 4);
    add(0, 4);
    add(256, 4);
    add(256, 4);
    EXPECT_EQ(bytes.substr(0, 54), header);
    for (std::size_t i = 0; i < 256; ++i) {
        const std::string entry{static_cast<char>(i), static_cast<char>(i), static_cast<char>(i),
                                '\0'};
        ASSERT_EQ(bytes.substr(54 + 4 * i, 4), entry) << i;
    }
    // Padding is included in the comparison and holds index 10, not 0. The first ten values come
    // first in the file, which a bitmap of positive height shows as its bottom row.
    std::vector<int> rows;
    for (std::size_t i = 1078; i < bytes.size(); ++i) {
        rows.push_back(static_cast<uint8_t>(bytes[i]));
    }
    EXPECT_EQ(rows, (std::vector<int>{10,  38,  58,  78,  98,  118, 138, 158, 178, 198, 10, 10,
                                      218, 245, 245, 245, 245, 245, 245, 245, 245, 245, 10, 10}));
    EXPECT_EQ(U32(bytes, 2), bytes.size());
}

TEST(BmpImageWriter, AFourByteWideRowHasNoPaddingAndAnExistingFileIsReplaced) {
    OrvelTest::TempDirectory folder("bmpwriter");
    const auto path = folder.Path() / "p.bmp";
    // The old file is longer than the new picture's 1590 bytes, so a writer that did not truncate
    // it would fail the size check.
    std::ofstream(path) << std::string(5000, 'x');
    const TBmpPalette palette;
    const TBmpImageWriter writer(512, 1, palette, TBmpDisplayRange(0, 0));
    ASSERT_EQ(writer.Write(path.string(), std::vector<int32_t>(512, 0)), TBmpWriteResult::written);
    const std::string bytes = OrvelTest::ReadWholeFile(path);
    EXPECT_EQ(bytes.size(), 1078u + 512u);
    EXPECT_EQ(U32(bytes, 34), 512u);
}

TEST(BmpImageWriter, RefusesPicturesItsHeaderCannotDescribe) {
    const TBmpPalette palette;
    // 70000 * 70000 is 4.9 billion bytes, more than the header's 32-bit size fields can hold.
    EXPECT_FALSE(TBmpImageWriter(70000, 70000, palette, TBmpDisplayRange(0, 1)).Valid());
    EXPECT_TRUE(TBmpImageWriter(70000, 2, palette, TBmpDisplayRange(0, 1)).Valid())
        << "sizes past 16 bits are written as they are";
    EXPECT_EQ(TBmpImageWriter(4, 4, palette, TBmpDisplayRange(0, 1))
                  .Write("/nonexistent-folder/p.bmp", std::vector<int32_t>(16)),
              TBmpWriteResult::notCreated);
}

}  // namespace
