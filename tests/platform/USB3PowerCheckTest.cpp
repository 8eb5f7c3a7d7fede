// The USB3 power-management check over the registry store: which controllers it looks at, what
// it logs, what it writes and what it returns.
#include "platform/USB3PowerCheck.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "platform/RegistryStore.h"
#include "support/FileContents.h"
#include "support/FileSizeLimit.h"
#include "support/TempDirectory.h"
#include "util/Log.h"

namespace fs = std::filesystem;
using OrvelPlatform::TRegistryStore;

namespace {

const std::string kPci = "SYSTEM\\CurrentControlSet\\Enum\\PCI\\";
const std::string kControllerA = "VEN_1912&DEV_0015&SUBSYS_00000000&REV_02";
const std::string kControllerB = "VEN_1912&DEV_0015&SUBSYS_11111111&REV_03";
const std::string kInstanceA = "4&2d0e9a3b&0&00E4";
const std::string kInstanceB = "5&1a2b3c4d&0&00E5";

// For kControllerA and kInstanceA the key ends in
// VEN_1912&DEV_0015&SUBSYS_00000000&REV_02\4&2d0e9a3b&0&00E4\Device Parameters, below the PCI key.
std::string ParametersKey(const std::string& controller, const std::string& instance) {
    return kPci + controller + "\\" + instance + "\\Device Parameters";
}
std::string Section(const std::string& controller, const std::string& instance) {
    return "[" + ParametersKey(controller, instance) + "]\n";
}
// Built during static initialisation from the strings above, which works because objects in one
// source file are initialised in the order they are defined. Keep these below kPci and the
// controller and instance names.
const std::string kKeyA = ParametersKey(kControllerA, kInstanceA);
const std::string kKeyB = ParametersKey(kControllerB, kInstanceB);

struct LogEntry {
    std::string function;
    std::string message;
    bool operator==(const LogEntry&) const = default;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// LogEntry. Without it a failed comparison would print raw bytes.
void PrintTo(const LogEntry& entry, std::ostream* out) {
    *out << "{" << entry.function << ": " << entry.message << "}";
}

const std::string kCheckFunction = "TUSB3PowerCheck::CheckUSB3PowerSettingsViaRegistry";
const std::string kKeyFunction = "TUSB3PowerCheck::CheckRegistryKey";
const LogEntry kChecking{kCheckFunction, "Checking USB3 power savings via Windows Registry keys"};
const LogEntry kDisabled{kKeyFunction,
                         "Information: Automatically disabled USB3 Power Management settings."};
// Compared character for character with the log, so the wording and spelling here must match the
// message in the code under test exactly.
const LogEntry kCouldNotDisable{
    kKeyFunction,
    "Warning: Could not automatically disable USB3 Power Management, this may cause lost frames "
    "or the camera to intermittantly reconnect.  Check device manager to ensure this is correctly "
    "configured."};
const LogEntry kMayBeEnabled{
    kKeyFunction,
    "Warning: USB3 Power Management may be enabled on USB3 Host Controller, this may cause lost "
    "frames or the camera to intermittantly reconnect.  Check device manager to ensure this is "
    "correctly configured."};

// Expected for each matching controller with an instance, even where the value is already 1, is
// missing or is only reported; it does not prove that anything was written.
LogEntry Updating(const std::string& key) {
    return {kKeyFunction, "Updating key " + key + " value name DisableSSLinkPM to value 1"};
}
LogEntry CouldNotRead(const std::string& key, int code) {
    return {kKeyFunction, "Could not read windows registry key " + key +
                              "\\DisableSSLinkPM return code " + std::to_string(code)};
}

// A registry file and the SDK log at debug severity, each in a fresh directory.
class USB3PowerCheck : public ::testing::Test {
protected:
    void SetUp() override { StartNewLog(); }
    // Runs before the fixture's members are destroyed, so the logger is shut down while its
    // directory still exists.
    void TearDown() override { OrvelLog::Shutdown(); }

