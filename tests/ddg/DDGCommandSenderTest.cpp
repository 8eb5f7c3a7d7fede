// The command-text sender over a recording link: how commands are packed into chunks, the command
// counts that travel with them, control characters, over-long commands, failures and progress.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "ddg/DDGCommandSender.h"

namespace {

// The defaulted comparison covers text and count, so a chunk with the right text but a wrong
// command count fails the test.
struct Chunk {
    std::string text;
    int32_t count;
    friend bool operator==(const Chunk&, const Chunk&) = default;
};

std::ostream& operator<<(std::ostream& out, const Chunk& chunk) {
    return out << '"' << chunk.text << "\" x" << chunk.count;
}

// Records every chunk written; writes numbered in `failWrites` (from 1) fail.
class RecordingLink final : public ICommunicationInterface {
public:
    int32_t Write(std::span<const uint8_t> data, uint32_t& length, int32_t& count) override {
        // Only the first `length` bytes belong to the chunk; the span may be longer. The chunk is
        // recorded before the failure is decided, so a failed write appears in `chunks` as well.
        chunks.push_back({std::string(data.begin(), data.begin() + length), count});
        for (const std::size_t failing : failWrites) {
            // The chunk is already stored, so size() is the number of this write counted from 1.
            if (failing == chunks.size()) {
                return 1;
            }
        }
        return 0;
    }
    int32_t Read(std::span<uint8_t> buffer, uint32_t& length) override {
        // Notes the length offered by the caller and leaves it unchanged. The 'k' lets a test tell
        // a reply that was read from a cleared buffer.
        readLengths.push_back(length);
        buffer[0] = 'k';
        return 0;
    }

