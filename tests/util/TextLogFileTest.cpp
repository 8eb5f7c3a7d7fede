// The diagnostic logs' common file handling, seen through the I2C traffic log: switch, banner,
// trim at open, time stamp, editable mode, reopening after failures, whole lines under threads.
#include "util/TextLogFile.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "support/FileContents.h"
#include "support/ScopedTimeZone.h"
#include "support/ScopedWorkingDirectory.h"
#include "util/I2CLog.h"
#include "util/SystemTime.h"
#include "util/TextLogTestSupport.h"

namespace fs = std::filesystem;
using OrvelTest::LoggedTexts;
using OrvelTest::ReadLines;
using OrvelTest::ReadWholeFile;
using OrvelTest::ScopedTimeZone;
using OrvelTest::WriteDetectorIni;

namespace {

// A relative name, so it refers to the current working directory. Each test therefore needs its
// FreshWorkingDirectory before it makes a log or looks for the file.
constexpr const char* kLogName = "I2CLog0.txt";
constexpr const char* kLogOn = "LogI2C=1\n";

// The fields are padded with zeros and run from year to millisecond, so comparing two stamps as
// strings compares them as times. This holds for years of up to four digits.
std::string StampText(const TSystemTime& time) {
    char text[64];
    std::snprintf(text, sizeof(text), "%04u-%02u-%02u %02u:%02u:%02u.%03u", time.wYear, time.wMonth,
                  time.wDay, time.wHour, time.wMinute, time.wSecond, time.wMilliseconds);
    return text;
}

TSystemTime Now() {
    TSystemTime time;
    GetCurrentSystemTime(&time);
    return time;
}

// A file of `size` bytes (sparse) whose last kTrimmedSize bytes begin with "KEPT" and end with
// "TAIL\n", and whose byte just before them is 'X'.
void WriteMarkedLog(uint64_t size) {
    { std::ofstream(kLogName, std::ios::binary); }
    // Needs the file to exist already, hence the empty stream before it. Growing the file this way
    // writes no data, and the new bytes read as zeros.
    fs::resize_file(kLogName, size);
    // Opening for both input and output keeps the contents; output alone would cut the file back
    // to nothing.
    std::fstream file(kLogName, std::ios::in | std::ios::out | std::ios::binary);
    const auto keptStart = static_cast<std::streamoff>(size - TTextLogFile::kTrimmedSize);
    // Starts one byte early, so X is the last byte to be dropped and K the first to be kept. The
    // size must be greater than kTrimmedSize, or the position would be negative.
    file.seekp(keptStart - 1);
    file << "XKEPT";
    // The text is 5 bytes long and ends exactly at the end of the file, so the size does not
    // change.
    file.seekp(static_cast<std::streamoff>(size) - 5);
    file << "TAIL\n";
}

const std::string kBannerStart = "\n=================== New Log ";
const std::string kBannerEnd = " ===================\n";
// Must stay below the two strings, since these constants are initialised in the order in which
// they are defined.
const std::size_t kBannerLength = kBannerStart.size() + OrvelTest::kStampLength + kBannerEnd.size();

}  // namespace

TEST(TextLogFile, SwitchedOffOrMissingKeyCreatesNoFile) {
    for (const char* keys : {"", "LogI2C=0\n", "HexI2C=1\nEditableI2CLog=1\n"}) {
        // A new directory for each set of keys, so a file from one round cannot affect the next.
        OrvelTest::FreshWorkingDirectory directory;
        TI2CLog log(WriteDetectorIni(keys).c_str(), 0);
        const uint8_t byte = 7;
        // A log that is switched off still reports kDone, so callers need not check whether
        // logging is on.
        EXPECT_EQ(log.LogWrite(72, 1, 60), TTextLogFile::kDone);
        EXPECT_EQ(log.LogRead(72, 1, &byte), TTextLogFile::kDone);
        EXPECT_EQ(log.LogBurstWrite(72, 1, &byte), TTextLogFile::kDone);
        EXPECT_FALSE(log.IsEnabled()) << keys;
        EXPECT_FALSE(fs::exists(kLogName)) << keys;
    }
}

TEST(TextLogFile, NewFileStartsWithAnEmptyLineAndTheBanner) {
    OrvelTest::FreshWorkingDirectory directory;
    { TI2CLog log(WriteDetectorIni(kLogOn).c_str(), 0); }

    // Read after the log object is gone, so the contents can no longer change. The exact size
    // shows that nothing but the banner was written.
    const std::string contents = ReadWholeFile(kLogName);
    ASSERT_EQ(contents.size(), kBannerLength) << contents;
    EXPECT_TRUE(contents.starts_with(kBannerStart)) << contents;
    EXPECT_TRUE(contents.ends_with(kBannerEnd)) << contents;
    EXPECT_TRUE(
        OrvelTest::IsTimeStamp(contents.substr(kBannerStart.size(), OrvelTest::kStampLength)))
        << contents;
}