    // An empty SDK log taking debug records.
    void StartNewLog() const {
        // The logger is stopped before its file is removed, since on Linux an open log would go on
        // writing to the deleted file and leave nothing to read.
        OrvelLog::Shutdown();
        fs::remove(mLogFile);
        OrvelLog::Initialise(OrvelLog::Severity::debug, mLogFile, 104857600, 0);
    }

    void WriteRegistry(const std::string& contents) const {
        std::ofstream(mRegistryFile, std::ios::binary) << contents;
    }
    TRegistryStore Registry() const { return TRegistryStore(mRegistryFile); }

    std::optional<uint32_t> Value(const std::string& key) const {
        uint32_t value = 0;
        // Any failed read becomes an empty result, so a missing file, a missing value and an
        // unreadable value look alike here.
        if (Registry().ReadDword(key, "DisableSSLinkPM", value) != 0) {
            return std::nullopt;
        }
        return value;
    }

    // "... [tid] [function@line] message" -> function and message.
    std::vector<LogEntry> Logged() const {
        std::vector<LogEntry> entries;
        // Reads the file while the logger is still running, so it relies on each record having
        // reached the file by the time it is logged.
        for (const std::string& line : OrvelTest::ReadLines(mLogFile)) {
            // Each search starts where the last one ended, and a search from npos finds nothing,
            // so one check below catches a failure at any step. In "[7] [Fn@12] hi" open is 2, at
            // is 7 and close is 10, which gives the function "Fn" (two characters from position 5)
            // and the message "hi" (from position 12).
            const std::size_t open = line.find("] [");
            const std::size_t at = line.find('@', open);
            const std::size_t close = line.find("] ", at);
            if (open == std::string::npos || at == std::string::npos ||
                close == std::string::npos) {
                ADD_FAILURE() << "not a log record: " << line;
                continue;
            }
            entries.push_back({line.substr(open + 3, at - open - 3), line.substr(close + 2)});
        }
        return entries;
    }

