/*
 * Checks where the SDK log is placed, when it is created and how older logs are kept. Set-up moves
 * the existing logs one backup number up, and the live file appears only once a record is written,
 * so a test that needs a log must both set up and write.
 */
#include "util/SdkLogFile.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "api/ProcessFrameFixture.h"
#include "support/FileContents.h"
#include "util/Log.h"

namespace fs = std::filesystem;

namespace {

using OrvelTest::ReadWholeFile;
using SdkLog = OrvelTest::ProcessFrameFixture;

// One start of the SDK: log set-up, then one record naming the run.
void StartRun(int run) {
    SetUpSDKLogFile();
    OrvelLog::Record{OrvelLog::Severity::info} << "run " << run;
}

}  // namespace

TEST_F(SdkLog, TemporaryFolderIsTmpdirElseTmp) {
    EXPECT_EQ(SdkTemporaryFolder(), mFolder.Path());
    ::setenv("TMPDIR", "", 1);
    // An empty value falls back just as an absent one does.
    EXPECT_EQ(SdkTemporaryFolder(), fs::path("/tmp"));
    ::unsetenv("TMPDIR");
    EXPECT_EQ(SdkTemporaryFolder(), fs::path("/tmp"));
}

TEST_F(SdkLog, FirstRunCreatesTheLogAtItsFirstRecordAtSeverityInfo) {
    SetUpSDKLogFile();
    EXPECT_TRUE(fs::is_empty(mFolder.Path()));
    EXPECT_EQ(OrvelLog::GetMaxSeverity(), OrvelLog::Severity::info);
    EXPECT_FALSE(OrvelLog::Enabled(OrvelLog::Severity::debug));

    OrvelLog::Record{OrvelLog::Severity::info} << "first";
    EXPECT_NE(ReadWholeFile(mFolder / "orvelsdk2.log").find("first"), std::string::npos);
    EXPECT_FALSE(fs::exists(mFolder / "orvelsdk2.1.bck"));
}

TEST_F(SdkLog, EachStartMovesTheLogsOneBackupUpKeepingFive) {
    // Seven starts overflow five backups: afterwards the live log holds run 7, backup 1 run 6 and
    // backup 5 run 2, while run 1 is gone.
    for (int run = 1; run <= 7; ++run) {
        StartRun(run);
    }
    EXPECT_NE(ReadWholeFile(mFolder / "orvelsdk2.log").find("run 7"), std::string::npos);
    for (int backup = 1; backup <= 5; ++backup) {
        const std::string content = ReadWholeFile(SdkLogBackupPath(mFolder.Path(), backup));
        EXPECT_NE(content.find("run " + std::to_string(7 - backup)), std::string::npos)
            << "backup " << backup;
        // The following run's record must be absent, or two runs would have shared one file.
        EXPECT_EQ(content.find("run " + std::to_string(8 - backup)), std::string::npos)
            << "backup " << backup;
    }
    EXPECT_FALSE(fs::exists(SdkLogBackupPath(mFolder.Path(), 6)));
    EXPECT_EQ(SdkLogBackupPath(mFolder.Path(), 1), mFolder / "orvelsdk2.1.bck");
}

TEST_F(SdkLog, MissingBackupsAreSkipped) {
    // With no backup 1, the live log fills that place while backup 2 still moves to 3.
    std::ofstream(mFolder / "orvelsdk2.2.bck") << "two";
    std::ofstream(mFolder / "orvelsdk2.log") << "live";
    RotateSdkLogFiles(mFolder.Path());
    EXPECT_EQ(ReadWholeFile(mFolder / "orvelsdk2.1.bck"), "live");
    EXPECT_EQ(ReadWholeFile(mFolder / "orvelsdk2.3.bck"), "two");
    EXPECT_FALSE(fs::exists(mFolder / "orvelsdk2.log"));
    EXPECT_FALSE(fs::exists(mFolder / "orvelsdk2.4.bck"));
}

TEST_F(SdkLog, WhatAnotherWriterStillWritesEndsUpInTheNewestBackup) {
    std::ofstream other(mFolder / "orvelsdk2.log", std::ios::binary);
    other << "before " << std::flush;
    RotateSdkLogFiles(mFolder.Path());
    // A POSIX rename leaves open descriptors on the same file, so the late text follows it into
    // the backup. Flushing puts it there before the file is read.
    other << "after" << std::flush;
    EXPECT_EQ(ReadWholeFile(mFolder / "orvelsdk2.1.bck"), "before after");
    EXPECT_FALSE(fs::exists(mFolder / "orvelsdk2.log"));
}
