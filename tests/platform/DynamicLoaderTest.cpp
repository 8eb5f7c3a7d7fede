/*
 * Drives a loader that opens a shared library by name, looks up functions in it and keeps a text
 * for the last error. A loader is built from a name, an optional directory and a flag that
 * confines the search to that directory; then come Open, GetFunction and Close. Successful loads
 * are mostly proved by calling the fixture library's entry, which answers 42. Failures are
 * provoked with absent names or with a text file that bears a library's name in a scratch
 * directory.
 */
#include "platform/DynamicLoader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "support/ScopedWorkingDirectory.h"
#include "support/TempDirectory.h"
#include "util/PathString.h"

using OrvelUtility::TOrvelDynamicLoader;

namespace {

constexpr const char* kFixtureName = "liborvelfixture.so";
constexpr const char* kFixtureEntry = "orvel_fixture_answer";

using AnswerFunction = int (*)();

// The build names the fixture's directory in ORVEL_TEST_FIXTURE_DIR; it puts the fixture beside
// the test programs, which is where a run without that variable looks.
std::string FixtureDirectory() {
    const char* const directory = std::getenv("ORVEL_TEST_FIXTURE_DIR");
    if (directory != nullptr && *directory != '\0') {
        return directory;
    }
    std::error_code error;
    const auto program = std::filesystem::read_symlink("/proc/self/exe", error);
    // The error_code overload reports a failed link read without throwing. The empty string
    // returned then makes SetUp fail with its message about the missing fixture.
    return error ? std::string() : program.parent_path().string();
}

// Answers -1 when the entry is missing, so a failed lookup shows up as a mismatch with 42 and not
// as a call through a null pointer.
int AnswerThrough(const TOrvelDynamicLoader& loader) {
    void* const entry = loader.GetFunction(kFixtureEntry);
    if (entry == nullptr) {
        return -1;
    }
    return reinterpret_cast<AnswerFunction>(entry)();
}

class DynamicLoader : public ::testing::Test {
protected:
    void SetUp() override {
        // A fatal failure in SetUp keeps GoogleTest from running the test body, so a missing
        // fixture is reported once per test with its cause and not as a string of load errors.
        ASSERT_TRUE(std::filesystem::exists(FixtureDirectory() + "/" + kFixtureName))
            << "no " << kFixtureName << " in '" << FixtureDirectory()
            << "' (ORVEL_TEST_FIXTURE_DIR names its directory)";
    }

    // A file that has the name of a library but is no library.
    void WriteNotALibrary(const char* name) const {
        std::ofstream(mScratch / name) << "this is text, not a shared object\n";
    }

    TPathString Scratch() const { return TPathString(mScratch.Path().c_str()); }

    const OrvelTest::TempDirectory mScratch{"orvel_loader_"};
};

}  // namespace

TEST_F(DynamicLoader, LoadsFromTheDirectoryGivenInAnyForm) {
    const std::string directory = FixtureDirectory();
    std::string backSlashed = directory;
    std::replace(backSlashed.begin(), backSlashed.end(), '/', '\\');
    // A directory /opt/fix, for example, is tried as /opt/fix, as /opt/fix/ and as \opt\fix.
    for (const std::string& form : {directory, directory + "/", backSlashed}) {
        const TPathString path(form.c_str());
        // The final true confines the search to the given directory, so a form that is not
        // understood cannot be hidden by a hit elsewhere.
        TOrvelDynamicLoader loader(TPathString(kFixtureName), &path, true);
        EXPECT_STREQ(loader.ErrorText(), "No Error");
        ASSERT_EQ(loader.Open(), TOrvelDynamicLoader::kLoaded)
            << form << ": " << loader.ErrorText();
        EXPECT_STREQ(loader.ErrorText(), "No Error");
        EXPECT_EQ(AnswerThrough(loader), 42);
        // Unknown and null names both yield a null pointer, and the library stays usable: Close
        // still returns 0.
        EXPECT_EQ(loader.GetFunction("no_such_entry"), nullptr);
        EXPECT_EQ(loader.GetFunction(nullptr), nullptr);
        EXPECT_EQ(loader.Close(), 0);
    }
}

TEST_F(DynamicLoader, SecondOpenAnswersAtOnceWithTheSameLibrary) {
    const TPathString directory(FixtureDirectory().c_str());
    TOrvelDynamicLoader loader(TPathString(kFixtureName), &directory, true);
    ASSERT_EQ(loader.Open(), TOrvelDynamicLoader::kLoaded);
    // The entry's address is kept to compare after the second Open; the same address shows that
    // the same library is still bound.
    void* const entry = loader.GetFunction(kFixtureEntry);
    EXPECT_EQ(loader.Open(), TOrvelDynamicLoader::kLoaded);
    EXPECT_EQ(loader.GetFunction(kFixtureEntry), entry);
    loader.Close();
}

TEST_F(DynamicLoader, WindowsLibraryNamesLoadTheirSharedObjects) {
    // The copy bears the shared object name that OVGPIB.DLL maps to, so the load succeeds only if
    // the name is translated before the directory is searched.
    std::filesystem::copy_file(std::filesystem::path(FixtureDirectory()) / kFixtureName,
                               mScratch / "libovgpib.so");
    const TPathString directory = Scratch();
    TOrvelDynamicLoader loader(TPathString("OVGPIB.DLL"), &directory, true);
    ASSERT_EQ(loader.Open(), TOrvelDynamicLoader::kLoaded) << loader.ErrorText();
    EXPECT_EQ(AnswerThrough(loader), 42);
    loader.Close();
}

