// The image-structure record: its lines byte for byte, fixed-width per-frame lines, header
// padding, little-endian pixels, refusal of images whose arrays or frames are missing, and the
// frame loans with their two-entry cache.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "ImageRecordHelpers.h"
#include "files/OrvelImageData.h"
#include "files/SifDataXML.h"

namespace {

using ImageRecordTest::FloatBytes;
using ImageRecordTest::TwelvePixelImage;
using ImageRecordTest::Written;

// Even an image with no geometry is writable: the counts are all 0, so there are no sub-image,
// time or pixel parts between the header line and the metadata line.
TEST(OrvelImageDataRecord, DefaultImageWritesZerosAndTheMetadataLine) {
    TOrvelImageData image;
    EXPECT_EQ(Written(image), "65541 0 0 0 0 0 0 0 0\n0\n");
}

TEST(OrvelImageDataRecord, TwoFrameExampleByteForByte) {
    TOrvelImage image = TwelvePixelImage(2);
    image.mFrameTimes = {0, 7};
    std::vector<float> pixels;
    // Frame numbers on loan calls start at 1. The values run from 100.25 to 111.25 and from 200.25
    // to 211.25, all exact in a float, so the byte comparison involves no rounding.
    for (uint32_t frame = 1; frame <= 2; ++frame) {
        float* data = image.GetFrameData(frame);
        for (int i = 0; i < 12; ++i) {
            data[i] = static_cast<float>(frame * 100 + i) + 0.25f;
            pixels.push_back(data[i]);
        }
        image.ReleaseFrameData(frame);
    }
    // The first line ends with 24 and 12, the total for two frames and the pixels of one. The
    // frame times are right-aligned in ten columns, and the pixels follow the metadata line with
    // no separator.
    const std::string expected =
        "65541 1 4 3 1 2 1 24 12\n"
        "65538 1 4 3 1 1 1 0\n"
        "         0\n"
        "         7\n"
        "0\n" +
        FloatBytes(pixels);
    const std::string written = Written(image);
    EXPECT_EQ(written.size(), expected.size());
    EXPECT_EQ(written, expected);
}

TEST(OrvelImageDataRecord, IntegerFramesGoOutAsFloats) {
    TOrvelImage image = TwelvePixelImage(1, 1);
    image.mFrames[0]->GetStore().SetInt32(0, -5);
    // 16777217 is 2^24 + 1, the first whole number a float cannot hold. It rounds to 16777216, so
    // the expected value below differs from the stored one on purpose.
    image.mFrames[0]->GetStore().SetInt32(11, 16777217);
    image.SetSpooled(false);
    std::vector<float> pixels(12, 0.0f);
    pixels[0] = -5.0f;
    pixels[11] = 16777216.0f;
    const std::string written = Written(image);
    // Twelve floats of 4 bytes make up the last 48 bytes of the record.
    EXPECT_EQ(written.substr(written.size() - 48), FloatBytes(pixels));
}

TEST(OrvelImageDataRecord, FullWidthPerFrameLinesAndTimeStamps) {
    TOrvelImage image = TwelvePixelImage(3);
    // A spooled image is written without its pixels, so the text lines end the output and can be
    // compared as its tail.
    image.SetSpooled(true);
    image.SetMetaDataPresent(1);
    // The largest 32-bit value has 10 digits and the largest 64-bit value 20, which are the column
    // widths. The lines therefore have the same length whatever the values are, so they can be
    // rewritten in place.
    image.mFrameTimes = {std::numeric_limits<uint32_t>::max(), 1, 22};
    image.mFrameTimeStamps = {std::numeric_limits<uint64_t>::max(), 5, 0};
    const std::string written = Written(image);
    const std::string tail =
        "4294967295\n"
        "         1\n"
        "        22\n"
        "1\n"
        "18446744073709551615\n"
        "                   5\n"
        "                   0\n";
    ASSERT_GE(written.size(), tail.size());
    EXPECT_EQ(written.substr(written.size() - tail.size()), tail);

    image.SetMetaDataPresent(0);  // the time stamps are then left out
    const std::string withoutStamps = Written(image);
    EXPECT_TRUE(withoutStamps.ends_with("        22\n0\n"));
}

TEST(OrvelImageDataRecord, HeaderPaddingIsLinesOfBlanksEndingInALineFeed) {
    struct Case {
        uint32_t count;
        std::string expected;
    };
    // A padding line holds at most 1024 bytes, its line feed included. So 1025 gives a full line
    // plus a lone line feed, and 2050 gives two full lines plus a blank and a line feed. The count
    // is always met exactly.
    const std::vector<Case> cases = {
        {0, ""},
        {1, "\n"},
        {1023, std::string(1022, ' ') + "\n"},
        {1024, std::string(1023, ' ') + "\n"},
        {1025, std::string(1023, ' ') + "\n\n"},
        {2050, std::string(1023, ' ') + "\n" + std::string(1023, ' ') + "\n" + " \n"},
    };
    for (const Case& c : cases) {
        std::ostringstream out;
        EXPECT_EQ(WriteHeaderPadding(out, c.count), 0);
        EXPECT_EQ(out.str(), c.expected) << c.count;
    }
}

// A fixed header is rewritten over the start of a file whose pixels follow it.
class FixedHeaderLength : public ::testing::Test {
protected:
    // Spooling leaves the pixels out, so the size of this text is the natural header length that
    // the tests below add to or subtract from.
    void SetUp() override {
        mImage.SetSpooled(true);
        mImage.mFrameTimes = {3, 4};
        mNatural = Written(mImage);  // header part ends here
    }

