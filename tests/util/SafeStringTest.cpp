/*
 * Pins down the bounded string helpers: copying, appending, formatting, opening files and writing
 * numbers as text. Most tests hand a helper a small destination and check three things: the text
 * that was kept, the returned value, and that the bytes behind the destination are unchanged. Null
 * pointers and zero sizes are covered as ordinary inputs with defined results.
 */
#include "util/SafeString.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>

#include "support/TempDirectory.h"

namespace {

constexpr char kUntouched = '#';

// A destination of `Size` bytes followed by guard bytes that no call may write.
template <size_t Size>
struct GuardedBuffer {
    // The eight extra bytes also give a buffer of size 0 real storage, so its data pointer is
    // valid and a stray write can be seen.
    std::array<char, Size + 8> bytes;
    GuardedBuffer() { bytes.fill(kUntouched); }
    char* data() { return bytes.data(); }
    bool GuardIntact() const {
        for (size_t i = Size; i < bytes.size(); ++i) {
            if (bytes[i] != kUntouched) {
                return false;
            }
        }
        return true;
    }
};

}  // namespace

TEST(SafeString, NCopyCopiesAtMostCountCharactersAndATerminator) {
    struct Case {
        const char* source;
        size_t count;
        const char* expected;
    };
    const Case cases[] = {
        {"abcdef", 3, "abc"}, {"ab", 3, "ab"}, {"abc", 3, "abc"}, {"", 3, ""}, {"abc", 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.source) + " count " + std::to_string(c.count));
        GuardedBuffer<16> buffer;
        // The count is in characters and leaves out the terminator: 3 from "abcdef" writes four
        // bytes, so a destination needs count + 1.
        EXPECT_EQ(SafeStrNCpy(buffer.data(), c.source, c.count), buffer.data());
        EXPECT_STREQ(buffer.data(), c.expected);
        // Nothing after the terminator is written.
        const size_t written = std::string(c.expected).size() + 1;
        // For "ab" with count 3 this looks at index 3, so padding a short source with zeros, as
        // strncpy does, would fail here.
        EXPECT_EQ(buffer.bytes[written], kUntouched);
    }
}

TEST(SafeString, NCopyAndItsSecondEntryAgree) {
    char first[8] = {};
    char second[8] = {};
    SafeStrNCpy(first, "abcdef", 4);
    SafeStrNCopy(second, "abcdef", 4);
    EXPECT_STREQ(first, "abcd");
    EXPECT_STREQ(second, "abcd");
}

TEST(SafeString, NullSourceCopiesTheEmptyTextAndNullDestinationIsANoOp) {
    // Starting from "full" shows that a null source still writes a terminator instead of leaving
    // the old text.
    char buffer[8] = "full";
    EXPECT_STREQ(SafeStrNCpy(buffer, nullptr, 4), "");
    EXPECT_EQ(SafeStrNCpy(nullptr, "abc", 4), nullptr);

    char copy[8] = "full";
    EXPECT_STREQ(SafeStrCpy(copy, nullptr), "");
    EXPECT_EQ(SafeStrCpy(nullptr, 8, "abc"), nullptr);

    char joined[8] = "ab";
    EXPECT_STREQ(SafeStrCat(joined, nullptr), "ab");
    EXPECT_EQ(SafeStrCat(nullptr, 8, "abc"), nullptr);
}

TEST(SafeString, SprintfCutsLongOutputAndTerminates) {
    GuardedBuffer<4> buffer;
    // The result is the number of characters kept, 3, not the 5 that snprintf would report for the
    // uncut text.
    EXPECT_EQ(SafeSprintf(buffer.data(), 4, "%d", 12345), 3);
    EXPECT_STREQ(buffer.data(), "123");
    EXPECT_TRUE(buffer.GuardIntact());

    char fits[16];
    EXPECT_EQ(SafeSprintf(fits, sizeof fits, "%s-%02d", "ab", 7), 5);
    EXPECT_STREQ(fits, "ab-07");

    // One byte has room for the terminator alone, so the digit is lost and 'x' must be
    // overwritten.
    char single[1] = {'x'};
    SafeSprintf(single, 1, "%d", 9);
    EXPECT_EQ(single[0], '\0');
}

TEST(SafeString, SprintfRefusesUnusableArgumentsWithoutWritingPastThem) {
    GuardedBuffer<0> empty;
    EXPECT_EQ(SafeSprintf(empty.data(), 0, "%d", 1), -1);
    EXPECT_TRUE(empty.GuardIntact());
    EXPECT_EQ(SafeSprintf(nullptr, 8, "%d", 1), -1);

    char buffer[8] = "full";
    const char* noFormat = nullptr;
    EXPECT_EQ(SafeSprintf(buffer, sizeof buffer, noFormat), -1);
    // A missing format still empties a usable buffer, whereas size 0 above leaves no byte that may
    // be written.
    EXPECT_STREQ(buffer, "");
}

TEST(SafeString, CopyIntoAnArrayIsCutToTheArray) {
    // Character arrays need no padding between them, so a write past the end of text lands in
    // after and shows up there.
    struct Destination {
        char text[4];
        char after[4];
    } destination{{}, {'#', '#', '#', '#'}};
    SafeStrCpy(destination.text, "abcdef");
    EXPECT_STREQ(destination.text, "abc");
    EXPECT_EQ(std::string(destination.after, 4), "####");
}

