// The SIF spooler and its files: a series split by the size limit read back file by file
// (header counts, own title, range text, frames as floats at the header's end, tail, XML block
// and trailer), gaps, a file ended before any image, images beyond the series, limits that
// would wrap, and a full disk.
#include "files/SifSpooler.h"

#include <gtest/gtest.h>
#include <tinyxml.h>

#include <cstring>
#include <vector>

#include "files/ImageRecordHelpers.h"
#include "files/SpoolFileReaders.h"
#include "support/ForkedChild.h"
#include "support/SifReader.h"
#include "support/SmallDisk.h"
#include "support/TempDirectory.h"

namespace {

using SpoolTest::FullImageSetup;

// One file cut into consecutive pieces: header, frames, 8 bytes of tail, the XML block, 8 bytes of
// XML length and 4 bytes of trailer.
struct SifFile {
    SifReader::Image image;
    std::vector<float> frames;  // N x P floats from the header's end
    std::string tail;
    std::string xml;
    // The length as stored in the file, kept apart from the size of xml so that tests can compare
    // the two.
    int64_t xmlLength = 0;
    std::string trailer;
    std::string userText;  // up to its first NUL
};

// Finds the front pieces from the header's end and the back pieces from the end of the file; the
// XML is what lies between. A file too short for its stated frames fails in the checks or throws
// from substr.
SifFile ReadSif(const std::filesystem::path& path) {
    const std::string bytes = OrvelTest::ReadWholeFile(path);
    EXPECT_EQ(bytes.substr(0, 44), std::string("Orvel Technology Multi-Channel File\n65538 1\n"));
    SifFile file;
    // With false as the last argument the reader leaves its own frame list empty, as the split
    // test checks, so the floats are copied from headerEnd below.
    file.image = SifReader::ReadImage(bytes, 44, false);
    const SifReader::Structure& s = file.image.structure;
    // Widening the frame count first makes the product 64-bit on this platform. Four frames of
    // 262144 pixels give 4194304 bytes.
    const std::size_t frameBytes = std::size_t{s.frameCount} * s.pixelsPerFrame * 4;
    const std::size_t h = file.image.headerEnd;
    file.frames.resize(frameBytes / 4);
    if (frameBytes > 0) {  // a file ended before any image has no frame to copy
        std::memcpy(file.frames.data(), bytes.data() + h, frameBytes);
    }
    file.tail = bytes.substr(h + frameBytes, 8);
    file.trailer = bytes.substr(bytes.size() - 4);
    // The length is a little-endian 64-bit number, low word first. The high word is widened before
    // the shift, because shifting a 32-bit value by 32 bits is undefined.
    file.xmlLength = static_cast<int64_t>(SpoolTest::U32(bytes, bytes.size() - 12)) |
                     static_cast<int64_t>(SpoolTest::U32(bytes, bytes.size() - 8)) << 32;
    // The extent comes from the neighbouring pieces and not from the stored length, so comparing
    // xmlLength with xml.size() is a real check.
    file.xml = bytes.substr(h + frameBytes + 8, bytes.size() - 12 - (h + frameBytes + 8));
    const std::string& text = file.image.header.userText;
    // If the text has no NUL, find returns npos and substr keeps all of it.
    file.userText = text.substr(0, text.find('\0'));
    return file;
}

// The XML block: TinyXML reads it with its five top-level elements, and xmllint accepts it
// wrapped in one root.
void ExpectWellFormedXml(const std::string& xml) {
    TiXmlDocument document;
    document.Parse(xml.c_str());
    // A failed ASSERT leaves just this helper; the calling test goes on with its next statement.
    ASSERT_FALSE(document.Error()) << document.ErrorDesc();
    std::vector<std::string> names;
    for (const TiXmlElement* e = document.FirstChildElement(); e != nullptr;
         e = e->NextSiblingElement()) {
        names.emplace_back(e->Value());
    }
    // Comparing the whole list checks the order as well, and catches a missing, extra or repeated
    // top-level element.
    EXPECT_EQ(names, (std::vector<std::string>{"Signals", "References", "Backgrounds", "Lives",
                                               "Sources"}));
    const TiXmlElement* signal = document.FirstChildElement("Signals")->FirstChildElement("Signal");
    ASSERT_NE(signal, nullptr);
    EXPECT_NE(signal->FirstChildElement("TInstaImageData"), nullptr);
    const std::size_t prologueEnd = xml.find("?>");
    ASSERT_NE(prologueEnd, std::string::npos);
    // The added root goes after the declaration, two characters past the position of "?>", since a
    // declaration inside an element is not well-formed.
    EXPECT_TRUE(ImageRecordTest::XmlLintAccepts(xml.substr(0, prologueEnd + 2) + "<Root>" +
                                                xml.substr(prologueEnd + 2) + "</Root>"));
}

// A pattern that tells frames apart: the same pixel differs by 7 from one image to the next, so a
// misplaced frame shows. The remainder keeps values within 16 bits and exact as floats; pixel 5 of
// image 9 is 9 * 7 + 5 = 68.
float PixelOf(uint32_t image, uint32_t pixel) {
    return static_cast<float>((image * 7 + pixel) % 60000);
}

std::vector<uint16_t> ImagePixels(uint32_t image, uint32_t count) {
    std::vector<uint16_t> pixels(count);
    for (uint32_t i = 0; i < count; ++i) {
        pixels[i] = static_cast<uint16_t>(PixelOf(image, i));
    }
    return pixels;
}

// 512 x 512 at 30 MiB: four images per file, ten images in three files.
TEST(SifSpooler, ASeriesSplitByTheLimitReadsBackFileByFile) {
    OrvelTest::TempDirectory folder("sifspool_");
    const auto stem = folder / "run";
    constexpr uint32_t kPixels = 512 * 512;
    // The pixels come in as 16 bits but are stored as 4-byte floats, so one frame takes 512 * 512
    // * 4 bytes, exactly 1 MiB.
    TSifSpooler<uint16_t> spooler(stem.c_str(), FullImageSetup(512, 512, 10), 30);
    ASSERT_TRUE(spooler.Start());
    EXPECT_EQ(spooler.GetImagesPerFile(), 4u);
    for (uint32_t i = 0; i < 10; ++i) {
        ASSERT_TRUE(spooler.WriteImage(i, ImagePixels(i, kPixels).data(), kPixels)) << i;
    }
    // The third file has received two of its four planned images. Finish ends it at two, which the
    // count and range text below confirm.
    spooler.Finish();
    EXPECT_TRUE(spooler.IsSeriesComplete());

    // first is the zero-based index of the file's first image, while the range text counts from
    // one: index 4 reads "Image 5".
    const struct {
        const char* name;
        uint32_t first;
        uint32_t count;
        const char* range;
    } files[] = {{"run.sif", 0, 4, "Image 1 to 4 in series of 10."},
                 {"run_X2.sif", 4, 4, "Image 5 to 8 in series of 10."},
                 {"run_X3.sif", 8, 2, "Image 9 to 10 in series of 10."}};
    for (const auto& f : files) {
        SCOPED_TRACE(f.name);
        const SifFile file = ReadSif(folder / f.name);
        const SifReader::Structure& s = file.image.structure;
        EXPECT_EQ(s.frameCount, f.count);
        EXPECT_EQ(s.pixelsPerFrame, kPixels);
        EXPECT_EQ(s.totalPixels, f.count * kPixels);
        EXPECT_TRUE(s.frames.empty());
        // Each file carries its own full path as title, with the _X2 or _X3 suffix, not the common
        // stem.
        EXPECT_EQ(file.image.header.title, (folder / f.name).string());
        EXPECT_EQ(file.image.header.headModel, "DV887_BV");
        EXPECT_EQ(file.image.header.acquisitionMode, 3);
        EXPECT_EQ(file.userText, f.range);
        for (uint32_t k = 0; k < f.count; ++k) {
            for (const uint32_t i : {0u, 1u, kPixels - 1}) {
                // Frame k of a file is image first + k of the series, so frame 1 of the third file
                // must hold the pattern of image 9.
                ASSERT_EQ(file.frames[k * kPixels + i], PixelOf(f.first + k, i)) << k << " " << i;
            }
        }
        EXPECT_EQ(file.tail, "0\n0\n0\n0\n");
        EXPECT_EQ(file.xmlLength, static_cast<int64_t>(file.xml.size()));
        EXPECT_EQ(file.trailer, "SIFX");
        ExpectWellFormedXml(file.xml);
    }
    EXPECT_FALSE(std::filesystem::exists(folder / "run_X4.sif"));
}

TEST(SifSpooler, SkippedFramesAreZerosAndTheHeaderEndStays) {
    OrvelTest::TempDirectory folder("sifspool_");
    TSifSpooler<uint16_t> spooler((folder / "run").c_str(), FullImageSetup(4, 2, 10), 4096);
    ASSERT_TRUE(spooler.Start());
    // Images 4 and 5 are never delivered; the jump from 3 to 6 makes the gap.
    for (const uint32_t i : {0u, 1u, 2u, 3u, 6u}) {
        EXPECT_TRUE(spooler.WriteImage(i, ImagePixels(i, 8).data(), 8));
    }
    // The count runs to the last image written and includes the gap: index 6 gives 7, although
    // five images were delivered.
    EXPECT_EQ(spooler.GetNumberOfImages(), 7u);
    EXPECT_TRUE(spooler.IsImageSpooled(6));
    EXPECT_FALSE(spooler.IsImageSpooled(7));
    EXPECT_FALSE(spooler.WriteImage(5, ImagePixels(5, 8).data(), 8)) << "behind the last one";
    spooler.Finish();
    const SifFile file = ReadSif(folder / "run.sif");
    EXPECT_EQ(file.image.structure.frameCount, 7u);
    // Three per-image lines fewer, and the image count "10" became "7".
    EXPECT_EQ(file.image.structure.paddingBytes, 3u * 11u + 1u);
    EXPECT_EQ(file.userText, "Image 1 to 7 in series of 10.");
    for (uint32_t k = 0; k < 7; ++k) {
        for (uint32_t i = 0; i < 8; ++i) {
            // The condition groups as (k == 4 || k == 5), so the two skipped frames are expected
            // to be zero and the others to hold their own pattern.
            EXPECT_EQ(file.frames[k * 8 + i], k == 4 || k == 5 ? 0.0f : PixelOf(k, i));
        }
    }
    EXPECT_EQ(file.trailer, "SIFX");
}

// The last images of a file never arrive: the file is ended with its planned frames, those
// left zero, and the next file takes the image that came.
TEST(SifSpooler, AFileWhoseLastImagesNeverCameIsEndedFull) {
    OrvelTest::TempDirectory folder("sifspool_");
    constexpr uint32_t kPixels = 512 * 512;
    // With 1 MiB frames and the same limit as in the split test, a file holds four images, so
    // twelve images are planned as three files.
    TSifSpooler<uint16_t> spooler((folder / "run").c_str(), FullImageSetup(512, 512, 12), 30);
    ASSERT_TRUE(spooler.Start());
    EXPECT_TRUE(spooler.WriteImage(0, ImagePixels(0, kPixels).data(), kPixels));
    // Image 9 is frame 1 of the third file (9 = 2 * 4 + 1). Writing it has to end the first file,
    // make the second without a single delivered image, and open the third.
    EXPECT_TRUE(spooler.WriteImage(9, ImagePixels(9, kPixels).data(), kPixels));
    spooler.Finish();
    const SifFile first = ReadSif(folder / "run.sif");
    EXPECT_EQ(first.image.structure.frameCount, 4u);
    // Index kPixels is the first pixel of frame 1, an image that never came.
    EXPECT_EQ(first.frames[kPixels], 0.0f);
    const SifFile second = ReadSif(folder / "run_X2.sif");
    EXPECT_EQ(second.image.structure.frameCount, 4u);
    EXPECT_EQ(second.userText, "Image 5 to 8 in series of 12.");
    const SifFile third = ReadSif(folder / "run_X3.sif");
    // Unlike the two files before it, the last file is cut to what was reached: the skipped image
    // 8 and the delivered image 9.
    EXPECT_EQ(third.image.structure.frameCount, 2u);
    EXPECT_EQ(third.frames[kPixels + 5], PixelOf(9, 5));
    EXPECT_EQ(third.userText, "Image 9 to 10 in series of 12.");
}

TEST(SifSpooler, AFileEndedBeforeAnyImageIsWellFormed) {
    // Mode 3 puts the series length into the range text and mode 5 leaves it out, so both forms
    // are tried with no images.
    for (const int32_t mode : {3, 5}) {
        OrvelTest::TempDirectory folder("sifspool_");
        TAcquisitionSetup setup = FullImageSetup(512, 512, 100);
        setup.mAcquisitionMode = mode;
        TSifSpooler<uint32_t> spooler((folder / "run").c_str(), setup, 4096);
        ASSERT_TRUE(spooler.Start());
        spooler.Finish();
        // These bytes are kept to show that neither a late image nor a second Finish touches the
        // ended file.
        const std::string ended = OrvelTest::ReadWholeFile(folder / "run.sif");
        const SifFile file = ReadSif(folder / "run.sif");
        EXPECT_EQ(file.image.structure.frameCount, 0u);
        // An empty file is written as a range whose end lies before its start, "1 to 0".
        EXPECT_EQ(file.userText, mode == 3 ? "Image 1 to 0 in series of 100." : "Image 1 to 0.");
        EXPECT_EQ(file.tail, "0\n0\n0\n0\n");
        EXPECT_EQ(file.xmlLength, static_cast<int64_t>(file.xml.size()));
        EXPECT_EQ(file.trailer, "SIFX");
        ExpectWellFormedXml(file.xml);

        const std::vector<uint32_t> pixels(512 * 512, 1);
        // A write after the end returns true although nothing is stored, so the return value alone
        // does not prove that an image is in a file. The image count below stays at 0.
        EXPECT_TRUE(spooler.WriteImage(0, pixels.data(), 512 * 512)) << "dropped after the end";
        spooler.Finish();
        EXPECT_EQ(OrvelTest::ReadWholeFile(folder / "run.sif"), ended) << "a second end";
        EXPECT_EQ(spooler.GetNumberOfImages(), 0u);
    }
}

// Indices at or past the series length would reopen and cut the last file.
TEST(SifSpooler, ImagesBeyondTheSeriesAreRefused) {
    OrvelTest::TempDirectory folder("sifspool_");
    // The limit has room for far more than two images of eight pixels, so the refusal below comes
    // from the series length and not from the file size.
    TSifSpooler<uint16_t> spooler((folder / "run").c_str(), FullImageSetup(4, 2, 2), 4096);
    ASSERT_TRUE(spooler.Start());
    EXPECT_TRUE(spooler.WriteImage(0, ImagePixels(0, 8).data(), 8));
    EXPECT_TRUE(spooler.WriteImage(1, ImagePixels(1, 8).data(), 8));
    EXPECT_FALSE(spooler.WriteImage(2, ImagePixels(2, 8).data(), 8));
    spooler.Finish();
    const SifFile file = ReadSif(folder / "run.sif");
    EXPECT_EQ(file.image.structure.frameCount, 2u);
    EXPECT_EQ(file.userText, "Image 1 to 2 in series of 2.");
    EXPECT_FALSE(std::filesystem::exists(folder / "run_X2.sif"));
}

TEST(SifSpooler, LimitsThatWouldWrapOrDivideByZeroStillPutImagesInFiles) {
    // Frames are 1 MiB here, and 4096 giving 4070 fits the split test's 30 giving 4: both are 26
    // less than the limit. Limits too small for that still give one image per file, as does a
    // series length of 0. 4096 MiB is 2^32 bytes, which would wrap to 0 in 32 bits; larger limits
    // end at the series length.
    const struct {
        int32_t limitMB;
        int32_t seriesLength;
        uint32_t perFile;
    } cases[] = {
        {4096, 5100, 4070},      {1, 3, 1},   {25, 3, 1}, {0, 3, 1}, {-7, 3, 1}, {8192, 3, 3},
        {INT32_MAX, 9000, 9000}, {4096, 0, 1}};
    OrvelTest::TempDirectory folder("sifspool_");
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.limitMB << " MiB, series " << c.seriesLength);
        // Each pass opens the same file name again; the previous spooler is destroyed at the end
        // of its pass.
        TSifSpooler<uint16_t> spooler((folder / "run").c_str(),
                                      FullImageSetup(512, 512, c.seriesLength), c.limitMB);
        ASSERT_TRUE(spooler.Start());
        EXPECT_EQ(spooler.GetImagesPerFile(), c.perFile);
    }
}

