/*
 * Exercises the OrvelLog logger from Initialise through Record to Shutdown and judges it mainly by
 * the files it leaves. Tests of the Log fixture write into a temporary directory of their own,
 * read the lines back and take them apart with Parse, which relies on kLinePattern; MessagesOf
 * keeps just the message texts. The logger's state is shared by the whole process, so the fixture
 * shuts it down after each test and the next one starts with a closed log. The shortening of
 * function names is checked on its own, without a file.
 */
#include "util/Log.h"

#include <gtest/gtest.h>
#include <regex.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "support/FileContents.h"
#include "support/ScopedTimeZone.h"
#include "support/TempDirectory.h"

namespace fs = std::filesystem;
using OrvelLog::Record;
using OrvelLog::Severity;
using OrvelTest::ReadLines;
using OrvelTest::ScopedTimeZone;

namespace {

// Far more than a test here writes, so the size limit plays no part where this is passed.
constexpr uint64_t kLargeFileSize = 104857600;

// A POSIX extended regular expression (std::regex trips false warnings of g++ 12 in the
// sanitizer build).
class Pattern {
public:
    // A bad expression is only remembered here and reported by Match. kLinePattern is built before
    // main runs, when there is no test yet to take the failure.
    explicit Pattern(const std::string& expression) {
        mCompiled = ::regcomp(&mRegex, expression.c_str(), REG_EXTENDED) == 0;
    }
    ~Pattern() {
        // Only a regex that regcomp accepted may be given to regfree.
        if (mCompiled) {
            ::regfree(&mRegex);
        }
    }
    // A copy would share the compiled buffers and free them a second time.
    Pattern(const Pattern&) = delete;
    Pattern& operator=(const Pattern&) = delete;

    // The whole text and its groups when the whole text matches.
    std::optional<std::vector<std::string>> Match(const std::string& text) const {
        if (!mCompiled) {
            ADD_FAILURE() << "bad pattern";
            return std::nullopt;
        }
        // re_nsub counts the parenthesised groups, and the extra place takes the whole match at
        // index 0. So groups are numbered from 1, and the 12 groups of kLinePattern give 13
        // entries.
        std::vector<regmatch_t> groups(mRegex.re_nsub + 1);
        // regexec is content with a match anywhere in the text. An expression has to bring its own
        // ^ and $ for the match to cover the whole text.
        if (::regexec(&mRegex, text.c_str(), groups.size(), groups.data(), 0) != 0) {
            return std::nullopt;
        }
        std::vector<std::string> texts;
        for (const regmatch_t& group : groups) {
            // A group that took no part in the match has the offset -1. It becomes an empty text,
            // so the groups after it keep their numbers.
            texts.push_back(group.rm_so < 0
                                ? std::string()
                                : text.substr(static_cast<std::size_t>(group.rm_so),
                                              static_cast<std::size_t>(group.rm_eo - group.rm_so)));
        }
        return texts;
    }

private:
    regex_t mRegex{};
    bool mCompiled = false;
};

// Date, time, level, thread id, function, line, message.
const Pattern kLinePattern(
    "^([0-9]{4})-([0-9]{2})-([0-9]{2}) ([0-9]{2}):([0-9]{2}):([0-9]{2})\\.([0-9]{3}) "
    "(.{5}) \\[([0-9]+)\\] \\[([^@]*)@([0-9]+)\\] (.*)$");

// The parts of one log line. The pattern requires the milliseconds (group 7), but they are not
// kept. A line that does not match yields these defaults together with a recorded failure, so the
// test runs on.
struct ParsedLine {
    std::tm time{};
    std::string level;
    long threadId = 0;
    std::string function;
    uint32_t line = 0;
    std::string message;
};

ParsedLine Parse(const std::string& text) {
    const auto match = kLinePattern.Match(text);
    if (!match) {
        ADD_FAILURE() << "not a log line: '" << text << "'";
        return {};
    }
    const std::vector<std::string>& group = *match;
    ParsedLine parsed;
    // std::tm counts years from 1900 and months from 0, so 2024-03 is stored as 124 and 2.
    parsed.time.tm_year = std::stoi(group[1]) - 1900;
    parsed.time.tm_mon = std::stoi(group[2]) - 1;
    parsed.time.tm_mday = std::stoi(group[3]);
    parsed.time.tm_hour = std::stoi(group[4]);
    parsed.time.tm_min = std::stoi(group[5]);
    parsed.time.tm_sec = std::stoi(group[6]);
    // Holds exactly five characters, padding included, so a test has to compare with "INFO " and
    // not "INFO".
    parsed.level = group[8];
    parsed.threadId = std::stol(group[9]);
    parsed.function = group[10];
    parsed.line = static_cast<uint32_t>(std::stoul(group[11]));
    parsed.message = group[12];
    return parsed;
}

// A line that cannot be parsed still adds an empty message, so the messages keep the positions of
// their lines.
std::vector<std::string> MessagesOf(const fs::path& file) {
    std::vector<std::string> messages;
    for (const std::string& line : ReadLines(file)) {
        messages.push_back(Parse(line).message);
    }
    return messages;
}

// Returns the line number its record should carry. __LINE__ is taken one line below the record,
// hence the minus 1, and nothing may be put between the two statements. The function's name is
// also expected in the log.
uint32_t WriteFromNamedFunction() {
    Record{Severity::info} << "from a named function";
    return __LINE__ - 1;
}

// TearDown runs before the members are destroyed, so the log is shut down while mDirectory still
// exists.
class Log : public ::testing::Test {
protected:
    void TearDown() override { OrvelLog::Shutdown(); }

