// The intensifier gain table's two forms on the intensifier page.
#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cstdint>
#include <fstream>
#include <vector>

#include "PageImage.h"
#include "head/HeadDescription.h"
#include "head/IntensifierGainTable.h"
#include "settings/USBQuellDDGSettings.h"
#include "support/TempDirectory.h"

namespace {

using Gains = std::array<int32_t, 10>;
using PhotoElectrons = std::array<float, 10>;

// Checks that ten intensifier gains and ten photoelectron floats survive the trip through a page
// image in both gain forms, one byte or one 16-bit word for a gain, chosen by the last argument.
// Decoding fills two arrays owned by the caller and encoding writes into a page owned by the
// caller, so the tests fill both beforehand and look for stray writes. The same arrays are then
// loaded from an INI file and cleared. The last test is separate: it covers two setters that share
// a settings object but own different flag bytes.
TEST(IntensifierGainTable, ByteAndWordFormsTakeTheGainsFromTheirOwnBytes) {
    PageImage page;
    for (int i = 0; i < 10; ++i) {
        // Byte gains lie at 0 to 9, floats at 10 to 49 and word gains at 116 to 135. The two gain
        // sets differ (1 to 10 against 1000 to 1009), so a decode that takes the wrong bytes shows
        // at once.
        page.U8(i, static_cast<uint8_t>(i + 1))
            .F32(10 + 4 * i, 0.5f * i)
            .U16(116 + 2 * i, static_cast<uint16_t>(1000 + i));
    }
    Gains gains{};
    PhotoElectrons photoElectrons{};
    ASSERT_EQ(DecodeGainTable(gains, photoElectrons, page, true), IntensifierGainTable::kDone);
    EXPECT_EQ(gains, (Gains{1, 2, 3, 4, 5, 6, 7, 8, 9, 10}));
    EXPECT_EQ(photoElectrons[4], 2.0f);

    ASSERT_EQ(DecodeGainTable(gains, photoElectrons, page, false), IntensifierGainTable::kDone);
    EXPECT_EQ(gains[0], 1000);
    EXPECT_EQ(gains[9], 1009);
}

TEST(IntensifierGainTable, EncodingKeepsTheLowBitsAndWritesNothingElse) {
    // Values too wide for their slot lose the high bits: 300 is 0x12C and leaves 0x2C, which is
    // 44, in a byte. 0x12345 leaves 0x45 in a byte and 0x2345 in a word.
    Gains gains{300, 0x12345, 7, 0, 0, 0, 0, 0, 0, -1};
    PhotoElectrons photoElectrons{};
    photoElectrons[3] = std::bit_cast<float>(0x7FC00001u);  // a NaN keeps its payload
    photoElectrons[4] = 0.75f;

    std::vector<uint8_t> bytePage(256, 0xEE);
    ASSERT_EQ(EncodeGainTable(gains, photoElectrons, bytePage, true), IntensifierGainTable::kDone);
    EXPECT_EQ(bytePage[0], 44);
    EXPECT_EQ(bytePage[9], 0xFF);
    // The byte form ends after 10 + 10 * 4 = 50 bytes, so the other 206 must still hold the fill
    // value.
    EXPECT_EQ(std::vector<uint8_t>(bytePage.begin() + 50, bytePage.end()),
              std::vector<uint8_t>(206, 0xEE));

    Gains decoded{};
    PhotoElectrons decodedPhotoElectrons{};
    ASSERT_EQ(DecodeGainTable(decoded, decodedPhotoElectrons, bytePage, true),
              IntensifierGainTable::kDone);
    EXPECT_EQ(decoded[0], 44);
    EXPECT_EQ(decoded[1], 0x45);
    // Compared as bits, because a NaN is unequal even to itself.
    EXPECT_EQ(std::bit_cast<uint32_t>(decodedPhotoElectrons[3]), 0x7FC00001u);
    EXPECT_EQ(decodedPhotoElectrons[4], 0.75f);

    std::vector<uint8_t> wordPage(256, 0xEE);
    ASSERT_EQ(EncodeGainTable(gains, photoElectrons, wordPage, false), IntensifierGainTable::kDone);
    EXPECT_EQ(std::vector<uint8_t>(wordPage.begin(), wordPage.begin() + 10),
              std::vector<uint8_t>(10, 0xEE));
    ASSERT_EQ(DecodeGainTable(decoded, decodedPhotoElectrons, wordPage, false),
              IntensifierGainTable::kDone);
    EXPECT_EQ(decoded[1], 0x2345);
    // Words decode as unsigned: the -1 that went in comes back as 65535.
    EXPECT_EQ(decoded[9], 0xFFFF);
}

TEST(IntensifierGainTable, PageShorterThanItsFormIsRefused) {
    Gains gains{};
    gains.fill(5);
    PhotoElectrons photoElectrons{};
    // One byte short for the word form, whose last gain occupies bytes 134 and 135.
    std::vector<uint8_t> page(135, 0);
    EXPECT_EQ(DecodeGainTable(gains, photoElectrons, page, false),
              IntensifierGainTable::kPageTooShort);
    EXPECT_EQ(gains[0], 5);
    EXPECT_EQ(EncodeGainTable(gains, photoElectrons, page, false),
              IntensifierGainTable::kPageTooShort);
    EXPECT_EQ(page, std::vector<uint8_t>(135, 0));
    // The byte form needs just the first 50 bytes, so the same page is long enough for it.
    EXPECT_EQ(DecodeGainTable(gains, photoElectrons, std::span(page).first(50), true),
              IntensifierGainTable::kDone);
}

TEST(IntensifierGainTable, ReadFromTheHeadIniFileOnlyWhenItExists) {
    const OrvelTest::TempDirectory directory;
    const std::string iniPath = (directory / "head.ini").string();
    Gains gains{};
    gains.fill(5);
    PhotoElectrons photoElectrons{};
    photoElectrons.fill(2.5f);
    // With no file the call returns 20066 and both arrays keep what the caller put there.
    EXPECT_EQ(ReadUSBQuellGainTable(gains, photoElectrons, iniPath), 20066u);
    EXPECT_EQ(gains[0], 5);
    EXPECT_EQ(photoElectrons[9], 2.5f);

    // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
    // file before it is read. Key numbers count from 0: Gain4 lands in gains[4], so Gain10 names
    // no element of the ten.
    std::ofstream(iniPath) << "[USBQuell]\nGain4=12\nPhotoElectrons4=0.75\nGain10=9\n";
    EXPECT_EQ(ReadUSBQuellGainTable(gains, photoElectrons, iniPath), 20002u);
    EXPECT_EQ(gains[4], 12);
    EXPECT_EQ(photoElectrons[4], 0.75f);
    EXPECT_EQ(gains[0], 0);  // a missing key reads as 0
    EXPECT_EQ(photoElectrons[9], 0.0f);

    ClearGainTable(gains, photoElectrons);
    EXPECT_EQ(gains, Gains{});
    EXPECT_EQ(photoElectrons, PhotoElectrons{});
    const THeadDescription fresh;
    EXPECT_EQ(fresh.Gain[4], 0);
    EXPECT_EQ(fresh.PhotoElectrons[4], 0.0f);
}

// The cases set and clear bit 0 from both starting states; 0xF0 and 0xF1 show that the upper bits
// survive. The flag belonging to the other setter holds 0x5A throughout, so a write to the wrong
// byte is caught.
TEST(USBQuellDDGSettings, VudurezuvivSettersChangeOnlyBitZeroOfTheirOwnFlag) {
    const struct {
        uint8_t before;
        bool enabled;
        uint8_t after;
    } cases[] = {{0xF0, true, 0xF1}, {0xF1, false, 0xF0}, {0x01, true, 0x01}, {0x00, false, 0x00}};
    for (const auto& c : cases) {
        TUSBQuellDDGSettings first;
        first.mVudurezuvivEnabled = c.before;
        first.mSecondGateFlag = 0x5A;
        first.SetVudurezuvivEnabled(c.enabled);
        // The braces widen the byte to int; streamed as uint8_t it would print as a character.
        EXPECT_EQ(first.mVudurezuvivEnabled, c.after) << int{c.before} << " " << c.enabled;
        EXPECT_EQ(first.mSecondGateFlag, 0x5A);

        TUSBQuellDDGSettings second;
        second.mSecondGateFlag = c.before;
        second.mVudurezuvivEnabled = 0x5A;
        second.SetVudurezuvivEnabled2(c.enabled);
        EXPECT_EQ(second.mSecondGateFlag, c.after) << int{c.before} << " " << c.enabled;
        EXPECT_EQ(second.mVudurezuvivEnabled, 0x5A);
    }
}

}  // namespace