TEST(TextLogFile, EachRunAppendsItsBannerAfterTheEarlierLines) {
    OrvelTest::FreshWorkingDirectory directory;
    const std::string ini = WriteDetectorIni(kLogOn);
    std::ofstream(kLogName, std::ios::binary) << "earlier run\n";
    {
        TI2CLog log(ini.c_str(), 0);
        log.LogWrite(72, 1, 60);
    }
    { TI2CLog log(ini.c_str(), 0); }

    const std::vector<std::string> lines = ReadLines(kLogName);
    // The six lines are the old text, an empty line and banner for the first run, its one record,
    // and an empty line and banner for the second run. The empty lines come from the newline that
    // begins each banner.
    ASSERT_EQ(lines.size(), 6u);
    EXPECT_EQ(lines[0], "earlier run");
    EXPECT_EQ(lines[1], "");
    EXPECT_TRUE(lines[2].starts_with("=================== New Log "));
    EXPECT_EQ(OrvelTest::WithoutStamp(lines[3]), ":  I2C_WR:72-1-60");
    EXPECT_EQ(lines[4], "");
    EXPECT_TRUE(lines[5].starts_with("=================== New Log "));
}

TEST(TextLogFile, FileOfExactlyTheThresholdStaysWhole) {
    OrvelTest::FreshWorkingDirectory directory;
    WriteMarkedLog(TTextLogFile::kTrimThreshold);
    { TI2CLog log(WriteDetectorIni(kLogOn).c_str(), 0); }
    // The threshold itself is still allowed: the file keeps all its bytes and only grows by the
    // banner.
    EXPECT_EQ(fs::file_size(kLogName), TTextLogFile::kTrimThreshold + kBannerLength);
}

TEST(TextLogFile, FileOneByteOverTheThresholdKeepsItsLastTenMebibytes) {
    OrvelTest::FreshWorkingDirectory directory;
    WriteMarkedLog(TTextLogFile::kTrimThreshold + 1);
    { TI2CLog log(WriteDetectorIni(kLogOn).c_str(), 0); }

    // One byte more and the file is cut to kTrimmedSize, not to the threshold. The banner comes on
    // top of that, so trimming has to happen before the banner is written.
    ASSERT_EQ(fs::file_size(kLogName), TTextLogFile::kTrimmedSize + kBannerLength);
    const std::string contents = ReadWholeFile(kLogName);
    // If one byte too many were kept, the file would begin with X; one too few and it would begin
    // with EPT.
    EXPECT_EQ(contents.substr(0, 4), "KEPT");
    // Takes the last 5 kept bytes and the start of the banner together, so nothing may be lost or
    // inserted where they meet.
    EXPECT_EQ(contents.substr(TTextLogFile::kTrimmedSize - 5, 5 + kBannerStart.size()),
              "TAIL\n" + kBannerStart);
    // The copy carries the log's name with a leading tilde and must not remain after a successful
    // trim.
    EXPECT_FALSE(fs::exists(std::string("~") + kLogName));
}

TEST(TextLogFile, LogStaysWholeWhenItsTrimmedCopyCannotBeMade) {
    OrvelTest::FreshWorkingDirectory directory;
    const uint64_t size = TTextLogFile::kTrimThreshold + 1;
    WriteMarkedLog(size);
    // A directory in the place of the copy: the copy cannot be written.
    fs::create_directory(std::string("~") + kLogName);

    { TI2CLog log(WriteDetectorIni(kLogOn).c_str(), 0); }

    // Without a copy the old log must not be touched, and the new run still appends its banner to
    // it.
    EXPECT_EQ(fs::file_size(kLogName), size + kBannerLength);
    EXPECT_TRUE(fs::is_directory(std::string("~") + kLogName));
}

