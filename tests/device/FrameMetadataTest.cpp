// The decoder of the metadata block at the end of a USB frame: the block's word order, the items
// it keeps, the parse failures, and the value queries of the metadata log's view.
#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "MetadataBlocks.h"
#include "device/FrameMetadata.h"

using OrvelTest::BlockFromStream;
using OrvelTest::ItemStream;
using OrvelTest::ParseBlock;

namespace {

// Feeds TFrameMetadata hand-built blocks and checks what it keeps. A test writes items as a
// stream, lays the stream backwards from the end of a block, parses the block as a frame without
// pixels, then reads the values back through GetValue or GetIrig. The decoder carries state from
// one parse to the next, so some tests parse two blocks with the same decoder, and the others
// start from a fresh one. A successful parse is written both as kParsed and as 0.
constexpr int kTick = FrameMetadataKind::kTickCount;
constexpr int kFrame = FrameMetadataKind::kFrameCount;
constexpr int kVersion = FrameMetadataKind::kVersion;

// A 24-byte block with Version 0x0102 and the end item, written out byte by byte: stream word i
// sits at block word 11 - i, each word low byte first.
TEST(FrameMetadata, StreamStartsAtTheLastWordOfTheBlock) {
    // The literal bypasses BlockFromStream, so the layout is checked independently of that helper.
    // Read from the end, word 11 is 0x0002 and word 10 is 0, giving length 2; word 9 is 0x0003 and
    // word 8 is 0, giving type 3.
    const std::vector<uint8_t> block{
        0,    0,    0,    0,    0, 0,        // words 0-2: past the end item
        0,    0,    0,    0,    0, 0, 0, 0,  // words 3-6: end item {0, 0}
        0x02, 0x01,                          // word 7: version data 0x0102
        0x00, 0x00, 0x03, 0x00,              // words 8-9: type 3, high word first
        0x00, 0x00, 0x02, 0x00,              // words 10-11: length 2
    };
    TFrameMetadata decoder;
    ASSERT_EQ(ParseBlock(decoder, block), TFrameMetadata::kParsed);
    uint16_t version = 0;
    int length = 0;
    EXPECT_EQ(decoder.GetValue(kVersion, &version, &length), 0);
    EXPECT_EQ(version, 0x0102);
    EXPECT_EQ(length, 2);
}

TEST(FrameMetadata, BlockOfZerosHoldsOnlyTheEndItem) {
    TFrameMetadata decoder;
    // Eight zero bytes are exactly one item header, length 0 and type 0, which ends the parse with
    // nothing kept.
    ASSERT_EQ(ParseBlock(decoder, std::vector<uint8_t>(8, 0)), TFrameMetadata::kParsed);
    uint64_t tick = 77;
    int length = 5;
    // The call answers 0 even for a kind that was never seen, so a length of 0 is the only sign
    // that no value was delivered. The starting values 77 and 5 tell an untouched variable from a
    // written one.
    EXPECT_EQ(decoder.GetValue(kTick, &tick, &length), 0);
    EXPECT_EQ(length, 0);
    EXPECT_EQ(tick, 77u) << "a kind never seen leaves the value alone";
}

TEST(FrameMetadata, KeepsEachKindUntilABlockCarriesItAgain) {
    TFrameMetadata decoder;
    // The stream takes 16 + 16 + 10 + 10 + 8 = 60 bytes of the 72; the rest stays zero, beyond the
    // end item.
    ASSERT_EQ(ParseBlock(
                  decoder,
                  BlockFromStream(
                      ItemStream(
                          {{1, 8, 0x1122334455667788}, {2, 8, 1}, {3, 2, 4}, {6, 2, 9}, {0, 0, 0}}),
                      72)),
              0);
    // Only the frame count is sent again, so it moves from 1 to 2 while the tick and the missed
    // triggers still come from the first block.
    ASSERT_EQ(ParseBlock(decoder, BlockFromStream(ItemStream({{2, 8, 2}, {0, 0, 0}}), 72)), 0);
    uint64_t tick = 0;
    uint64_t frame = 0;
    uint16_t missed = 0;
    int length = 0;
    decoder.GetValue(kTick, &tick, &length);
    decoder.GetValue(kFrame, &frame, &length);
    decoder.GetValue(FrameMetadataKind::kMissedTriggerCount, &missed, &length);
    EXPECT_EQ(tick, 0x1122334455667788u);
    EXPECT_EQ(frame, 2u);
    EXPECT_EQ(missed, 9);
}

struct ParseCase {
    const char* name;
    std::vector<uint8_t> block;
    int result;
};

TEST(FrameMetadata, ParseStaysInsideTheBlock) {
    // No case has an end item written. Thirty data bytes after an 8-byte header need 38 of 24
    // bytes. Length 0xFFFFFFFF plus 8 would wrap to 7 in 32 bits and seem to fit, so the bounds
    // check must not wrap. The last item fills 10 of 12 bytes, and the 2 left cannot hold another
    // header.
    const ParseCase cases[] = {
        {"type 12", BlockFromStream(ItemStream({{12, 0, 0}}), 16), TFrameMetadata::kTypeOutOfRange},
        {"data past the block", BlockFromStream(ItemStream({{1, 30, 0}}), 24),
         TFrameMetadata::kItemPastBlock},
        {"huge length", BlockFromStream(ItemStream({{1, 0xFFFFFFFF, 0}}), 16),
         TFrameMetadata::kItemPastBlock},
        {"header past the block", BlockFromStream(ItemStream({{3, 2, 1}}), 12),
         TFrameMetadata::kItemPastBlock},
    };
    for (const ParseCase& parseCase : cases) {
        TFrameMetadata decoder;
        EXPECT_EQ(ParseBlock(decoder, parseCase.block), parseCase.result) << parseCase.name;
    }
    // A decoder that was never given a block size or a frame has nothing to parse and says so with
    // its own code.
    TFrameMetadata noBlock;
    EXPECT_EQ(noBlock.Parse(), TFrameMetadata::kNoBlock);
}

TEST(FrameMetadata, ReadsAtMostTwelveItems) {
    std::vector<uint8_t> stream;
    // Thirteen items of 16 bytes fill 208 of the 224 bytes, all of the same kind with values 1 to
    // 13. The last one read wins, so 12 shows that the thirteenth was not reached, and stopping
    // there still counts as parsed.
    for (uint64_t i = 1; i <= 13; ++i) {
        const std::vector<uint8_t> item = ItemStream({{2, 8, i}});
        stream.insert(stream.end(), item.begin(), item.end());
    }
    TFrameMetadata decoder;
    ASSERT_EQ(ParseBlock(decoder, BlockFromStream(stream, 224)), TFrameMetadata::kParsed);
    uint64_t frame = 0;
    int length = 0;
    decoder.GetValue(kFrame, &frame, &length);
    EXPECT_EQ(frame, 12u);
}

TEST(FrameMetadata, IrigItemOfAnotherLengthIsSkipped) {
    std::vector<uint8_t> irig(16);
    // The bytes run from 1 to 16, so the last one identifies a complete copy.
    for (size_t i = 0; i < irig.size(); ++i) {
        irig[i] = static_cast<uint8_t>(i + 1);
    }
    TFrameMetadata decoder;
    ASSERT_EQ(ParseBlock(decoder, BlockFromStream(ItemStream({{11, 16, 0, irig}, {0, 0, 0}}), 40)),
              0);
    std::array<uint8_t, 16> record{};
    int length = 0;
    EXPECT_EQ(decoder.GetIrig(FrameMetadataKind::kIrig, record, &length), 0);
    EXPECT_EQ(length, 16);
    EXPECT_EQ(record[15], 16);

    // An IRIG item of 8 bytes instead of 16 is dropped, but its data must still be stepped over or
    // the next header would be read from the wrong place. The three items take 16 + 16 + 8 bytes
    // and fill the block exactly.
    ASSERT_EQ(ParseBlock(decoder,
                         BlockFromStream(ItemStream({{11, 8, 0x0102}, {2, 8, 3}, {0, 0, 0}}), 40)),
              0);
    // Unlike the counters, the IRIG record does not survive into the next parse; the query still
    // answers 0, with a zeroed record.
    EXPECT_EQ(decoder.GetIrig(FrameMetadataKind::kIrig, record, &length), 0);
    EXPECT_EQ(record, (std::array<uint8_t, 16>{})) << "every parse starts without an IRIG record";
    uint64_t frame = 0;
    decoder.GetValue(kFrame, &frame, &length);
    EXPECT_EQ(frame, 3u) << "the item after the skipped one is read";
}

// An item longer than its entry keeps only what fits, and a narrow destination takes only its
// own width.
TEST(FrameMetadata, LongItemsAndNarrowDestinationsDoNotOverrun) {
    // Twelve bytes arrive for an 8-byte entry. The first eight, 34 12 and six times AB, read as
    // 0xABABABABABAB1234, and a 16-bit destination takes only 34 12. The reported length stays 12,
    // as sent, so it must not be used as the number of bytes delivered.
    std::vector<uint8_t> longTick(12, 0xAB);
    longTick[0] = 0x34;
    longTick[1] = 0x12;
    TFrameMetadata decoder;
    ASSERT_EQ(
        ParseBlock(decoder, BlockFromStream(ItemStream({{1, 12, 0, longTick}, {0, 0, 0}}), 40)), 0);
    uint16_t narrow = 0;
    int length = 0;
    EXPECT_EQ(decoder.GetValue(kTick, &narrow, &length), 0);
    EXPECT_EQ(narrow, 0x1234);
    EXPECT_EQ(length, 12);
    uint64_t wide = 0;
    decoder.GetValue(kTick, &wide, &length);
    EXPECT_EQ(wide, 0xABABABABABAB1234u);
}

TEST(FrameMetadata, QueriesAnswerTheLogsCodes) {
    TFrameMetadata decoder;
    uint32_t value = 5;
    int length = 5;
    // A null destination and an IRIG kind asked for through GetValue share code 3; a missing
    // length pointer gives 4, an unknown kind 1, and a counter kind asked for through GetIrig 2.
    EXPECT_EQ(decoder.GetValue(kTick, static_cast<uint32_t*>(nullptr), &length), 3);
    EXPECT_EQ(decoder.GetValue(kTick, &value, nullptr), 4);
    EXPECT_EQ(decoder.GetValue(FrameMetadataKind::kIrig, &value, &length), 3);
    EXPECT_EQ(length, 0);
    EXPECT_EQ(decoder.GetValue(9, &value, &length), 1);
    EXPECT_EQ(value, 0u);
    std::array<uint8_t, 16> record{};
    record.fill(7);
    EXPECT_EQ(decoder.GetIrig(kTick, record, &length), 2);
    EXPECT_EQ(record, (std::array<uint8_t, 16>{}));
    EXPECT_EQ(decoder.GetIrig(FrameMetadataKind::kIrig, record, nullptr), 4);
}

// 16-bit frames with an odd pixel count carry a padding pixel before the block; 32-bit frames do
// not. A frame too short for the block leaves the decoder's stream as it was.
TEST(FrameMetadata, BlockFollowsThePixelsOfTheFrame) {
    const std::vector<uint8_t> block = BlockFromStream(ItemStream({{2, 8, 42}, {0, 0, 0}}), 40);
    const struct {
        uint32_t bytesPerPixel;
        uint32_t pixels;
        size_t offset;
    } cases[] = {{2, 3, 8}, {2, 4, 8}, {4, 3, 12}};
    // Three 16-bit pixels take 6 bytes and are padded to 8, four take 8 without padding, and three
    // 32-bit pixels take 12. The 0xEE filler makes a block read from too early an offset come out
    // wrong.
    for (const auto& frameCase : cases) {
        std::vector<uint8_t> frame(frameCase.offset, 0xEE);
        frame.insert(frame.end(), block.begin(), block.end());
        TFrameMetadata decoder;
        decoder.SetBlockSize(40);
        decoder.SetBytesPerPixel(frameCase.bytesPerPixel);
        EXPECT_EQ(decoder.BlockOffset(frameCase.pixels), frameCase.offset);
        decoder.CopyFromFrame(frame, frameCase.pixels);
        ASSERT_EQ(decoder.Parse(), 0);
        uint64_t frameCount = 0;
        int length = 0;
        decoder.GetValue(kFrame, &frameCount, &length);
        EXPECT_EQ(frameCount, 42u) << frameCase.bytesPerPixel << " bytes, " << frameCase.pixels;

        // With one byte missing the block no longer fits and nothing is copied. A fresh decoder is
        // needed here, because the first one would still answer with the 42 it kept.
        frame.pop_back();
        TFrameMetadata shortFrame;
        shortFrame.SetBlockSize(40);
        shortFrame.SetBytesPerPixel(frameCase.bytesPerPixel);
        shortFrame.CopyFromFrame(frame, frameCase.pixels);
        ASSERT_EQ(shortFrame.Parse(), 0) << "zeros: the end item";
        shortFrame.GetValue(kFrame, &frameCount, &length);
        EXPECT_EQ(length, 0);
    }
}

}  // namespace
