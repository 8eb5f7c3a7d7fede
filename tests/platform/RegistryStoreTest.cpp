// The registry stand-in: where it lies, key enumeration, value forms and sizes, and writes that
// replace the file whole or leave it untouched.
#include "platform/RegistryStore.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "support/FileContents.h"
#include "support/FileSizeLimit.h"
#include "support/ScopedEnvironment.h"
#include "support/TempDirectory.h"

namespace fs = std::filesystem;
using OrvelPlatform::TRegistryStore;
namespace Result = OrvelPlatform::RegistryResult;

namespace {

// Shaped like a real device key, with ampersands and several levels, so that writing has to carry
// such characters into the section name and back.
constexpr const char* kControllerKey =
    "SYSTEM\\CurrentControlSet\\Enum\\PCI\\VEN_1912&DEV_0015&SUBSYS_00000000&REV_02";

// The fixture writes no registry file by itself. Tests that call Write start from given contents;
// the others start without the file and without its orvel folder, which the store then has to
// create.
class RegistryStoreFile : public ::testing::Test {
protected:
    void Write(const std::string& contents) const {
        fs::create_directories(mFile.parent_path());
        // The temporary stream is closed at the end of this statement, so the contents are in the
        // file before a store reads it.
        std::ofstream(mFile, std::ios::binary) << contents;
    }
    std::string Contents() const { return OrvelTest::ReadWholeFile(mFile); }

    const OrvelTest::TempDirectory mDirectory{"orvel_registry_"};
    // Initialised from mDirectory, so it must stay declared after it.
    const fs::path mFile = mDirectory / "orvel" / "registry.ini";
};

}  // namespace

TEST(RegistryStore, LiesInTheUsersConfigurationFolder) {
    // An absolute XDG_CONFIG_HOME wins. When it is unset, empty or relative, the path falls back
    // to .config under HOME, and without either variable it is empty.
    const struct {
        const char* configHome;
        const char* home;
        const char* expected;
    } cases[] = {
        {"/cfg", "/home/u", "/cfg/orvel/registry.ini"},
        {nullptr, "/home/u", "/home/u/.config/orvel/registry.ini"},
        {"", "/home/u", "/home/u/.config/orvel/registry.ini"},
        {"relative/cfg", "/home/u", "/home/u/.config/orvel/registry.ini"},
        {nullptr, nullptr, ""},
    };
    for (const auto& c : cases) {
        OrvelTest::ScopedEnvironment configHome("XDG_CONFIG_HOME", c.configHome);
        OrvelTest::ScopedEnvironment home("HOME", c.home);
        EXPECT_EQ(TRegistryStore::DefaultPath(), fs::path(c.expected))
            << (c.configHome ? c.configHome : "(unset)");
        // A store built without arguments uses the same default path, looked up while both
        // variables still have this row's values.
        EXPECT_EQ(TRegistryStore().File(), fs::path(c.expected));
    }
}

TEST_F(RegistryStoreFile, SubkeysAreTheNextPartsOfTheKeyPathsInFileOrder) {
    // The sections cover the awkward cases. [a\zeta\Two\Deeper] must add Two below Zeta without
    // listing Zeta twice, the trailing backslash of [A\Alpha\] must not yield an empty name, and
    // AB must not count as lying below A, because keys are compared by whole parts.
    Write(
        "[A\\Zeta\\One]\nv=1\n"
        "[A\\Beta]\n"
        "[a\\zeta\\Two\\Deeper]\n"
        "[A\\Alpha\\]\n"
        "[AB\\NotBelowA]\n"
        "[Other]\n");
    const TRegistryStore store(mFile);
    EXPECT_EQ(store.SubkeyNames("A"), (std::vector<std::string>{"Zeta", "Beta", "Alpha"}));
    // Backslashes around the asked key are ignored, as is its letter case, while the names
    // returned keep the spelling that comes first in the file.
    EXPECT_EQ(store.SubkeyNames("\\a\\"), (std::vector<std::string>{"Zeta", "Beta", "Alpha"}));
    EXPECT_EQ(store.SubkeyNames("A\\Zeta"), (std::vector<std::string>{"One", "Two"}));
    EXPECT_EQ(store.SubkeyNames(""), (std::vector<std::string>{"A", "AB", "Other"}));
    EXPECT_TRUE(store.SubkeyNames("A\\Beta").empty());
    EXPECT_TRUE(store.SubkeyNames("Missing").empty());
    EXPECT_TRUE(TRegistryStore(mDirectory / "absent.ini").SubkeyNames("").empty());
}