TEST(TextLogFile, StampIsTheUtcDateAndTimeOfTheSdkClockInEveryTimeZone) {
    OrvelTest::FreshWorkingDirectory directory;
    TI2CLog log(WriteDetectorIni(kLogOn).c_str(), 0);
    // Far east and far west of UTC: at any hour of the day the local date differs from the
    // UTC date in one of them.
    for (const char* zone : {"<+14>-14", "<-12>+12"}) {
        // POSIX zone strings count hours west of UTC as positive, so the first zone is UTC+14 and
        // the second UTC-12. At 11:00 UTC the first is at 01:00 on the next day and the second at
        // 23:00 on the day before.
        ScopedTimeZone timeZone(zone);
        const std::string before = StampText(Now());
        log.LogWrite(72, 1, 60);
        const std::string after = StampText(Now());

        const std::string line = ReadLines(kLogName).back();
        const std::string stamp = line.substr(0, OrvelTest::kStampLength);
        // The line is written between the two readings, so its stamp must lie between them. A
        // stamp in local time would be hours away from both.
        EXPECT_LE(before, stamp) << zone;
        EXPECT_LE(stamp, after) << zone;
    }
}

TEST(TextLogFile, EditableLogRecreatesADeletedFileWithoutBanner) {
    OrvelTest::FreshWorkingDirectory directory;
    TI2CLog log(WriteDetectorIni("LogI2C=1\nEditableI2CLog=1\n").c_str(), 0);
    log.LogWrite(72, 1, 1);
    fs::remove(kLogName);
    log.LogWrite(72, 1, 2);

    const std::vector<std::string> lines = ReadLines(kLogName);
    // The first record and the banner went with the deleted file, and only the later record is in
    // the new one.
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(OrvelTest::WithoutStamp(lines[0]), ":  I2C_WR:72-1-2");
}

TEST(TextLogFile, NormalLogKeepsWritingToTheFileItHasOpen) {
    OrvelTest::FreshWorkingDirectory directory;
    TI2CLog log(WriteDetectorIni(kLogOn).c_str(), 0);
    // On POSIX systems an open file follows a rename, so the next line goes to the moved file. A
    // log that opened its file by name for each line would create the old name again.
    fs::rename(kLogName, "moved.txt");
    log.LogWrite(72, 1, 2);

    EXPECT_FALSE(fs::exists(kLogName));
    EXPECT_EQ(LoggedTexts("moved.txt"), std::vector<std::string>{":  I2C_WR:72-1-2"});
}

TEST(TextLogFile, LinesAfterAFailedOpenTryTheFileAgain) {
    OrvelTest::FreshWorkingDirectory directory;
    fs::create_directory(kLogName);  // the log cannot be opened
    TI2CLog log(WriteDetectorIni(kLogOn).c_str(), 0);
    // The failed open is not reported to the caller. This line is lost, not kept for later, as the
    // expected texts below show.
    EXPECT_EQ(log.LogWrite(72, 1, 1), TTextLogFile::kDone);

    fs::remove(kLogName);
    log.LogWrite(72, 1, 2);
    log.LogWrite(72, 1, 3);

    EXPECT_EQ(LoggedTexts(kLogName),
              (std::vector<std::string>{":  I2C_WR:72-1-2", ":  I2C_WR:72-1-3"}));
    // LoggedTexts skips banners and empty lines, so the raw line count is needed to show that
    // neither was written.
    EXPECT_EQ(ReadLines(kLogName).size(), 2u) << "no banner after the open";
}

TEST(TextLogFile, LinesOfConcurrentWritersStayWhole) {
    OrvelTest::FreshWorkingDirectory directory;
    constexpr int kThreads = 4;
    constexpr int kLinesEach = 300;
    {
        TI2CLog log(WriteDetectorIni("LogI2C=1\nHexI2C=1\n").c_str(), 0);
        std::vector<std::thread> writers;
        for (int t = 0; t < kThreads; ++t) {
            // The log is captured by reference and outlives the writers, which are joined inside
            // its scope. The index is copied because the loop goes on changing it.
            writers.emplace_back([&log, t] {
                const uint8_t bytes[12] = {
                    static_cast<uint8_t>(t), 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};
                for (int i = 0; i < kLinesEach; ++i) {
                    log.LogBurstRead(static_cast<uint8_t>(t), 12, bytes);
                }
            });
        }
        for (std::thread& writer : writers) {
            writer.join();
        }
    }
    const std::vector<std::string> texts = LoggedTexts(kLogName);
    // 4 threads with 300 lines each must give exactly 1200 lines, so no line may be lost or split.
    ASSERT_EQ(texts.size(), static_cast<std::size_t>(kThreads * kLinesEach));
    for (const std::string& text : texts) {
        // Position 13 is the digit right after ": I2C_BRD:0x0". Thread numbers run from 0 to 3, so
        // one digit is enough. The same digit must return as the first data byte, which exposes a
        // line put together from two threads.
        const char device = text[13];
        EXPECT_EQ(text, std::string(": I2C_BRD:0x0") + device + "-0012-[0x0" + device +
                            ", 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0A, 0x0B]");
    }
}