    fs::path File(const std::string& name) const { return mDirectory / name; }

    // Returned as a set because directory_iterator gives the entries in no specified order.
    std::set<std::string> FilesInDirectory() const {
        std::set<std::string> names;
        for (const auto& entry : fs::directory_iterator(mDirectory.Path())) {
            names.insert(entry.path().filename().string());
        }
        return names;
    }

    const OrvelTest::TempDirectory mDirectory{"orvellog"};
};

}  // namespace

// The signatures have the form g++ gives __PRETTY_FUNCTION__. Blanks inside template arguments, as
// in "long int", must not be taken for the end of the return type, and the "<" of an operator must
// not open an argument list. An {anonymous}:: at the front is dropped but kept further inside, and
// a lambda is named after the function around it.
TEST(LogFunctionName, KeepsTheQualifiedNameWithoutReturnTypeAndParameters) {
    struct Case {
        std::string_view signature;
        std::string_view expected;
    };
    constexpr Case kCases[] = {
        {"void WriteRecord()", "WriteRecord"},
        {"unsigned int Initialize(char*)", "Initialize"},
        {"Micro::Micro()", "Micro::Micro"},
        {"virtual void Log_X_Test::TestBody()", "Log_X_Test::TestBody"},
        {"unsigned int TFoo<T>::Bar(const T&) const [with T = int]", "TFoo<T>::Bar"},
        {"std::map<int, long int> OrvelUtility::TTable<unsigned int>::Rows(int)",
         "OrvelUtility::TTable<unsigned int>::Rows"},
        {"void {anonymous}::Helper(int)", "Helper"},
        {"void {anonymous}::TReader::Read()", "TReader::Read"},
        {"void OrvelUtility::{anonymous}::Helper()", "OrvelUtility::{anonymous}::Helper"},
        {"bool Micro::operator<(const Micro&) const", "Micro::operator<"},
        {"main()::<lambda()>", "main"},
        {"GetNumberPreAmpGains", "GetNumberPreAmpGains"},
        {"", ""},
    };
    for (const Case& testCase : kCases) {
        EXPECT_EQ(OrvelLog::ShortFunctionName(testCase.signature), testCase.expected)
            << testCase.signature;
    }
}

