/*
 * Checks where TConfigFile takes a configuration file from: the disk, the archive or the camera.
 * The fixture writes an INI file with the TryDir switch into a temporary directory, and a test
 * then builds a TConfigFile on it and calls Open. The copies of BV.txt differ in text between the
 * sources, so what is read shows which source was used. CameraItems registers itself through
 * SetConfigFileCameraSource, so it has to be alive while a test wants a camera to be asked.
 */
#include "util/ConfigFile.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>

#include "support/TempDirectory.h"
#include "util/ConfigFileCameraSource.h"

namespace {

// First line of the archive member BV.txt.
constexpr const char* kArchivedBVStart = "300\t0.12";

// Reads line by line, as the users of configuration files do, which leaves the stream at its end.
std::string ReadAll(std::istream& stream) {
    std::string contents;
    // The loop ends when getline fails, which sets the end-of-file bit that the tests on exhausted
    // streams need. A last line without a newline gains one here ("a" gives "a\n"), so the
    // expected texts end in a newline.
    for (std::string line; std::getline(stream, line);) {
        contents += line + "\n";
    }
    return contents;
}

std::string FirstLine(std::istream& stream) {
    std::string line;
    std::getline(stream, line);
    return line;
}

// Stands in for the current camera: its configuration-file source and the items it stores.
class CameraItems : public IConfigFileCameraSource {
public:
    // The registered source is shared state. The destructor sets it to null instead of restoring
    // an earlier one, so two of these must not overlap.
    explicit CameraItems(std::int32_t source) : mSource(source) { SetConfigFileCameraSource(this); }
    ~CameraItems() override { SetConfigFileCameraSource(nullptr); }

    void Store(const std::string& name, const std::string& contents) { mItems[name] = contents; }
    int Requests() const { return mRequests; }

    std::int32_t GetConfigFileSource() const override { return mSource; }
    std::unique_ptr<std::istream> OpenConfigFileFromCamera(const char* filePath) override {
        // Counted before the look-up, so a request for an item the camera lacks counts too:
        // "absent.txt" with source 0 expects one request and no stream.
        ++mRequests;
        // Only the last part of the path is the key, and the map compares it with case.
        const auto item = mItems.find(std::filesystem::path(filePath).filename().string());
        if (item == mItems.end()) {
            return nullptr;
        }
        return std::make_unique<std::istringstream>(item->second);
    }

private:
    std::int32_t mSource;
    std::map<std::string, std::string> mItems;
    int mRequests = 0;
};

class ConfigFileTest : public ::testing::Test {
protected:
    // Every test starts with TryDir=0. A test that wants the disk calls SetTryDir(true) before it
    // builds its TConfigFile.
    void SetUp() override { SetTryDir(false); }

    void SetTryDir(bool tryDir) const {
        // The temporary stream truncates the old file and closes at the end of the statement, so
        // the new setting is complete on disk before the next line runs.
        std::ofstream(mIniPath) << "[System]\nTryDir=" << (tryDir ? 1 : 0) << "\n";
    }

    std::string WriteFile(const std::filesystem::path& relative,
                          const std::string& contents) const {
        const std::filesystem::path path = mDirectory / relative;
        // An ofstream does not create missing folders, and without them the write would fail
        // silently.
        std::filesystem::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary) << contents;
        return path.string();
    }

    std::string PathOf(const std::string& relative) const {
        return (mDirectory / relative).string();
    }

    // Must stay above mIniPath: members are initialised in the order of declaration, and the INI
    // path is made from this directory.
    const OrvelTest::TempDirectory mDirectory{"orvel_config_"};
    const std::string mIniPath = (mDirectory / "detector.ini").string();
};

}  // namespace

TEST_F(ConfigFileTest, WithoutTryDirTheArchiveMemberIsUsedEvenWhenTheDiskHasTheFile) {
    const std::string onDisk = WriteFile("BV.txt", "disk copy\n");
    TConfigFile file(onDisk.c_str(), mIniPath.c_str());
    std::istream* const stream = file.Open(false);
    ASSERT_NE(stream, nullptr);
    EXPECT_EQ(FirstLine(*stream), kArchivedBVStart);
    EXPECT_TRUE(file.IsFromArchive());
}