TEST(SifSpooler, ThirtyTwoBitPixelsRoundToTheNearestFloat) {
    OrvelTest::TempDirectory folder("sifspool_");
    TSifSpooler<uint32_t> spooler((folder / "run").c_str(), FullImageSetup(2, 1, 1), 4096);
    ASSERT_TRUE(spooler.Start());
    // 16777217 is 2^24 + 1, the first whole number a float cannot hold. It lies halfway between
    // 16777216 and 16777218, and the tie goes to the even neighbour, 16777216.
    const std::vector<uint32_t> pixels{16777217u, 7u};
    // The count covers the first pixel alone, so the 7 behind it must not reach the file; the rest
    // of the frame is zero.
    EXPECT_TRUE(spooler.WriteImage(0, pixels.data(), 1)) << "one pixel of two delivered";
    spooler.Finish();
    const SifFile file = ReadSif(folder / "run.sif");
    EXPECT_EQ(file.frames, (std::vector<float>{16777216.0f, 0.0f}));
}

TEST(SifSpooler, RefusedSetUpsAndUncreatableFiles) {
    TAcquisitionSetup none = FullImageSetup(4, 4, 1);
    none.mNumberSubImages = 0;
    EXPECT_EQ(ComputeSifPixelsPerImage(none), 0u);
    // A horizontal binning of 0 gives size 0 instead of a division by zero.
    EXPECT_EQ(ComputeSifPixelsPerImage(SpoolTest::SetupOf({{1, 4, 4, 1, 0, 1}}, 1)), 0u);
    // 4 x 4 pixels binned 2 x 2 leave 2 * 2 = 4.
    EXPECT_EQ(ComputeSifPixelsPerImage(SpoolTest::SetupOf({{1, 4, 4, 1, 2, 2}}, 1)), 4u);
    // A set-up with no image size is refused by the constructor, whereas a file that cannot be
    // created shows up later, as false from Start.
    EXPECT_THROW(TSifSpooler<uint16_t>("run", none, 4096), std::invalid_argument);

    OrvelTest::TempDirectory folder("sifspool_");
    // The folder "missing" does not exist and the spooler does not create it.
    TSifSpooler<uint16_t> spooler((folder / "missing" / "run").c_str(), FullImageSetup(4, 2, 2),
                                  4096);
    EXPECT_FALSE(spooler.Start());
    EXPECT_FALSE(spooler.WriteImage(0, ImagePixels(0, 8).data(), 8));
    // Finish must also cope with a spooler that never got a file open.
    spooler.Finish();
}