TEST_F(RegistryStoreFile, ValuesReadAsNumbersOfAtMostFourBytes) {
    // Hex bytes are taken lowest first: 78,56,34,12 gives 0x12345678 and 01,02 gives 0x0201. Plain
    // text counts two bytes per character plus a terminator, so "a" takes four bytes and fits,
    // while "ab" takes six and is refused as too long. A dword takes at most eight hex digits.
    Write(
        "[Key\\Sub]\n"
        "One = dword:00000001\n"
        "Max = DWORD:FFFFFFFF\n"
        "Short = dword:a\n"
        "TwoBytes = hex:01,02\n"
        "FourBytes = hex:78, 56,34 ,12\n"
        "NoBytes = hex:\n"
        "FiveBytes = hex:01,02,03,04,05\n"
        "OneCharacter = a\n"
        "TwoCharacters = ab\n"
        "NineDigits = dword:123456789\n"
        "NotHex = dword:12g4\n"
        "BadByte = hex:01,,02\n");
    const TRegistryStore store(mFile);
    const struct {
        const char* name;
        int32_t result;
        uint32_t value;
    } cases[] = {
        {"One", Result::kSuccess, 1},
        {"one", Result::kSuccess, 1},
        {"Max", Result::kSuccess, 0xFFFFFFFF},
        {"Short", Result::kSuccess, 0xA},
        {"TwoBytes", Result::kSuccess, 0x0201},
        {"FourBytes", Result::kSuccess, 0x12345678},
        {"NoBytes", Result::kSuccess, 0},
        {"FiveBytes", Result::kMoreData, 77},
        {"OneCharacter", Result::kSuccess, 0x61},  // 'a' and the terminator: four bytes
        {"TwoCharacters", Result::kMoreData, 77},
        {"NineDigits", Result::kInvalidData, 77},
        {"NotHex", Result::kInvalidData, 77},
        {"BadByte", Result::kInvalidData, 77},
        {"Missing", Result::kNotFound, 77},
        {"Bad=Name", Result::kInvalidParameter, 77},
        {"", Result::kInvalidParameter, 77},
    };
    for (const auto& c : cases) {
        // The preset 77 shows whether a failed read leaves the caller's variable alone; rows that
        // expect an error expect 77 back.
        uint32_t value = 77;
        EXPECT_EQ(store.ReadDword("KEY\\sub", c.name, value), c.result) << c.name;
        EXPECT_EQ(value, c.value) << c.name;
    }
    uint32_t value = 77;
    EXPECT_EQ(store.ReadDword("Key\\Other", "One", value), Result::kNotFound);
    // Key exists only as the parent of [Key\Sub] and has no section of its own, so values below it
    // are not found through it.
    EXPECT_EQ(store.ReadDword("Key", "One", value), Result::kNotFound);
    EXPECT_EQ(TRegistryStore(mDirectory / "absent.ini").ReadDword("Key\\Sub", "One", value),
              Result::kNotFound);
    // A directory stands where the file should be. It exists but cannot be read as a file, which
    // is reported as kAccessDenied, whereas an absent file counts as a missing value.
    EXPECT_EQ(TRegistryStore(mDirectory.Path()).ReadDword("Key\\Sub", "One", value),
              Result::kAccessDenied);
    EXPECT_EQ(value, 77u);
}