TEST_F(Log, LineHasTimeLevelThreadFunctionLineAndMessage) {
    // UTC+05:30, so a time written in UTC would be caught.
    const ScopedTimeZone zone("ORV-05:30");
    const fs::path file = File("layout.log");
    OrvelLog::Initialise(Severity::info, file, kLargeFileSize, 0);

    const std::time_t before = std::time(nullptr);
    const uint32_t line = WriteFromNamedFunction();
    const std::time_t after = std::time(nullptr);

    const std::vector<std::string> lines = ReadLines(file);
    ASSERT_EQ(lines.size(), 1u);
    ParsedLine parsed = Parse(lines[0]);
    EXPECT_EQ(parsed.level, "INFO ");
    // The log gives the kernel's thread id, the one gettid returns, and not a std::thread::id.
    EXPECT_EQ(parsed.threadId, static_cast<long>(::gettid()));
    EXPECT_EQ(parsed.function, "WriteFromNamedFunction");
    EXPECT_EQ(parsed.line, line);
    EXPECT_EQ(parsed.message, "from a named function");

    // The parsed fields are local time, but timegm reads them as UTC, so the offset of 5 * 3600 +
    // 30 * 60 = 19800 seconds is taken off. In a TZ text the minus sign means east of Greenwich.
    // The result has whole seconds, like the two readings around the record.
    const std::time_t written = ::timegm(&parsed.time) - (5 * 3600 + 30 * 60);
    EXPECT_GE(written, before);
    EXPECT_LE(written, after);
}

TEST_F(Log, LevelTextsArePaddedToFiveCharacters) {
    const fs::path file = File("levels.log");
    OrvelLog::Initialise(Severity::verbose, file, kLargeFileSize, 0);
    // Severity none is a level that can be written as well, and with the maximum at verbose it
    // gets its line.
    const std::vector<std::pair<Severity, std::string>> kLevels = {
        {Severity::none, "NONE "},    {Severity::fatal, "FATAL"}, {Severity::error, "ERROR"},
        {Severity::warning, "WARN "}, {Severity::info, "INFO "},  {Severity::debug, "DEBUG"},
        {Severity::verbose, "VERB "},
    };
    for (const auto& [severity, text] : kLevels) {
        Record{severity} << "level";
    }

    const std::vector<std::string> lines = ReadLines(file);
    ASSERT_EQ(lines.size(), kLevels.size());
    for (std::size_t i = 0; i < lines.size(); ++i) {
        EXPECT_EQ(Parse(lines[i]).level, kLevels[i].second);
    }
}

// Tries the maxima 0 to 6 against the severities 1 to 6. A record passes when its number is not
// above the maximum: at 4, records 1 to 4 are written and 5 and 6 dropped. That makes 0 + 1 + ...
// + 6 = 21 lines, and their order in the file is checked too.
TEST_F(Log, WritesARecordOnlyUpToTheMaximumSeverity) {
    const fs::path file = File("filter.log");
    OrvelLog::Initialise(Severity::info, file, kLargeFileSize, 0);

    std::vector<std::string> expected;
    for (int maximum = 0; maximum <= 6; ++maximum) {
        OrvelLog::SetMaxSeverity(static_cast<Severity>(maximum));
        EXPECT_EQ(OrvelLog::GetMaxSeverity(), static_cast<Severity>(maximum));
        for (int severity = 1; severity <= 6; ++severity) {
            const std::string text =
                "max " + std::to_string(maximum) + " record " + std::to_string(severity);
            Record{static_cast<Severity>(severity)} << text;
            EXPECT_EQ(OrvelLog::Enabled(static_cast<Severity>(severity)), severity <= maximum);
            if (severity <= maximum) {
                expected.push_back(text);
            }
        }
    }
    EXPECT_EQ(MessagesOf(file), expected);
}

TEST_F(Log, FilteredRecordEvaluatesNoArgument) {
    const fs::path file = File("lazy.log");
    OrvelLog::Initialise(Severity::info, file, kLargeFileSize, 0);
    int evaluations = 0;
    const auto counted = [&evaluations] {
        ++evaluations;
        return evaluations;
    };

    // A filtered record converts to false, so the if skips the whole statement. Without the if,
    // C++ would call counted() before the record could refuse its result.
    if (Record record{Severity::debug}) {
        record << "Params: " << counted();
    }
    if (Record record{Severity::debug, "GetStatus", 100}) {
        record.Printf("Result: %d", counted());
    }
    EXPECT_EQ(evaluations, 0);

    if (Record record{Severity::info}) {
        record << "Params: " << counted();
    }
    EXPECT_EQ(evaluations, 1);
    EXPECT_EQ(MessagesOf(file), std::vector<std::string>{"Params: 1"});
}