TEST(SafeString, CopyWithAnExplicitSizeIsCutToThatSize) {
    GuardedBuffer<5> buffer;
    EXPECT_EQ(SafeStrCpy(buffer.data(), 5, "abcdefgh"), buffer.data());
    EXPECT_STREQ(buffer.data(), "abcd");
    EXPECT_TRUE(buffer.GuardIntact());

    GuardedBuffer<5> whole;
    SafeStrCpy(whole.data(), 5, "ab");
    EXPECT_STREQ(whole.data(), "ab");

    // Without room even for a terminator, nothing may be written.
    GuardedBuffer<0> none;
    SafeStrCpy(none.data(), 0, "ab");
    EXPECT_TRUE(none.GuardIntact());
}

TEST(SafeString, AppendIsCutSoTheJoinedTextFits) {
    struct Case {
        const char* start;
        const char* tail;
        const char* expected;
    };
    // Eight bytes hold seven characters: "abc" leaves room for four more, so "defghij" adds only
    // "defg", and the full "abcdefg" takes nothing.
    const Case cases[] = {
        {"abc", "de", "abcde"},
        {"abc", "defghij", "abcdefg"},
        {"", "0123456789", "0123456"},
        {"abcdefg", "x", "abcdefg"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.start) + " + " + c.tail);
        GuardedBuffer<8> buffer;
        SafeStrCpy(buffer.data(), 8, c.start);
        EXPECT_EQ(SafeStrCat(buffer.data(), 8, c.tail), buffer.data());
        EXPECT_STREQ(buffer.data(), c.expected);
        EXPECT_TRUE(buffer.GuardIntact());
    }
}

TEST(SafeString, AppendToAnUnterminatedDestinationTerminatesItInsideItsSize) {
    GuardedBuffer<4> buffer;
    // No terminator lies within the four bytes, so the search for the end must stop at the size.
    // The last 'z' then gives way to the terminator, leaving "zzz" and nothing of the tail.
    std::fill_n(buffer.data(), 4, 'z');
    SafeStrCat(buffer.data(), 4, "abc");
    EXPECT_STREQ(buffer.data(), "zzz");
    EXPECT_TRUE(buffer.GuardIntact());
}

TEST(SafeString, AppendToAnArrayUsesItsSize) {
    char text[6] = "ab";
    SafeStrCat(text, "cdefgh");
    EXPECT_STREQ(text, "abcde");
}

TEST(SafeString, FOpenOpensAndReportsFailureByNull) {
    const OrvelTest::TempDirectory directory("orvel_safefopen_");
    const std::filesystem::path path = directory / "file.txt";
    {
        // The block ends the file's ownership, which closes it and flushes "line" before the
        // second block reads it.
        OrvelUtility::UniqueFile file(SafeFOpen(path.c_str(), "wb"));
        ASSERT_NE(file, nullptr);
        std::fputs("line", file.get());
    }
    {
        OrvelUtility::UniqueFile file(SafeFOpen(path.c_str(), "rb"));
        ASSERT_NE(file, nullptr);
        char text[8] = {};
        ASSERT_NE(std::fgets(text, sizeof text, file.get()), nullptr);
        EXPECT_STREQ(text, "line");
    }
    std::filesystem::remove(path);

    EXPECT_EQ(SafeFOpen((path.string() + "/missing/file").c_str(), "rb"), nullptr);
    EXPECT_EQ(SafeFOpen(nullptr, "rb"), nullptr);
    EXPECT_EQ(SafeFOpen(path.c_str(), nullptr), nullptr);
}

TEST(SafeString, Int64ToTextWritesDecimalDigitsAndClearsTheRest) {
    std::array<char, 256> text;
    text.fill('#');
    EXPECT_EQ(Int64ToText(UINT64_MAX, text.data(), text.size()), text.data());
    EXPECT_STREQ(text.data(), "18446744073709551615");
    // The largest value has 20 digits, so index 20 is the terminator and the remaining bytes up to
    // 255 must be cleared too.
    for (size_t i = 20; i < text.size(); ++i) {
        ASSERT_EQ(text[i], '\0') << "byte " << i;
    }

    GuardedBuffer<5> cut;
    Int64ToText(UINT64_MAX, cut.data(), 5);
    // A cut number keeps its leading digits, so the text is no longer the value.
    EXPECT_STREQ(cut.data(), "1844");
    EXPECT_TRUE(cut.GuardIntact());

    char zero[4];
    EXPECT_STREQ(Int64ToText(0, zero, sizeof zero), "0");
}

TEST(SafeString, Int64ToTextWithoutRoomWritesNothing) {
    EXPECT_EQ(Int64ToText(42, nullptr, 256), nullptr);
    GuardedBuffer<0> none;
    // The destination comes back even though nothing was written, so the returned pointer does not
    // tell success from failure.
    EXPECT_EQ(Int64ToText(42, none.data(), 0), none.data());
    EXPECT_TRUE(none.GuardIntact());
}