TEST_F(DynamicLoader, WithoutADirectoryTheNameIsTriedInTheCurrentDirectoryFirst) {
    // No directory is passed to the loader, so the fixture's directory has to be the working
    // directory while Open runs.
    const OrvelTest::ScopedWorkingDirectory inFixtureDirectory(FixtureDirectory());
    TOrvelDynamicLoader loader(TPathString(kFixtureName), nullptr, false);
    ASSERT_EQ(loader.Open(), TOrvelDynamicLoader::kLoaded) << loader.ErrorText();
    EXPECT_EQ(AnswerThrough(loader), 42);
    loader.Close();
}

TEST_F(DynamicLoader, OnlyFromDirectoryWithTheFileAbsentLeavesTheErrorTextAlone) {
    const TPathString directory = Scratch();
    TOrvelDynamicLoader loader(TPathString(kFixtureName), &directory, true);
    // An absent file has its own result, distinct from kLoadFailed, and leaves no error text
    // behind. Callers that need a reason must therefore look at the result first.
    EXPECT_EQ(loader.Open(), TOrvelDynamicLoader::kNotInDirectory);
    EXPECT_STREQ(loader.ErrorText(), "No Error");
    EXPECT_EQ(loader.GetFunction(kFixtureEntry), nullptr);
}

TEST_F(DynamicLoader, UnloadableFileInTheDirectoryFallsBackToTheBareName) {
    WriteNotALibrary(kFixtureName);
    const TPathString directory = Scratch();
    // With false as the last argument a failed load in the directory is followed by a second
    // attempt with the bare name. That one fails too, provided the system search does not reach
    // the fixture.
    TOrvelDynamicLoader loader(TPathString(kFixtureName), &directory, false);

    EXPECT_EQ(loader.Open(), TOrvelDynamicLoader::kLoadFailed);

    // The text describes the last attempt, the bare name through the system search.
    const std::string text = loader.ErrorText();
    // rfind with position 0 can match only at the start of the text, so a result of 0 means that
    // the text begins with this prefix.
    EXPECT_EQ(text.rfind("Error 2 - liborvelfixture.so", 0), 0u) << text;
    EXPECT_EQ(text.find(mScratch.Path().string()), std::string::npos) << text;
    EXPECT_EQ(loader.GetFunction(kFixtureEntry), nullptr);
}

TEST_F(DynamicLoader, FallbackToTheBareNameFindsASystemLibrary) {
    // The text file shadows the real math library in the scratch directory. Finding cos afterwards
    // shows that the second attempt bound the system's copy, and the error of the first attempt
    // must not linger in the text.
    WriteNotALibrary("libm.so.6");
    const TPathString directory = Scratch();
    TOrvelDynamicLoader loader(TPathString("libm.so.6"), &directory, false);
    ASSERT_EQ(loader.Open(), TOrvelDynamicLoader::kLoaded) << loader.ErrorText();
    EXPECT_STREQ(loader.ErrorText(), "No Error");
    EXPECT_NE(loader.GetFunction("cos"), nullptr);
    loader.Close();
}

TEST_F(DynamicLoader, UnloadableFileWithOnlyTheDirectoryAllowedIsALoadFailure) {
    WriteNotALibrary(kFixtureName);
    const TPathString directory = Scratch();
    TOrvelDynamicLoader loader(TPathString(kFixtureName), &directory, true);

    EXPECT_EQ(loader.Open(), TOrvelDynamicLoader::kLoadFailed);

    const std::string text = loader.ErrorText();
    EXPECT_EQ(text.rfind("Error ", 0), 0u) << text;
    // Here the only attempt was the one in the directory, so the text has to name the scratch
    // path, the opposite of what the fallback case expects.
    EXPECT_NE(text.find(mScratch.Path().string()), std::string::npos) << text;
}

TEST_F(DynamicLoader, ErrorTextIsCutTo255Characters) {
    // The name alone has 303 characters, so any message that holds it whole exceeds 255. The
    // prefix check below shows that the end is cut off and the start kept.
    const std::string longName = std::string(300, 'x') + ".so";
    TOrvelDynamicLoader loader(TPathString(longName.c_str()), nullptr, false);
    EXPECT_EQ(loader.Open(), TOrvelDynamicLoader::kLoadFailed);
    EXPECT_EQ(std::strlen(loader.ErrorText()), 255u);
    EXPECT_EQ(std::string(loader.ErrorText()).rfind("Error 2 - xxx", 0), 0u);
}

TEST_F(DynamicLoader, ClosedLoaderForgetsItsLibraryAndCanOpenAgain) {
    const TPathString directory(FixtureDirectory().c_str());
    TOrvelDynamicLoader loader(TPathString(kFixtureName), &directory, true);
    EXPECT_EQ(loader.Close(), 0);  // nothing loaded yet
    ASSERT_EQ(loader.Open(), TOrvelDynamicLoader::kLoaded);

    EXPECT_EQ(loader.Close(), 0);
    // After Close the loader must give out no entries, since addresses in an unloaded library are
    // invalid. A further Close still answers 0, and Open works again on the same object.
    EXPECT_EQ(loader.GetFunction(kFixtureEntry), nullptr);
    EXPECT_EQ(loader.Close(), 0);

    ASSERT_EQ(loader.Open(), TOrvelDynamicLoader::kLoaded);
    EXPECT_EQ(AnswerThrough(loader), 42);
    loader.Close();
}

TEST_F(DynamicLoader, EmptyLibraryNameBindsNothing) {
    TOrvelDynamicLoader loader(TPathString(""), nullptr, false);
    EXPECT_EQ(loader.Open(), TOrvelDynamicLoader::kLoadFailed);
    EXPECT_EQ(std::string(loader.ErrorText()).rfind("Error 2 - ", 0), 0u) << loader.ErrorText();
    // Looking up main checks that the loader has not bound the running program itself in place of
    // a library.
    EXPECT_EQ(loader.GetFunction("main"), nullptr);
}
