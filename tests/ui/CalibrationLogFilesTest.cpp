// The compressed log and result files: names, numbers, the zlib format and the text.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "FrontEndFixture.h"
#include "LogSoFar.h"
#include "ui/BrixelLogWindow.h"
#include "ui/CalibrationLogFiles.h"
#include "ui/ToolError.h"

#include <QPlainTextEdit>

namespace UiTest {
namespace {

using CalibrationLogFilesTest = FrontEndTest;

// Gives the bytes as stored, still compressed, where FileText gives the plain text. A file that
// cannot be opened yields an empty string.
std::string RawBytes(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), {}};
}

TEST_F(CalibrationLogFilesTest, CameraFilesAreNamedBySerialAndNumberAndHoldOneZlibStream) {
    mClock.SetSeconds(86400);
    TCalibrationLogFiles files(mClock);
    files.Open(4321);
    files.Write("abc");
    files.Write("");
    files.Close();
    files.WriteResult(4321, "the report");
    // Opening writes the version line, and each Write ends its text with a newline, so the empty
    // Write shows up as the second "\n" after "abc".
    EXPECT_EQ(FileText("X-4321-EMCalibration86400.log"), "Brixel Version 4.2\nabc\n\n");
    // The result gets neither version line nor newline, and can be written after the log is
    // closed.
    EXPECT_EQ(FileText("X-4321-EMCalibration86400.emc"), "the report");
    const std::string raw = RawBytes(mDirectory.Path() / "X-4321-EMCalibration86400.log");
    ASSERT_GE(raw.size(), 2u);
    // 0x78 names deflate with a 32 KiB window. The next byte holds the level bits, zero for the
    // fastest levels, and a check that makes the pair divisible by 31: 0x7801 = 30721 = 31 * 991.
    EXPECT_EQ(static_cast<unsigned char>(raw[0]), 0x78);
    EXPECT_EQ(static_cast<unsigned char>(raw[1]), 0x01) << "compression level 1";
}

// The clock's seconds are the file's number, so the second Open meets the name of the first and
// "first" is lost. No Close comes between the Opens: "second" must still be complete in file 86400
// after the third Open has moved on to 86401.
TEST_F(CalibrationLogFilesTest, ReopeningWithinOneSecondTruncatesAndANewSecondGivesANewFile) {
    TCalibrationLogFiles files(mClock);
    files.Open(std::nullopt);
    files.Write("first");
    files.Open(std::nullopt);
    files.Write("second");
    mClock.Advance(1);
    files.Open(std::nullopt);
    files.Close();
    EXPECT_EQ(FileText("UnknownCam-EMCalibration86400.log"), "Brixel Version 4.2\nsecond\n");
    EXPECT_EQ(FileText("UnknownCam-EMCalibration86401.log"), "Brixel Version 4.2\n");
}

TEST_F(CalibrationLogFilesTest, LogAfterCloseOpensANewNumberedFileAndWithoutEngineNoResult) {
    mWindow->Log("one");
    mWindow->CloseLogFile();
    // Without this step "two" would go to the same name and truncate the file that holds "one".
    mClock.Advance(5);
    mWindow->Log("two");
    mWindow->CloseLogFile();
    mWindow->WriteEmcFile();
    EXPECT_EQ(FileText("UnknownCam-EMCalibration86400.log"), "Brixel Version 4.2\none\n");
    EXPECT_EQ(FileText("UnknownCam-EMCalibration86405.log"), "Brixel Version 4.2\ntwo\n");
    for (const auto& entry : std::filesystem::directory_iterator(mDirectory.Path())) {
        EXPECT_NE(entry.path().extension(), ".emc");
    }
}

// A compressor holds short input back, so each line has to be flushed through to the file for this
// to pass. The partial reads happen while the stream has no end yet; FileText is used only after
// the close.
TEST_F(CalibrationLogFilesTest, EachLineIsInTheFileAsSoonAsItIsLogged) {
    const std::filesystem::path path = mDirectory.Path() / "UnknownCam-EMCalibration86400.log";
    mWindow->Log("first");
    EXPECT_EQ(InflateLogSoFar(path), "Brixel Version 4.2\nfirst\n");
    mWindow->Log("second");
    EXPECT_EQ(InflateLogSoFar(path), "Brixel Version 4.2\nfirst\nsecond\n");
    mWindow->CloseLogFile();
    EXPECT_EQ(FileText("UnknownCam-EMCalibration86400.log"), "Brixel Version 4.2\nfirst\nsecond\n")
        << "a complete stream at the end";
}

TEST_F(CalibrationLogFilesTest, DateLineHasSpacePaddedHourAndHundredths) {
    mWindow->WriteDateTime();
    mWindow->CloseLogFile();
    const std::string text = FileText("UnknownCam-EMCalibration86400.log");
    EXPECT_TRUE(text.starts_with("Brixel Version 4.2\nCurrent Date & Time = ")) << text;
    // Of the two spaces before the 9, one separates the date and one pads the hour to two places.
    // Minutes, seconds and hundredths are padded with zeros. The date itself is not checked.
    EXPECT_TRUE(text.ends_with("  9:05:03.07\n")) << text;
}

// Three kinds of unreadable file: a stream without its end, data that is not zlib, and a missing
// path. The earlier text must survive each, so the viewer may replace it only once a file has been
// read successfully.
TEST_F(CalibrationLogFilesTest, AnOpenLogOrForeignDataCannotBeViewedAndTheViewStays) {
    mWindow->Log("still being written");
    TBrixelLogWindow& viewer = *mWindow->LogWindow();
    viewer.log->setPlainText("earlier");
    const std::filesystem::path open = mDirectory.Path() / "UnknownCam-EMCalibration86400.log";
    const std::filesystem::path foreign = mDirectory.Path() / "plain.log";
    std::ofstream(foreign) << "not compressed at all";
    for (const std::filesystem::path& path : {open, foreign, mDirectory.Path() / "missing.log"}) {
        // Cleared on each pass, so the error of one file cannot satisfy the check for the next.
        mMessages.Clear();
        viewer.LoadLogFile(path);
        EXPECT_EQ(mMessages.Last("Error").text, "Error opening file") << path;
        EXPECT_EQ(viewer.log->toPlainText().toStdString(), "earlier");
    }
    mWindow->CloseLogFile();
    // The same path loads once the log is closed, which shows that only the unfinished stream
    // stood in the way.
    viewer.LoadLogFile(open);
    EXPECT_TRUE(viewer.log->toPlainText().startsWith("Brixel Version 4.2\nstill being written"));
}

TEST_F(CalibrationLogFilesTest, ALogThatCannotBeCreatedIsAToolError) {
    // A directory that already bears the log's name makes creating the file fail, whatever the
    // user's permissions.
    std::filesystem::create_directory(mDirectory.Path() / "UnknownCam-EMCalibration86400.log");
    TCalibrationLogFiles files(mClock);
    EXPECT_THROW(files.Open(std::nullopt), TToolError);
    EXPECT_FALSE(files.IsOpen());
}

// The error must reach the caller rather than vanish in the failure handling, and calibration must
// stay disabled afterwards.
TEST_F(CalibrationLogFilesTest, AnInitialisationWhoseFailureCannotBeLoggedLetsTheErrorOut) {
    std::filesystem::create_directory(mDirectory.Path() / "UnknownCam-EMCalibration86400.log");
    EXPECT_THROW(mWindow->InitialiseCamera(), TToolError);
    EXPECT_FALSE(mWindow->pb_calibrate->isEnabled());
}

}  // namespace
}  // namespace UiTest