TEST_F(RegistryStoreFile, WriteCreatesTheFileAndKeyAndReadsBack) {
    const TRegistryStore store(mFile);
    ASSERT_EQ(store.WriteDword(kControllerKey, "DisableSSLinkPM", 1), Result::kSuccess);
    ASSERT_EQ(store.WriteDword(kControllerKey, "Other", 0xDEADBEEF), Result::kSuccess);
    // The name differs from the first write only in case, so it must replace that value and not
    // add a second one. The file keeps the first spelling, now with 2.
    ASSERT_EQ(store.WriteDword(kControllerKey, "disablesslinkpm", 2), Result::kSuccess);

    uint32_t value = 0;
    EXPECT_EQ(store.ReadDword(kControllerKey, "DisableSSLinkPM", value), Result::kSuccess);
    EXPECT_EQ(value, 2u);
    EXPECT_EQ(store.ReadDword(kControllerKey, "Other", value), Result::kSuccess);
    EXPECT_EQ(value, 0xDEADBEEFu);
    EXPECT_NE(Contents().find("DisableSSLinkPM = dword:00000002"), std::string::npos) << Contents();
    EXPECT_EQ(std::distance(fs::directory_iterator(mFile.parent_path()), fs::directory_iterator()),
              1)
        << "no temporary file left beside the store";
}

TEST_F(RegistryStoreFile, WriteKeepsTheOtherKeysAndValues) {
    // Text is no number and DmaSize lies in another section; both have to survive the rewrite of
    // the whole file that adds one value.
    Write(
        "[Driver\\Parameters]\nDmaSize = dword:00400000\n"
        "[Key]\nText = some words\n");
    const TRegistryStore store(mFile);
    ASSERT_EQ(store.WriteDword("Key", "Number", 5), Result::kSuccess);

    uint32_t value = 0;
    EXPECT_EQ(store.ReadDword("Driver\\Parameters", "DmaSize", value), Result::kSuccess);
    EXPECT_EQ(value, 0x400000u);
    EXPECT_NE(Contents().find("Text = some words"), std::string::npos) << Contents();
}

TEST_F(RegistryStoreFile, RefusedWritesLeaveTheFileAsItWas) {
    // Each padding line has at least 24 bytes, so 300 of them come to 7200 or more, well past the
    // 4096-byte limit set below.
    std::string padding = "[Padding]\n";
    for (int i = 0; i < 300; ++i) {
        padding += "Value" + std::to_string(i) + " = dword:00000000\n";
    }
    Write("[Key]\nValue = dword:00000000\n" + padding);
    const std::string before = Contents();
    const TRegistryStore store(mFile);

    // These names would not survive the file format: '=' ends a name, spaces around it are dropped
    // on reading, and ']' closes a section header. They are refused before anything is written.
    EXPECT_EQ(store.WriteDword("Key", "Bad=Name", 1), Result::kInvalidParameter);
    EXPECT_EQ(store.WriteDword("Key", " Padded", 1), Result::kInvalidParameter);
    EXPECT_EQ(store.WriteDword("Key]", "Value", 1), Result::kInvalidParameter);
    EXPECT_EQ(store.WriteDword("", "Value", 1), Result::kInvalidParameter);
    EXPECT_EQ(TRegistryStore(fs::path()).WriteDword("Key", "Value", 1), Result::kAccessDenied);
    // The file may not grow past 4 KiB: the new file cannot be written.
    EXPECT_EQ(
        OrvelTest::RunWithFileSizeLimit(4096, [&] { return store.WriteDword("Key", "Value", 1); }),
        Result::kAccessDenied);

    // Comparing inside EXPECT_TRUE keeps a failure from printing the several kilobytes of both
    // texts.
    EXPECT_TRUE(Contents() == before);
    EXPECT_EQ(std::distance(fs::directory_iterator(mFile.parent_path()), fs::directory_iterator()),
              1)
        << "no temporary file left beside the store";
}