// A small disk fills up during the series: images that miss their file are refused, files
// written before stay whole. Checked in the child that sees the disk.
int SpoolSifIntoAFullDisk(const std::string& mountPoint) {
    if (!OrvelTest::MountSmallDisk(mountPoint, 40u << 20)) {
        // The return codes are the child's report: 77 means no small disk could be mounted, 0 is
        // success, and each other number marks the step that failed.
        return 77;
    }
    constexpr uint32_t kPixels = 512 * 512;
    // Forty frames of 1 MiB fill the 40 MiB disk by themselves, so headers and XML blocks push the
    // series past its capacity. At this limit a file holds four images.
    TSifSpooler<uint16_t> spooler((mountPoint + "/run").c_str(), FullImageSetup(512, 512, 40), 30);
    if (!spooler.Start()) {
        return 1;
    }
    uint32_t refused = 0;
    for (uint32_t i = 0; i < 40; ++i) {
        refused += spooler.WriteImage(i, ImagePixels(i, kPixels).data(), kPixels) ? 0 : 1;
    }
    spooler.Finish();
    // The count reaches 40 even though images were refused, so it says how far the series got and
    // not how many images are on disk.
    if (refused == 0 || spooler.GetNumberOfImages() != 40) {
        return 2;
    }
    try {
        const std::string bytes = OrvelTest::ReadWholeFile(mountPoint + "/run.sif");
        const SifReader::Image image = SifReader::ReadImage(bytes, 44, false);
        float pixel = 0;
        // Reads pixel 9 of frame 3, the last frame of the first file, (3 * 262144 + 9) * 4 =
        // 3145764 bytes behind the header. Its value must be 3 * 7 + 9 = 30.
        std::memcpy(&pixel, bytes.data() + image.headerEnd + (3 * kPixels + 9) * 4, 4);
        if (image.structure.frameCount != 4 || pixel != PixelOf(3, 9) ||
            bytes.substr(bytes.size() - 4) != "SIFX") {
            return 3;
        }
    } catch (const std::exception&) {
        // A file that is missing or cannot be parsed becomes a code as well, because the parent
        // sees nothing of the child but its result.
        return 4;
    }
    return 0;
}

TEST(SifSpooler, AFullDiskRefusesImagesAndKeepsEarlierFiles) {
    OrvelTest::TempDirectory folder("sifspool_");
    const std::string mountPoint = folder.Path().string();
    // The child is a separate process, so a failed EXPECT inside it would not count in this test.
    // That is why the function returns codes.
    OrvelTest::ForkedChild child(
        [&](const OrvelTest::ChildChannel&) { return SpoolSifIntoAFullDisk(mountPoint); });
    ASSERT_TRUE(child.Started());
    const int result = child.Wait();
    if (result == 77) {
        GTEST_SKIP() << "no private mount namespace here (unshare refused): no small disk";
    }
    EXPECT_EQ(result, 0);
}

}  // namespace