    const OrvelTest::TempDirectory mDirectory{"orvel_usb3_"};
    const fs::path mRegistryFile = mDirectory / "registry.ini";
    const fs::path mLogFile = mDirectory / "orvelsdk2.log";
};

}  // namespace

TEST_F(USB3PowerCheck, ControllersAndValuesAreCheckedAndReported) {
    // The row of other controllers holds three near misses: a different vendor, the right ids in
    // lower case, and the right ids after another prefix. None may be looked at, so the ids must
    // begin the key name and match in case.
    const struct {
        const char* what;
        // Empty means that no registry file exists at all, which passes the check.
        std::optional<std::string> registry;
        bool autoDisable;
        // False marks a value that could not be read. Power management that is on but only
        // reported still passes, as does a missing value. In the last row the first controller's
        // failure does not stop the second from being checked, yet it decides the result.
        bool result;
        std::vector<LogEntry> logged;
        // The state of controller A's value after the check. It goes from 0 to 1 only in the row
        // where autoDisable is set and the value reads as 0; a missing value is not created.
        std::optional<uint32_t> valueA;
    } cases[] = {
        {"no registry at all", std::nullopt, true, true, {kChecking}, std::nullopt},
        {"only other controllers",
         Section("VEN_8086&DEV_1E31", "3&1&0&A0") + "DisableSSLinkPM=dword:0\n" +
             Section("ven_1912&dev_0015&SUBSYS_0", "3&1&0&A1") + "DisableSSLinkPM=dword:0\n" +
             Section("VEN_10EC&VEN_1912&DEV_0015", "3&1&0&A2") + "DisableSSLinkPM=dword:0\n",
         true,
         true,
         {kChecking},
         std::nullopt},
        {"power management off",
         Section(kControllerA, kInstanceA) + "DisableSSLinkPM=dword:1\n",
         true,
         true,
         {kChecking, Updating(kKeyA)},
         1},
        {"value missing",
         Section(kControllerA, kInstanceA) + "Other=dword:0\n",
         true,
         true,
         {kChecking, Updating(kKeyA)},
         std::nullopt},
        {"no device parameters key",
         "[" + kPci + kControllerA + "\\" + kInstanceA + "]\n",
         true,
         true,
         {kChecking, Updating(kKeyA)},
         std::nullopt},
        {"power management on, only reported",
         Section(kControllerA, kInstanceA) + "DisableSSLinkPM=dword:0\n",
         false,
         true,
         {kChecking, Updating(kKeyA), kMayBeEnabled},
         0},
        {"power management on, switched off",
         Section(kControllerA, kInstanceA) + "DisableSSLinkPM=dword:0\n",
         true,
         true,
         {kChecking, Updating(kKeyA), kDisabled},
         1},
        {"value of five bytes",
         Section(kControllerA, kInstanceA) + "DisableSSLinkPM=hex:01,00,00,00,00\n",
         true,
         false,
         {kChecking, Updating(kKeyA), CouldNotRead(kKeyA, 234)},
         std::nullopt},
        {"first controller fails, second is fine",
         Section(kControllerA, kInstanceA) + "DisableSSLinkPM=hex:01,00,00,00,00\n" +
             Section(kControllerB, kInstanceB) + "DisableSSLinkPM=dword:1\n",
         false,
         false,
         {kChecking, Updating(kKeyA), CouldNotRead(kKeyA, 234), Updating(kKeyB)},
         std::nullopt},
    };
    for (const auto& c : cases) {
        fs::remove(mRegistryFile);
        // The log is started again for each row, so Logged() sees only the records of that row.
        StartNewLog();
        if (c.registry) {
            WriteRegistry(*c.registry);
        }
        TUSB3PowerCheck check(c.autoDisable, Registry());
        EXPECT_EQ(check.Check(), c.result) << c.what;
        EXPECT_EQ(Logged(), c.logged) << c.what;
        EXPECT_EQ(Value(kKeyA), c.valueA) << c.what;
    }
}

TEST_F(USB3PowerCheck, RefusedWriteIsReportedAndFails) {
    // The value 0 forces a write, and 300 padding lines of at least 24 bytes each push the
    // rewritten file past the limit.
    std::string registry = Section(kControllerA, kInstanceA) + "DisableSSLinkPM=dword:0\n";
    registry += "[Padding]\n";
    for (int i = 0; i < 300; ++i) {
        registry += "Value" + std::to_string(i) + " = dword:00000000\n";
    }
    WriteRegistry(registry);

    // The registry file may not grow past 4 KiB, so its new contents cannot be written.
    const int passed = OrvelTest::RunWithFileSizeLimit(4096, [this] {
        TUSB3PowerCheck check(/*autoDisable=*/true, Registry());
        return check.Check() ? 1 : 0;
    });

    // Zero means that Check returned false. The value read back is still 0, so the refused write
    // left the old file readable.
    EXPECT_EQ(passed, 0);
    EXPECT_EQ(Logged(), (std::vector<LogEntry>{kChecking, Updating(kKeyA), kCouldNotDisable}));
    EXPECT_EQ(Value(kKeyA), 0u);
}

TEST_F(USB3PowerCheck, EachCheckStartsAfresh) {
    // Nine hex digits are too many for a dword, so the first check fails on reading.
    WriteRegistry(Section(kControllerA, kInstanceA) + "DisableSSLinkPM=dword:123456789\n");
    TUSB3PowerCheck check(/*autoDisable=*/false, Registry());
    EXPECT_FALSE(check.Check());

    WriteRegistry(Section(kControllerA, kInstanceA) + "DisableSSLinkPM=dword:1\n");
    // The same object now passes, so Check has to read the file anew and must not carry over the
    // earlier failure.
    EXPECT_TRUE(check.Check());
}

TEST_F(USB3PowerCheck, NothingIsLoggedBelowDebugSeverity) {
    WriteRegistry(Section(kControllerA, kInstanceA) + "DisableSSLinkPM=dword:0\n");
    // Even the messages that begin with "Warning:" or "Information:" are logged at debug severity,
    // so the info limit hides them all while the value is still switched to 1. The next test's
    // SetUp starts the log at debug again.
    OrvelLog::SetMaxSeverity(OrvelLog::Severity::info);
    TUSB3PowerCheck check(/*autoDisable=*/true, Registry());
    EXPECT_TRUE(check.Check());
    EXPECT_TRUE(Logged().empty());
    EXPECT_EQ(Value(kKeyA), 1u);
}