TEST_F(Log, RecordsOutsideAnInitialisedLogAreDropped) {
    int evaluations = 0;
    // Without an initialised log the setting does not take: the maximum still reads none
    // afterwards. This relies on the Shutdown in TearDown of whichever test ran before.
    OrvelLog::SetMaxSeverity(Severity::verbose);
    EXPECT_EQ(OrvelLog::GetMaxSeverity(), Severity::none);
    for (int severity = 0; severity <= 6; ++severity) {
        // Number 0 is tried too; while the log is closed, not even that one is enabled.
        EXPECT_FALSE(OrvelLog::Enabled(static_cast<Severity>(severity)));
    }
    if (Record record{Severity::fatal}) {
        record << ++evaluations;
    }

    const fs::path file = File("closed.log");
    OrvelLog::Initialise(Severity::info, file, kLargeFileSize, 0);
    Record{Severity::info} << "while open";
    OrvelLog::Shutdown();
    EXPECT_FALSE(OrvelLog::Enabled(Severity::fatal));
    // After Shutdown the log has to behave as it did before Initialise, so the record is false
    // again and the counter stays at 0.
    if (Record record{Severity::fatal}) {
        record << ++evaluations;
    }

    EXPECT_EQ(evaluations, 0);
    EXPECT_EQ(MessagesOf(file), std::vector<std::string>{"while open"});
}

TEST_F(Log, ComposesStreamedAndPrintfTexts) {
    enum class Mode : int32_t { kFast = 3 };
    const char* nullText = nullptr;
    const char* nullFormat = nullptr;
    // Printf has to pass on a text of this length uncut; with "|7" the message has 5002
    // characters.
    const std::string longText(5000, 'x');
    struct Case {
        std::function<void(Record&)> write;
        std::string expected;
    };
    // Covers the conversions that could easily go wrong: 8-bit integers come out as numbers and
    // not as characters, bool as 1 or 0, and a scoped enum as its underlying number.
    // Floating-point values get six significant digits, so 3.14159265 becomes 3.14159. A null text
    // or a null format gives "(null)", and a null void pointer gives 0.
    const std::vector<Case> kCases = {
        {[](Record& r) { r << "a" << std::string("b") << std::string_view("c") << 'd'; }, "abcd"},
        {[&](Record& r) { r << "text[ " << nullText << " ]"; }, "text[ (null) ]"},
        {[](Record& r) { r << 42 << ' ' << -7 << ' ' << 4000000000u << ' ' << INT64_MIN; },
         "42 -7 4000000000 -9223372036854775808"},
        {[](Record& r) { r << 2.5 << ' ' << 3.14159265 << ' ' << 1e-7f << ' ' << 1e20; },
         "2.5 3.14159 1e-07 1e+20"},
        {[](Record& r) { r << uint8_t{200} << ' ' << int8_t{-3} << ' ' << true << false; },
         "200 -3 10"},
        {[](Record& r) { r << Mode::kFast; }, "3"},
        {[](Record& r) { r.Printf("x[ %d ] s[ %s ] f[ %.2f ]", 5, "t", 1.5); },
         "x[ 5 ] s[ t ] f[ 1.50 ]"},
        {[&](Record& r) { r.Printf("%s", nullText); }, "(null)"},
        {[&](Record& r) { r << "format: ", r.Printf(nullFormat); }, "format: (null)"},
        {[&](Record& r) { r.Printf("%s|%d", longText.c_str(), 7); }, longText + "|7"},
        {[](Record& r) { r << static_cast<const void*>(nullptr); }, "0"},
    };

    const fs::path file = File("texts.log");
    OrvelLog::Initialise(Severity::info, file, kLargeFileSize, 0);
    for (const Case& testCase : kCases) {
        // The record leaves scope at the end of each pass, so the pieces a case adds form one
        // line, and that line is complete before the file is read.
        Record record{Severity::info};
        testCase.write(record);
    }
    std::vector<std::string> expected;
    for (const Case& testCase : kCases) {
        expected.push_back(testCase.expected);
    }
    EXPECT_EQ(MessagesOf(file), expected);
}

TEST_F(Log, PointerIsWrittenInHexadecimal) {
    const fs::path file = File("pointer.log");
    OrvelLog::Initialise(Severity::info, file, kLargeFileSize, 0);
    const int value = 0;
    const void* pointer = &value;
    Record{Severity::info} << pointer;

    char expected[32];
    // The address changes from run to run, so the expected text is made by the C library's own %p.
    std::snprintf(expected, sizeof expected, "%p", pointer);
    EXPECT_EQ(MessagesOf(file), std::vector<std::string>{expected});
}

