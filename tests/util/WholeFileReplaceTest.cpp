// Whole-file replacement: the new file takes the old one's place with its permissions, a step
// that fails is reported by its own error, with the old file as it was and nothing left beside it,
// and the clean-up removes the fresh files no writer holds and nothing else.
#include "util/WholeFileReplace.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <span>
#include <string>
#include <vector>

#include "support/FileContents.h"
#include "support/FileSizeLimit.h"
#include "support/TempDirectory.h"

namespace fs = std::filesystem;

namespace {

using OrvelUtility::RemoveStaleFreshFiles;
using OrvelUtility::ReplaceWholeFile;

std::error_code Replace(const fs::path& file, const std::string& contents) {
    return ReplaceWholeFile(file, std::as_bytes(std::span(contents)));
}

fs::perms PermissionsOf(const fs::path& file) {
    return fs::status(file).permissions();
}

std::vector<std::string> NamesIn(const fs::path& folder) {
    std::vector<std::string> names;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder)) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace

TEST(WholeFileReplace, TakesTheOldFilesPlaceAndPermissions) {
    const OrvelTest::TempDirectory folder("orvel_replace_");
    const fs::path file = folder / "kept.bin";
    const mode_t umask = ::umask(077);
    ASSERT_FALSE(Replace(file, "first"));
    EXPECT_EQ(PermissionsOf(file), static_cast<fs::perms>(0644)) << "a new file ignores the umask";
    fs::permissions(file, static_cast<fs::perms>(0600));
    ASSERT_FALSE(Replace(file, std::string("second\0bytes", 12)));
    ::umask(umask);
    EXPECT_EQ(OrvelTest::ReadWholeFile(file), std::string("second\0bytes", 12));
    EXPECT_EQ(PermissionsOf(file), static_cast<fs::perms>(0600));
    EXPECT_EQ(NamesIn(folder.Path()), std::vector<std::string>{"kept.bin"});
}

// Each step's failure as its own error: creating the fresh file (no folder), writing it (past the
// size limit) and renaming it (over a folder).
TEST(WholeFileReplace, AFailedStepGivesItsErrorAndLeavesTheFolderAsItWas) {
    const OrvelTest::TempDirectory folder("orvel_replace_");
    const std::string old = "the old contents";
    std::ofstream(folder / "kept.bin") << old;
    fs::create_directories(folder / "a folder" / "inside");
    constexpr rlim_t kMostBytes = 4096;
    const struct {
        const char* step;
        fs::path file;
        std::size_t bytes;
        int expected;
    } cases[] = {
        {"create", folder / "missing" / "kept.bin", 10, ENOENT},
        {"write", folder / "kept.bin", kMostBytes + 1, EFBIG},
        {"rename", folder / "a folder", 10, EISDIR},
    };
    for (const auto& c : cases) {
        const int error = OrvelTest::RunWithFileSizeLimit(
            kMostBytes, [&] { return Replace(c.file, std::string(c.bytes, 'x')).value(); });
        EXPECT_EQ(error, c.expected) << c.step;
    }
    EXPECT_EQ(OrvelTest::ReadWholeFile(folder / "kept.bin"), old);
    EXPECT_EQ(NamesIn(folder.Path()), (std::vector<std::string>{"a folder", "kept.bin"}));
    EXPECT_TRUE(fs::is_directory(folder / "a folder" / "inside"));
}

// A killed writer's fresh file goes; a writer's fresh file that it holds locked stays, and so do
// the user's own files beside the file, also those whose names look like a fresh file's.
TEST(WholeFileReplace, CleanUpRemovesOnlyFreshFilesNoWriterHolds) {
    const OrvelTest::TempDirectory folder("orvel_replace_");
    const fs::path file = folder / "state";
    ASSERT_FALSE(Replace(file, "kept"));
    for (const char* name : {"state.fresh-Ab12Yz", "state.fresh-HeLd01", "state.backup",
                             "state.fresh-ab", "state.fresh-ab.cd1", "states.fresh-Ab12Yz"}) {
        std::ofstream(folder / name) << "bytes";
    }
    const int held = ::open((folder / "state.fresh-HeLd01").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(held, 0);
    ASSERT_EQ(::flock(held, LOCK_EX | LOCK_NB), 0);
    RemoveStaleFreshFiles(file);
    ::close(held);
    EXPECT_EQ(
        NamesIn(folder.Path()),
        (std::vector<std::string>{"state", "state.backup", "state.fresh-HeLd01", "state.fresh-ab",
                                  "state.fresh-ab.cd1", "states.fresh-Ab12Yz"}));
    EXPECT_EQ(OrvelTest::ReadWholeFile(file), "kept");
}
