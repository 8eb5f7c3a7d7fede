/*
 * Checks the lookup of a file whose path may differ from the disk in letter case and separators.
 * Each test gets a fresh temporary folder with a small tree, asks for paths in it and compares the
 * result with the spelling on disk.
 */
#include "util/CaseInsensitivePath.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "support/ScopedWorkingDirectory.h"
#include "support/TempDirectory.h"

using OrvelPlatform::FindFileIgnoringCase;

namespace {

class CaseInsensitivePath : public ::testing::Test {
protected:
    void SetUp() override {
        std::filesystem::create_directories(mDirectory / "Firmware" / "USB");
        Touch("Firmware/USB/Loader.HEX");
        Touch("Firmware/readme.txt");
    }

    // The stream is a temporary, so the file is written and closed when the statement ends. Its
    // folder must exist already.
    void Touch(const std::string& relative) const { std::ofstream(mDirectory / relative) << "x"; }
    std::string Under(const std::string& relative) const {
        return mDirectory.Path().string() + "/" + relative;
    }

    const OrvelTest::TempDirectory mDirectory{"orvel_case_"};
};

}  // namespace

TEST_F(CaseInsensitivePath, FindsTheFileAsSpelledOnDisk) {
    const std::filesystem::path expected = mDirectory / "Firmware/USB/Loader.HEX";
    // Backslashes, doubled slashes and "." steps are accepted as well as other letter case.
    for (const char* asked : {"Firmware/USB/Loader.HEX", "firmware/usb/loader.hex",
                              "FIRMWARE\\Usb\\LOADER.hex", "firmware//usb/./Loader.hex"}) {
        const auto found = FindFileIgnoringCase(Under(asked));
        ASSERT_TRUE(found) << asked;
        EXPECT_TRUE(std::filesystem::equivalent(*found, expected)) << asked;
        // equivalent() only proves that it is the same file; the name must also come back as the
        // disk spells it.
        EXPECT_EQ(found->filename(), "Loader.HEX") << asked;
    }
}

TEST_F(CaseInsensitivePath, RelativePathsStartAtTheWorkingDirectory) {
    const OrvelTest::ScopedWorkingDirectory inDirectory(mDirectory.Path());
    const auto found = FindFileIgnoringCase("FIRMWARE\\README.TXT");
    ASSERT_TRUE(found);
    // A relative request gives a relative result, not one completed with the working directory.
    EXPECT_EQ(*found, std::filesystem::path("Firmware/readme.txt"));
}

TEST_F(CaseInsensitivePath, ExactSpellingWinsAndAmbiguityIsSettledByByteOrder) {
    // Two names that differ only in case can stand side by side only on a case-sensitive file
    // system.
    Touch("Firmware/README.txt");
    const auto exact = FindFileIgnoringCase(Under("Firmware/readme.txt"));
    ASSERT_TRUE(exact);
    EXPECT_EQ(exact->filename(), "readme.txt");
    // Neither name matches exactly, so byte order decides: 'R' (0x52) comes before 'r' (0x72).
    const auto either = FindFileIgnoringCase(Under("Firmware/ReadMe.txt"));
    ASSERT_TRUE(either);
    EXPECT_EQ(either->filename(), "README.txt");
}

// A folder, a missing name, a path that goes on through a file, a missing folder and an empty path
// all give no result.
TEST_F(CaseInsensitivePath, OnlyRegularFilesAreFound) {
    EXPECT_FALSE(FindFileIgnoringCase(Under("firmware/usb")));
    EXPECT_FALSE(FindFileIgnoringCase(Under("firmware/missing.hex")));
    EXPECT_FALSE(FindFileIgnoringCase(Under("firmware/readme.txt/inner")));
    EXPECT_FALSE(FindFileIgnoringCase(Under("nofolder/loader.hex")));
    EXPECT_FALSE(FindFileIgnoringCase(""));
}