TEST_F(ConfigFileTest, WithTryDirTheDiskFileIsUsed) {
    SetTryDir(true);
    const std::string onDisk = WriteFile("BV.txt", "disk copy\n");
    TConfigFile file(onDisk.c_str(), mIniPath.c_str());
    std::istream* const stream = file.Open(false);
    ASSERT_NE(stream, nullptr);
    EXPECT_EQ(ReadAll(*stream), "disk copy\n");
    EXPECT_FALSE(file.IsFromArchive());
}

TEST_F(ConfigFileTest, WithTryDirAFileMissingOnDiskComesFromTheArchive) {
    SetTryDir(true);
    TConfigFile file(PathOf("BV.txt").c_str(), mIniPath.c_str());
    std::istream* const stream = file.Open(false);
    ASSERT_NE(stream, nullptr);
    EXPECT_EQ(FirstLine(*stream), kArchivedBVStart);
    EXPECT_TRUE(file.IsFromArchive());
}

TEST_F(ConfigFileTest, DiskLookUpIgnoresCaseAndTakesBackslashes) {
    SetTryDir(true);
    WriteFile("Patterns/Head Files/Emccd512_2N.PAT", "disk pattern\n");
    // The folder and file names differ in case from those written above, while the temporary
    // directory keeps its own spelling and separators, so the path mixes both kinds of slash.
    const std::string asWritten =
        mDirectory.Path().string() + "\\PATTERNS\\head files\\EMCCD512_2n.pat";
    TConfigFile file(asWritten.c_str(), mIniPath.c_str());
    std::istream* const stream = file.Open(false);
    ASSERT_NE(stream, nullptr);
    EXPECT_EQ(ReadAll(*stream), "disk pattern\n");
    EXPECT_FALSE(file.IsFromArchive());
}

TEST_F(ConfigFileTest, ArchiveLookUpIgnoresCaseAndFolders) {
    TConfigFile file("C:\\Program Files\\Orvel\\MSTR+EMCCD512.MST", mIniPath.c_str());
    std::istream* const stream = file.Open(false);
    ASSERT_NE(stream, nullptr);
    EXPECT_NE(ReadAll(*stream).find("<SIHSIN>"), std::string::npos);
}

// With TryDir on, both the disk and the archive can be searched, so null means that neither has
// the name.
TEST_F(ConfigFileTest, NoSourceHavingTheFileGivesNull) {
    SetTryDir(true);
    TConfigFile file(PathOf("nowhere.pat").c_str(), mIniPath.c_str());
    EXPECT_EQ(file.Open(false), nullptr);
    EXPECT_EQ(file.Open(true), nullptr);  // no camera installed
    EXPECT_FALSE(file.IsFromArchive());
}

TEST_F(ConfigFileTest, SourcesFollowTheCameraSettingAndTheCameraMemoryFlag) {
    // TryDir stays 0, so the disk plays no part in these rows. Source 0 takes the archive first
    // and then the camera, source 1 leaves the camera out, and source 2 asks the camera without
    // falling back to the archive. Without permission for the camera, source 2 reads the archive:
    // BV.txt then gives the archived line with 0 requests.
    struct Case {
        std::int32_t source;
        bool cameraAllowed;
        const char* name;
        const char* expectedStart;  // null: no stream
        int cameraRequests;
    };
    // BV.txt is in the archive and the camera; camera.txt only in the camera.
    const Case cases[] = {
        {0, true, "BV.txt", kArchivedBVStart, 0},  {0, true, "camera.txt", "camera item", 1},
        {0, true, "absent.txt", nullptr, 1},       {0, false, "camera.txt", nullptr, 0},
        {1, true, "BV.txt", kArchivedBVStart, 0},  {1, true, "camera.txt", nullptr, 0},
        {2, true, "BV.txt", "camera BV", 1},       {2, true, "absent.txt", nullptr, 1},
        {2, false, "BV.txt", kArchivedBVStart, 0}, {2, false, "camera.txt", nullptr, 0},
    };
    for (const Case& c : cases) {
        // A new camera for each row starts its count at 0, and its destructor unregisters it
        // before the next one registers.
        CameraItems camera(c.source);
        camera.Store("BV.txt", "camera BV\n");
        camera.Store("camera.txt", "camera item\n");
        TConfigFile file(c.name, mIniPath.c_str());
        std::istream* const stream = file.Open(c.cameraAllowed);
        const std::string label = std::string(c.name) + " source " + std::to_string(c.source) +
                                  (c.cameraAllowed ? " camera allowed" : " camera not allowed");
        if (c.expectedStart == nullptr) {
            EXPECT_EQ(stream, nullptr) << label;
        } else {
            ASSERT_NE(stream, nullptr) << label;
            EXPECT_EQ(FirstLine(*stream), c.expectedStart) << label;
        }
        EXPECT_EQ(camera.Requests(), c.cameraRequests) << label;
    }
}