    // Writes the same image again, now with a required end position. Everything else is unchanged,
    // so any difference from mNatural comes from the padding.
    std::string Rewritten(uint32_t headerEnd, bool* ok) {
        mImage.mbFixedHeaderLength = true;
        mImage.miHeaderEndPosition = headerEnd;
        return Written(mImage, ok);
    }

    TOrvelImage mImage = TwelvePixelImage(2);
    std::string mNatural;
};

TEST_F(FixedHeaderLength, EndMetExactlyPadsNothing) {
    bool ok = false;
    EXPECT_EQ(Rewritten(static_cast<uint32_t>(mNatural.size()), &ok), mNatural);
    EXPECT_TRUE(ok);
}

TEST_F(FixedHeaderLength, PaddingGoesBeforeThePerFrameLines) {
    bool ok = false;
    // One byte more than the natural length calls for one byte of padding, which is a lone line
    // feed.
    const std::string written = Rewritten(static_cast<uint32_t>(mNatural.size()) + 1, &ok);
    EXPECT_TRUE(ok);
    // The first frame time is 3, so this ten-column line marks where the per-frame lines begin.
    const std::size_t perFrame = mNatural.find("         3\n");
    ASSERT_NE(perFrame, std::string::npos);
    EXPECT_EQ(written, mNatural.substr(0, perFrame) + "\n" + mNatural.substr(perFrame));
}

// With the end one byte too early no padding can fit. The lines before the per-frame part are
// already out by then, so the output is a partial header and the stream has failed.
TEST_F(FixedHeaderLength, HeaderPastItsEndFailsBeforeThePerFrameLines) {
    bool ok = true;
    const std::string written = Rewritten(static_cast<uint32_t>(mNatural.size()) - 1, &ok);
    EXPECT_FALSE(ok);
    EXPECT_EQ(written, mNatural.substr(0, mNatural.find("         3\n")));
}

TEST_F(FixedHeaderLength, PositionsPastFourGibibytesAreNotCut) {
    // A stream already 4 GiB in: the header end (a 32-bit field) lies behind, so the write
    // must fail instead of padding by a wrapped position.
    class FarStreamBuffer : public std::streambuf {
    protected:
        std::streamsize xsputn(const char*, std::streamsize n) override { return n; }
        int_type overflow(int_type c) override { return c; }
        pos_type seekoff(off_type, std::ios_base::seekdir, std::ios_base::openmode) override {
            // tellp asks the buffer through this call, so the position reads as 2^32 at all times.
            // Cut to 32 bits that would be 0, and the header would appear to need padding up to
            // 4096.
            return pos_type(off_type{1} << 32);
        }
    } buffer;
    std::ostream out(&buffer);
    mImage.mbFixedHeaderLength = true;
    mImage.miHeaderEndPosition = 4096;
    out << mImage;
    EXPECT_FALSE(out);
}

TEST_F(FixedHeaderLength, StreamWithoutPositionPadsNothing) {
    // A pipe-like stream: bytes go through, but it has no position (tellp gives -1).
    class UnpositionedBuffer : public std::streambuf {
    public:
        std::string bytes;

    protected:
        std::streamsize xsputn(const char* s, std::streamsize n) override {
            bytes.append(s, static_cast<std::size_t>(n));
            return n;
        }
        int_type overflow(int_type c) override {
            bytes += traits_type::to_char_type(c);
            return c;
        }
    } buffer;
    std::ostream out(&buffer);
    mImage.mbFixedHeaderLength = true;
    mImage.miHeaderEndPosition = 4096;
    out << mImage;
    // An unknown position is not an error: the end of 4096 is ignored and the natural header goes
    // out unpadded.
    EXPECT_TRUE(out);
    EXPECT_EQ(buffer.bytes, mNatural);
}

TEST(OrvelImageDataRecord, MissingArraysOrFramesFailWithNothingWritten) {
    struct Case {
        const char* what;
        // The lambdas capture nothing, so they convert to plain function pointers. Each is applied
        // to a new, complete image, which keeps the cases independent.
        void (*breakIt)(TOrvelImage&);
    };
    const std::vector<Case> cases = {
        {"sub-image table shorter than its count", [](TOrvelImage& i) { i.miSubImageCount = 2; }},
        {"offsets missing", [](TOrvelImage& i) { i.mSubImageOffsets.clear(); }},
        {"frame times missing", [](TOrvelImage& i) { i.FreeFrameTimes(); }},
        {"time stamps missing with metadata",
         [](TOrvelImage& i) {
             // Metadata is switched on first because time stamps are left out of the record
             // without it, and their absence would then not matter.
             i.SetMetaDataPresent(1);
             i.FreeFrameTimeStamps();
         }},
        {"frames never allocated", [](TOrvelImage& i) { i.ClearFrames(); }},
        {"frame smaller than the pixels per frame",
         [](TOrvelImage& i) { i.AllocateFrames(2, 2, 11, true); }},
        {"frame list shorter than the frame count",
         [](TOrvelImage& i) { i.AllocateFrames(2, 1, 12, true); }},
    };
    for (const Case& c : cases) {
        TOrvelImage image = TwelvePixelImage(2);
        c.breakIt(image);
        bool ok = true;
        // Empty output means that the checks cover all arrays and frames before the first byte
        // goes out, so a refused image leaves no half-written record.
        EXPECT_EQ(Written(image, &ok), "") << c.what;
        EXPECT_FALSE(ok) << c.what;
    }
}

TEST(OrvelImageDataLoans, FramesOutsideTheListLendNothing) {
    TOrvelImage image = TwelvePixelImage(2);
    // With two frames the valid numbers are 1 and 2, so 0 and 3 are the nearest values outside.
    // Releasing them must be harmless as well.
    EXPECT_EQ(image.GetFrameData(0), nullptr);
    EXPECT_EQ(image.GetFrameData(3), nullptr);
    image.ReleaseFrameData(0);
    image.ReleaseFrameData(3);

    const TSubImageArea subImage{1, 4, 3, 1, 1, 1};
    // External data reports three frames but stores one, so the loan must be checked against the
    // frame list and not against the frame count. Frame 2 is within the count and still gives
    // null.
    TOrvelImage external(TImageArea(1, 4, 3, 1), 1, &subImage, 3, true, true, 2);
    EXPECT_EQ(external.GetNumberOfFrames(), 3u);
    EXPECT_EQ(external.mFrames.size(), 1u);
    EXPECT_NE(external.GetFrameData(1), nullptr);
    EXPECT_EQ(external.GetFrameData(2), nullptr);
    external.ReleaseFrameData(2);
    external.ReleaseFrameData(1);
}

// Lends frames of a fixed pixel buffer and records what the image asks of it.
class RecordingFrameSource final : public TFrameSource {
public:
    // The same buffer is lent for all indexes, so the two written frames are expected to be
    // identical. The log shows which index was asked for.
    float* GetFrame(uint32_t index) override {
        calls.push_back("get " + std::to_string(index));
        return pixels.data();
    }
    void ReleaseFrame(uint32_t index) override {
        calls.push_back("release " + std::to_string(index));
    }
    // Only records the call and frees nothing, which lets the test keep the source on the stack
    // and read its log afterwards.
    void Release() override { calls.push_back("release source"); }