TEST_F(Log, ExplicitFunctionNameAndLineAreWrittenAsGiven) {
    const fs::path file = File("named.log");
    OrvelLog::Initialise(Severity::debug, file, kLargeFileSize, 0);
    // This name and number differ from the test's own place in the source, so finding them in the
    // file shows that they replaced it.
    if (Record record{Severity::debug, "GetNumberPreAmpGains", 2902}) {
        record << "Params: _i_channel[ 0 ]";
    }

    const std::vector<std::string> lines = ReadLines(file);
    ASSERT_EQ(lines.size(), 1u);
    const ParsedLine parsed = Parse(lines[0]);
    EXPECT_EQ(parsed.function, "GetNumberPreAmpGains");
    EXPECT_EQ(parsed.line, 2902u);
    EXPECT_EQ(parsed.level, "DEBUG");
}

TEST_F(Log, FileIsCreatedByTheFirstWrittenRecord) {
    const fs::path file = File("lazyopen.log");
    OrvelLog::Initialise(Severity::info, file, kLargeFileSize, 0);
    EXPECT_FALSE(fs::exists(file));
    // A record that is filtered out must not create the file either.
    Record{Severity::debug} << "filtered";
    EXPECT_FALSE(fs::exists(file));
    Record{Severity::info} << "written";
    EXPECT_TRUE(fs::exists(file));
}

TEST_F(Log, WithoutFileCountTheFileGrowsPastTheLimitAndLosesNothing) {
    const fs::path file = File("grow.log");
    constexpr uint64_t kLimit = 1000;
    OrvelLog::Initialise(Severity::info, file, kLimit, 0);
    std::vector<std::string> expected;
    for (int i = 0; i < 200; ++i) {
        expected.push_back("record " + std::to_string(i) + " " + std::string(40, '.'));
        Record{Severity::info} << expected.back();
    }

    EXPECT_EQ(FilesInDirectory(), std::set<std::string>{"grow.log"});
    // The 200 messages have 49 to 51 characters, and with the time, level and thread in front the
    // file passes 10,000 bytes. The limit is thus exceeded more than ten times over with no second
    // file.
    EXPECT_GT(fs::file_size(file), 10 * kLimit);
    EXPECT_EQ(MessagesOf(file), expected);
}

TEST_F(Log, WithFileCountTheFileRollsAndKeepsAtMostThatManyFiles) {
    // maxFileSize is what Initialise receives and effectiveSize the bound each file must then
    // keep, as a size of 0 is raised to 1000. In files, a higher number means an older file, and
    // roll.log is the one written last.
    struct Case {
        uint64_t maxFileSize;
        uint32_t maxFiles;
        uint64_t effectiveSize;
        std::vector<std::string> files;  // newest last
    };
    const std::vector<Case> kCases = {
        {2000, 3, 2000, {"roll.2.log", "roll.1.log", "roll.log"}},
        {0, 2, 1000, {"roll.1.log", "roll.log"}},  // below the minimum size
        {2000, 1, 2000, {"roll.log"}},             // one file starts over
    };
    for (const Case& testCase : kCases) {
        SCOPED_TRACE(testCase.maxFiles);
        // Empties the directory while the log is shut down, so files of the previous case cannot
        // be counted for this one.
        fs::remove_all(mDirectory.Path());
        fs::create_directory(mDirectory.Path());
        OrvelLog::Initialise(Severity::info, File("roll.log"), testCase.maxFileSize,
                             testCase.maxFiles);
        // The messages alone come to over 10,000 characters, while three files of 2000 bytes hold
        // 6000. So old records must be discarded in each case, and the first number read back is
        // usually not 0.
        constexpr int kRecords = 300;
        for (int i = 0; i < kRecords; ++i) {
            Record{Severity::info} << i << " " << std::string(30, '.');
        }
        OrvelLog::Shutdown();

        const std::set<std::string> names(testCase.files.begin(), testCase.files.end());
        ASSERT_EQ(FilesInDirectory(), names);
        std::vector<int> numbers;
        for (const std::string& name : testCase.files) {
            EXPECT_LE(fs::file_size(File(name)), testCase.effectiveSize) << name;
            for (const std::string& message : MessagesOf(File(name))) {
                // stoi stops at the blank, which leaves the record's number without the dots.
                numbers.push_back(std::stoi(message));
            }
        }
        // Oldest file first, the records run without gaps up to the last one written.
        ASSERT_FALSE(numbers.empty());
        EXPECT_EQ(numbers.back(), kRecords - 1);
        for (std::size_t i = 1; i < numbers.size(); ++i) {
            EXPECT_EQ(numbers[i], numbers[i - 1] + 1);
        }
    }
}