TEST_F(ConfigFileTest, OpenReturnsTheUnreadStreamAgain) {
    TConfigFile file("BV.txt", mIniPath.c_str());
    std::istream* const first = file.Open(false);
    ASSERT_NE(first, nullptr);
    // Nothing was read in between, so the same pointer must come back.
    EXPECT_EQ(file.Open(false), first);
}

TEST_F(ConfigFileTest, ExhaustedStreamIsLookedUpAfreshFromDiskOrArchive) {
    TConfigFile file("BV.txt", mIniPath.c_str());
    std::istream* stream = file.Open(false);
    ASSERT_NE(stream, nullptr);
    const std::string contents = ReadAll(*stream);
    // The end-of-file state is what makes the next Open look the file up again, so it is confirmed
    // first.
    ASSERT_TRUE(stream->eof());

    stream = file.Open(false);
    ASSERT_NE(stream, nullptr);
    EXPECT_EQ(ReadAll(*stream), contents);
}

TEST_F(ConfigFileTest, ExhaustedStreamOfACameraOnlySourceIsNotLookedUpAgain) {
    CameraItems camera(IConfigFileCameraSource::kCameraOnly);
    camera.Store("camera.txt", "camera item\n");
    TConfigFile file("camera.txt", mIniPath.c_str());
    std::istream* const stream = file.Open(true);
    ASSERT_NE(stream, nullptr);
    EXPECT_EQ(ReadAll(*stream), "camera item\n");

    // Unlike the archive case above, the same stream comes back still at its end, and the request
    // count stays at 1.
    EXPECT_EQ(file.Open(true), stream);
    EXPECT_TRUE(stream->eof());
    EXPECT_EQ(camera.Requests(), 1);
}

TEST_F(ConfigFileTest, NamesOverThePathLimitAreRefused) {
    SetTryDir(true);
    // A real file whose full path is exactly at the limit opens; one a character longer that
    // also exists on disk is refused.
    const std::string base = mDirectory.Path().string() + "/";
    // Length left for the folders. If the limit were 100 and the base 30 characters, "/f.txt"
    // would take 6 and leave 64: 32 of 'a', a slash and 31 of 'b'.
    const std::size_t fill =
        TConfigFile::kMaxPathLength - base.size() - std::string("/f.txt").size();
    // Keeps both folder names non-empty: the smallest fill accepted, 21, gives 10 of 'a', a slash
    // and 10 of 'b'.
    ASSERT_GT(fill, 20u);
    const std::string folder =
        std::string(fill / 2, 'a') + "/" + std::string(fill - fill / 2 - 1, 'b');
    const std::string atLimit = WriteFile(folder + "/f.txt", "at limit\n");
    const std::string overLimit = WriteFile(folder + "/ff.txt", "over limit\n");
    ASSERT_EQ(atLimit.size(), TConfigFile::kMaxPathLength);
    ASSERT_EQ(overLimit.size(), TConfigFile::kMaxPathLength + 1);

    TConfigFile fits(atLimit.c_str(), mIniPath.c_str());
    ASSERT_NE(fits.Open(false), nullptr);
    TConfigFile refused(overLimit.c_str(), mIniPath.c_str());
    EXPECT_EQ(refused.Open(false), nullptr);
    TConfigFile noName(nullptr, mIniPath.c_str());
    EXPECT_EQ(noName.Open(false), nullptr);

    // BV.txt is in the archive, so the null below comes from the INI path's length alone.
    const std::string longIni(TConfigFile::kMaxPathLength + 1, 'i');
    TConfigFile longIniPath("BV.txt", longIni.c_str());
    EXPECT_EQ(longIniPath.Open(false), nullptr);
    TConfigFile noIniPath("BV.txt", nullptr);  // no INI file: archive only
    EXPECT_NE(noIniPath.Open(false), nullptr);
}
