/*
 * Exercises a lookup that turns a path in any letter case, with either kind of slash, into the
 * path of a regular file as it is spelled on disk. Before each test a small tree is built under
 * the temporary directory, and it is removed afterwards. The expectations need a case-sensitive
 * file system, because one test keeps readme.txt and README.txt side by side.
 */
#include "platform/CaseInsensitivePath.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

using OrvelPlatform::FindFileIgnoringCase;

namespace {

class CaseInsensitivePath : public ::testing::Test {
protected:
    void SetUp() override {
        const auto* const test = ::testing::UnitTest::GetInstance()->current_test_info();
        // The process id and the test name keep test processes that run at the same time out of
        // each other's trees.
        mDirectory = std::filesystem::temp_directory_path() /
                     ("orvel_case_" + std::to_string(::getpid()) + "_" + test->name());
        std::filesystem::create_directories(mDirectory / "Firmware" / "USB");
        Touch("Firmware/USB/Loader.HEX");
        Touch("Firmware/readme.txt");
    }
    void TearDown() override { std::filesystem::remove_all(mDirectory); }

    void Touch(const std::string& relative) const { std::ofstream(mDirectory / relative) << "x"; }
    std::string Under(const std::string& relative) const {
        return mDirectory.string() + "/" + relative;
    }

    std::filesystem::path mDirectory;
};

}  // namespace

TEST_F(CaseInsensitivePath, FindsTheFileAsSpelledOnDisk) {
    const std::filesystem::path expected = mDirectory / "Firmware/USB/Loader.HEX";
    for (const char* asked : {"Firmware/USB/Loader.HEX", "firmware/usb/loader.hex",
                              "FIRMWARE\\Usb\\LOADER.hex", "firmware//usb/./Loader.hex"}) {
        const auto found = FindFileIgnoringCase(Under(asked));
        ASSERT_TRUE(found) << asked;
        EXPECT_TRUE(std::filesystem::equivalent(*found, expected)) << asked;
        EXPECT_EQ(found->filename(), "Loader.HEX") << asked;
    }
}

TEST_F(CaseInsensitivePath, RelativePathsStartAtTheWorkingDirectory) {
    const std::filesystem::path previous = std::filesystem::current_path();
    // The working directory belongs to the whole process, so it is put back before the first
    // assertion: a failing ASSERT_TRUE returns from the test at once.
    std::filesystem::current_path(mDirectory);
    const auto found = FindFileIgnoringCase("FIRMWARE\\README.TXT");
    std::filesystem::current_path(previous);
    ASSERT_TRUE(found);
    EXPECT_EQ(*found, std::filesystem::path("Firmware/readme.txt"));
}

TEST_F(CaseInsensitivePath, ExactSpellingWinsAndAmbiguityIsSettledByByteOrder) {
    Touch("Firmware/README.txt");
    const auto exact = FindFileIgnoringCase(Under("Firmware/readme.txt"));
    ASSERT_TRUE(exact);
    EXPECT_EQ(exact->filename(), "readme.txt");
    // ReadMe.txt matches neither file exactly. The two candidates differ at their first byte, 'R'
    // (0x52) against 'r' (0x72), so README.txt sorts first.
    const auto either = FindFileIgnoringCase(Under("Firmware/ReadMe.txt"));
    ASSERT_TRUE(either);
    EXPECT_EQ(either->filename(), "README.txt");
}

TEST_F(CaseInsensitivePath, OnlyRegularFilesAreFound) {
    EXPECT_FALSE(FindFileIgnoringCase(Under("firmware/usb")));
    EXPECT_FALSE(FindFileIgnoringCase(Under("firmware/missing.hex")));
    EXPECT_FALSE(FindFileIgnoringCase(Under("firmware/readme.txt/inner")));
    EXPECT_FALSE(FindFileIgnoringCase(Under("nofolder/loader.hex")));
    EXPECT_FALSE(FindFileIgnoringCase(""));
}