TEST_F(Log, ReinitialisationSwitchesFilesAndReopeningAppends) {
    const fs::path first = File("first.log");
    const fs::path second = File("second.log");
    OrvelLog::Initialise(Severity::info, first, kLargeFileSize, 0);
    Record{Severity::info} << "one";
    // No Shutdown comes before this call: a second Initialise has to change both file and maximum
    // severity by itself.
    OrvelLog::Initialise(Severity::debug, second, kLargeFileSize, 0);
    Record{Severity::debug} << "two";
    OrvelLog::Shutdown();
    OrvelLog::Initialise(Severity::info, first, kLargeFileSize, 0);
    Record{Severity::info} << "three";
    // The reopened log is back at info, so the debug level used for the second file must not let
    // this record through.
    Record{Severity::debug} << "filtered";

    EXPECT_EQ(MessagesOf(first), (std::vector<std::string>{"one", "three"}));
    EXPECT_EQ(MessagesOf(second), std::vector<std::string>{"two"});
}

TEST_F(Log, UnopenableFileDropsRecordsAndALaterInitialiseWorks) {
    const fs::path blocker = File("plainfile");
    std::ofstream(blocker) << "not a directory";
    // A path below a plain file can neither be opened nor have its directory created, even with
    // root's rights. That makes the failure certain for whichever user runs the test.
    OrvelLog::Initialise(Severity::info, blocker / "sdk.log", kLargeFileSize, 0);
    Record{Severity::info} << "lost";
    Record{Severity::info} << "lost too";

    const fs::path file = File("good.log");
    OrvelLog::Initialise(Severity::info, file, kLargeFileSize, 0);
    Record{Severity::info} << "kept";
    EXPECT_EQ(MessagesOf(file), std::vector<std::string>{"kept"});
}

TEST_F(Log, ConcurrentWritersProduceWholeLines) {
    const fs::path file = File("threads.log");
    OrvelLog::Initialise(Severity::info, file, kLargeFileSize, 0);
    constexpr int kThreads = 8;
    constexpr int kRecordsPerThread = 400;
    const std::string padding(120, '#');
    std::vector<long> threadIds(kThreads);
    {
        // jthread joins in its destructor, so the closing brace of this block waits for the
        // writers before the file is read.
        std::vector<std::jthread> writers;
        for (int t = 0; t < kThreads; ++t) {
            writers.emplace_back([t, &padding, &threadIds] {
                // Each writer stores only to its own element of a vector that no longer changes
                // size, so no lock is needed. The main thread reads the ids after the join.
                threadIds[t] = ::gettid();
                for (int i = 0; i < kRecordsPerThread; ++i) {
                    if (Record record{Severity::info}) {
                        record << "writer " << t << " record " << i << " " << padding;
                    }
                }
            });
        }
    }

    const std::vector<std::string> lines = ReadLines(file);
    ASSERT_EQ(lines.size(), static_cast<std::size_t>(kThreads * kRecordsPerThread));
    std::vector<int> nextRecord(kThreads, 0);
    // The padding is part of the expression, so a line that was cut short or mixed with another
    // one does not match.
    const Pattern messagePattern("^writer ([0-9]+) record ([0-9]+) " + padding + "$");
    for (const std::string& line : lines) {
        const ParsedLine parsed = Parse(line);
        const auto match = messagePattern.Match(parsed.message);
        ASSERT_TRUE(match) << line;
        const int writer = std::stoi((*match)[1]);
        // Lines of different writers may alternate, but those of one writer must keep their order.
        // nextRecord holds the number expected next from each: after "writer 2 record 0" the next
        // line of writer 2 has to say 1.
        EXPECT_EQ(std::stoi((*match)[2]), nextRecord[writer]++);
        EXPECT_EQ(parsed.threadId, threadIds[writer]);
    }
}