    std::vector<Chunk> chunks;
    std::vector<std::size_t> failWrites;
    std::vector<uint32_t> readLengths;
};

class Progress final : public TOrvelProgress {
public:
    int32_t Report(int32_t percentage, const char* text) override {
        reports.push_back(percentage);
        EXPECT_STREQ(text, "Hello");
        return 0;
    }
    std::vector<int32_t> reports;
};

std::string Command(char letter, std::size_t length) {
    return std::string(length, letter);
}

// Sends over a fresh link without progress reports and returns the chunks, after checking the
// result. The text is passed as a C string, so a zero inside it would end it.
std::vector<Chunk> Send(const std::string& text, int32_t expected, bool blank = true) {
    RecordingLink link;
    TDDGCommandSender sender(&link);
    sender.SetBlankControlCharacters(blank);
    EXPECT_EQ(sender.SendCommandText(text.c_str(), nullptr), expected) << text;
    return link.chunks;
}

TEST(DDGCommandSender, PacksCommandsIntoChunksWithTheirCounts) {
    const std::string a19 = Command('a', 19), b19 = Command('b', 19), c19 = Command('c', 19),
                      d19 = Command('d', 19);
    std::string eight;
    for (char letter = 'a'; letter < 'i'; ++letter) {
        // Each command takes 15 characters with its separator, so four of them fill 60 exactly and
        // the fifth has to start a new chunk.
        eight += Command(letter, 14) + ";";
    }
    const std::string four14 =
        Command('e', 14) + ";" + Command('f', 14) + ";" + Command('g', 14) + ";" + Command('h', 14);
    struct Case {
        const char* name;
        std::string text;
        std::vector<Chunk> chunks;
    };
    // Separators and line feeds each count one, as does a last command that ends with the text:
    // "A;B;C" gives 3 and "A;\n" gives 2. A leading separator is counted but not sent. A chunk
    // that starts with a carried-over command counts one less than its text would alone: the
    // fourth command of 19 travels with 0, and the last four of 14, with four separators and a
    // line feed, with 4. A chunk holds up to 60 characters before its carriage return (29 + 1 +
    // 30), and a single letter left at the end is not sent.
    const Case cases[] = {
        {"three letters", "A;B;C", {{"A;B;C\r", 3}}},
        {"three of 19", a19 + ";" + b19 + ";" + c19, {{a19 + ";" + b19 + ";" + c19 + "\r", 3}}},
        {"fourth of 19 is carried",
         a19 + ";" + b19 + ";" + c19 + ";" + d19,
         {{a19 + ";" + b19 + ";" + c19 + "\r", 3}, {d19 + "\r", 0}}},
        {"eight of 14 and a line feed",
         eight + "\n",
         {{Command('a', 14) + ";" + Command('b', 14) + ";" + Command('c', 14) + ";" +
               Command('d', 14) + "\r",
           4},
          {four14 + ";\r", 4}}},
        {"three of 14 and a line feed",
         Command('a', 14) + ";" + Command('b', 14) + ";" + Command('c', 14) + ";\n",
         {{Command('a', 14) + ";" + Command('b', 14) + ";" + Command('c', 14) + ";\r", 4}}},
        {"29 and 30 fill a line",
         Command('x', 29) + ";" + Command('y', 30) + ";ZZ",
         {{Command('x', 29) + ";" + Command('y', 30) + "\r", 2}, {"ZZ\r", 1}}},
        {"a line feed forces a chunk out", "AB\nCD\n", {{"AB\r", 1}, {"CD\r", 1}}},
        {"letter, separator, line feed", "A;\n", {{"A;\r", 2}}},
        {"leading separator counts", ";AB\n", {{"AB\r", 2}}},
        {"59 characters", Command('m', 59), {{Command('m', 59) + "\r", 1}}},
        {"one letter alone", "A", {}},
        {"empty", "", {}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Send(c.text, 0), c.chunks) << c.name;
    }
}

// 59 characters still fit, as the packing test shows; 60 do not. In the first text no line feed
// follows EF;GH and it is lost, while in the second the line feed after EF sends it out.
TEST(DDGCommandSender, OverlongCommandIsSkippedToItsDelimiter) {
    // The chunk before it goes out, the 60-character command does not, nor its tail.
    EXPECT_EQ(Send("AB;CD;" + Command('m', 60) + ";EF;GH", 2),
              (std::vector<Chunk>{{"AB;CD\r", 2}}));
    // A later failure-free text keeps the result 2, and what follows is still sent.
    EXPECT_EQ(Send("AB\n" + Command('m', 75) + "\nEF\n", 2),
              (std::vector<Chunk>{{"AB\r", 1}, {"EF\r", 1}}));
}

TEST(DDGCommandSender, ControlCharactersAndHighBytesBecomeBlanks) {
    // The carriage return in the text becomes a blank, and the one at the end of the chunk is
    // added by the sender. With blanking off both are carriage returns.
    EXPECT_EQ(Send("AB\r\n", 0), (std::vector<Chunk>{{"AB \r", 1}}));
    EXPECT_EQ(Send("AB\r\n", 0, false), (std::vector<Chunk>{{"AB\r\r", 1}}));
    EXPECT_EQ(Send("CO\tGater settings;\nTR\t\x80\xff;\n", 0),
              (std::vector<Chunk>{{"CO Gater settings;\r", 2}, {"TR   ;\r", 2}}));
}

// Either missing piece gives result 1 before any progress report or write takes place.
TEST(DDGCommandSender, MissingLinkOrTextFailsWithoutProgress) {
    Progress progress;
    TDDGCommandSender noLink(nullptr);
    EXPECT_EQ(noLink.SendCommandText("AB", &progress), 1);
    RecordingLink link;
    TDDGCommandSender sender(&link);
    EXPECT_EQ(sender.SendCommandText(nullptr, &progress), 1);
    EXPECT_TRUE(progress.reports.empty());
    EXPECT_TRUE(link.chunks.empty());
}

TEST(DDGCommandSender, FailedChunkStopsTheScanOnlyWhenAsked) {
    const std::string text = "AB\nCD\nEF";
    for (const bool stop : {true, false}) {
        RecordingLink link;
        link.failWrites = {1};
        TDDGCommandSender sender(&link);
        sender.SetStopOnError(stop);
        // The result stays 1 even when the second chunk is written successfully. EF has no line
        // feed behind it, so it is the closing remainder.
        EXPECT_EQ(sender.SendCommandText(text.c_str(), nullptr), 1);
        // Without stopping, later chunks go out, but not the closing remainder.
        const std::vector<Chunk> expected =
            stop ? std::vector<Chunk>{{"AB\r", 1}} : std::vector<Chunk>{{"AB\r", 1}, {"CD\r", 1}};
        EXPECT_EQ(link.chunks, expected) << stop;
        // The reply is read only after a chunk that was written.
        EXPECT_EQ(link.readLengths.size(), stop ? 0u : 1u);
    }
}

TEST(DDGCommandSender, ScanEndsAtTheTerminatingZero) {
    // The array goes on past the zero, but the sender gets only a pointer and must stop there: CD
    // becomes the last command and EF;GH is never seen.
    const char text[] = "AB;CD\0EF;GH";
    RecordingLink link;
    TDDGCommandSender sender(&link);
    EXPECT_EQ(sender.SendCommandText(text, nullptr), 0);
    EXPECT_EQ(link.chunks, (std::vector<Chunk>{{"AB;CD\r", 2}}));
}

TEST(DDGCommandSender, ProgressBeforeEachChunkAndAllDoneForAnEmptyText) {
    Progress progress;
    RecordingLink link;
    TDDGCommandSender sender(&link);
    // The line feeds are part of the total of 10 but not of the amount done, so the second chunk
    // reports 8 of 10 and not 9. The empty remainder adds nothing and reports 80 again.
    EXPECT_EQ(sender.SendCommandText("ABCD\nEFGH\n", &progress), 0);
    // 4 of 10, 8 of 10, then the empty remainder.
    EXPECT_EQ(progress.reports, (std::vector<int32_t>{40, 80, 80}));
    Progress empty;
    // A total of 0 allows no percentage to be worked out, so the single report is a fixed 100.
    EXPECT_EQ(sender.SendCommandText("", &empty), 0);
    EXPECT_EQ(empty.reports, (std::vector<int32_t>{100}));
}

struct CallbackRecord {
    std::vector<std::string> chunks;
    std::vector<int32_t> results;
    std::vector<char> replies;
};

int32_t RecordReply(void* user, const char* chunk, std::span<const uint8_t> reply, int32_t result) {
    auto* record = static_cast<CallbackRecord*>(user);
    // Copies the text, so the record does not depend on how long the sender keeps its chunk.
    record->chunks.emplace_back(chunk);
    record->results.push_back(result);
    record->replies.push_back(static_cast<char>(reply[0]));
    // An arbitrary value that must not show up in the result of SendCommandText, which stays 1
    // from the failed write.
    return 7;
}

TEST(DDGCommandSender, ReplyCallbackSeesEachWrittenChunkWithItsReply) {
    RecordingLink link;
    link.failWrites = {2};
    TDDGCommandSender sender(&link);
    CallbackRecord record;
    sender.SetReplyCallback(RecordReply, &record);
    // Each command ends in a line feed, so none is a closing remainder and EF still goes out after
    // CD has failed. The callback runs for the failed chunk too, with result 1.
    EXPECT_EQ(sender.SendCommandText("AB\nCD\nEF\n", nullptr), 1);
    EXPECT_EQ(record.chunks, (std::vector<std::string>{"AB\r", "CD\r", "EF\r"}));
    EXPECT_EQ(record.results, (std::vector<int32_t>{0, 1, 0}));
    // The reply buffer is cleared before each chunk; a failed write reads no reply.
    EXPECT_EQ(record.replies, (std::vector<char>{'k', '\0', 'k'}));
    // Three writes but two reads, each offering 62 bytes: the offered length is set anew for each
    // chunk.
    EXPECT_EQ(link.readLengths, (std::vector<uint32_t>{62, 62}));
}

}  // namespace