    std::vector<float> pixels = std::vector<float>(12, 2.0f);
    std::vector<std::string> calls;
};

TEST(OrvelImageDataLoans, AttachedSourceLendsEveryFrameOfExternalData) {
    RecordingFrameSource source;
    {
        const TSubImageArea subImage{1, 4, 3, 1, 1, 1};
        TOrvelImage image(TImageArea(1, 4, 3, 1), 1, &subImage, 2, true, false, 2);
        // The source is declared outside the block and so outlives the image, which still calls it
        // while being destroyed.
        image.mFrameSource = &source;
        const std::string written = Written(image);
        EXPECT_TRUE(written.ends_with(FloatBytes(source.pixels) + FloatBytes(source.pixels)));
    }
    // The source is asked with indexes from 0, while loans on the image count from 1. Each frame
    // is returned before the next is fetched, and the source itself is released last, once the
    // image is gone.
    EXPECT_EQ(source.calls, (std::vector<std::string>{"get 0", "release 0", "get 1", "release 1",
                                                      "release source"}));
}

TEST(OrvelImageDataLoans, CacheKeepsTheCopiesOfTheTwoLatestFrames) {
    TOrvelImage image = TwelvePixelImage(3, 0);
    for (uint32_t n = 1; n <= 3; ++n) {
        ASSERT_NE(image.GetFrameData(n), nullptr);
        image.ReleaseFrameData(n);
    }
    // Loans 1, 2, 3 through two entries leave frames 2 and 3, so frame 1 has lost its float copy.
    EXPECT_FALSE(image.mFrames[0]->HasFloatCopy());
    EXPECT_TRUE(image.mFrames[1]->HasFloatCopy());
    EXPECT_TRUE(image.mFrames[2]->HasFloatCopy());

    // Frame 2 again: no new copy, and it becomes the newest, so frame 3 goes next.
    const float* copy = image.GetFrameData(2);
    image.ReleaseFrameData(2);
    // The caller has returned its loan, so the remaining lock is the one the cache holds to keep
    // the copy alive.
    EXPECT_EQ(image.mFrames[1]->GetLockCount(), 1);
    image.GetFrameData(1);
    image.ReleaseFrameData(1);
    // Loan order was 2, 3, 2, 1. Frame 3 was then the oldest entry and had to go, although it was
    // first cached after frame 2.
    EXPECT_FALSE(image.mFrames[2]->HasFloatCopy());
    // The same address as before shows that the cached copy is lent again and not converted anew.
    EXPECT_EQ(image.GetFrameData(2), copy);
    image.ReleaseFrameData(2);

    // Frames 1 and 2 are still held by the cache at this point, so clearing must drop those
    // entries along with the frames.
    image.ClearFrames();
    EXPECT_TRUE(image.mFrames.empty());
}

TEST(OrvelImageDataXML, DefaultReadoutValues) {
    TOrvelImageData image;
    TSifDataXML builder;
    EXPECT_TRUE(image.WriteXML(builder));
    std::ostringstream out;
    out << builder;
    // Three of the defaults are -1 (ReadoutPort, ReadoutDirection and FastKineticsTimeScanMode)
    // and TickInterval is 10; the rest are 0. The text has no line breaks or indentation, and the
    // order of the elements counts too.
    EXPECT_EQ(out.str(),
              "<?xml version=\"1.0\" ?><TOrvelImageData><ImageFormat>0</ImageFormat>"
              "<ReadoutPort>-1</ReadoutPort><ExposureWindowHeight>0</ExposureWindowHeight>"
              "<LineScanSpeed>0</LineScanSpeed>"
              "<AlternatingReadoutDirection>0</AlternatingReadoutDirection>"
              "<ScanSpeedControl>0</ScanSpeedControl><ReadoutDirection>-1</ReadoutDirection>"
              "<FastKineticsStorageMode>0</FastKineticsStorageMode>"
              "<FastKineticsTimeScanMode>-1</FastKineticsTimeScanMode>"
              "<TickInterval>10</TickInterval><PIVMode>0</PIVMode>"
              "<ExtendedDynamicRange>0</ExtendedDynamicRange></TOrvelImageData>");
}

}  // namespace

// The names are looked up by position, so inserting or reordering entries would shift the meaning
// of an index; the checks pin several positions and the closing entry.
TEST(OrvelImageDataNames, PortAndDirectionListsEndWithAnEmptyEntry) {
    EXPECT_EQ(kReadoutPortNames[0], "All Ports");
    EXPECT_EQ(kReadoutPortNames[4], "Top Right");
    EXPECT_EQ(kReadoutPortNames.back(), "");
    EXPECT_EQ(kReadoutDirectionNames[3], "Out (Simultaneous)");
    EXPECT_EQ(kReadoutDirectionNames[5], "Down (Sequential)");
    EXPECT_EQ(kReadoutDirectionNames.back(), "");
}
