/*
 * Checks the registry that records which process holds which camera system, kept in a fixed-size
 * block as a line count followed by text lines of process id, kind letter and line index. Most
 * tests plant a block in ordinary memory, act on it as one or more made-up processes, and compare
 * the return value, the raw bytes and the log with what is expected. Which processes are alive and
 * how a system maps to its line index are supplied by the fixture, so no real process or camera is
 * needed. The last two tests leave the fixture: one gives the registry no block, the other runs
 * the real index lookup over a fixed list of USB devices.
 */
#include "api/SystemsInUse.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <memory>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "api/CameraSystems.h"
#include "device/USBCameraEnumerator.h"
#include "device/USBDeviceSource.h"
#include "support/FileContents.h"
#include "support/FixedUSBDevices.h"
#include "support/ResultCodes.h"
#include "support/TempDirectory.h"
#include "util/Log.h"

namespace {

constexpr uint32_t kInUse = 20992;
// Returned for a system index within the accepted range for which the lookup finds no line index.
constexpr uint32_t kUnresolved = 20089;

// USB systems 0 and 1 are the cameras on ports 7 and 2; other kinds map the index unchanged.
int32_t TestLineIndex(char kind, int32_t system) {
    // The ports differ from the system numbers on purpose: USB system 1 is entered as "U: 2", so a
    // test fails if the registry writes the system number instead of the looked-up index.
    if (kind == 'U') {
        constexpr std::array<int32_t, 2> kPorts{7, 2};
        return system >= 0 && system < 2 ? kPorts[static_cast<std::size_t>(system)] : -1;
    }
    if (kind == 'T') {
        return -1;
    }
    return system;
}

// A registry block with a guard zone behind it, the processes that run, and the SDK log at debug
// severity in a file of its own.
class Registry : public ::testing::Test {
protected:
    // TearDown expects these bytes unchanged after each test, which catches a write that runs past
    // the end of the block.
    static constexpr std::size_t kGuardBytes = 64;
    static constexpr uint8_t kGuardByte = 0xA5;

    void SetUp() override {
        mMemory.fill(0);
        std::fill(mMemory.begin() + kSystemsInUseBlockSize, mMemory.end(), kGuardByte);
        OrvelLog::Initialise(OrvelLog::Severity::debug, mLogPath, 104857600, 0);
    }

    void TearDown() override {
        OrvelLog::Shutdown();
        EXPECT_TRUE(std::all_of(mMemory.begin() + kSystemsInUseBlockSize, mMemory.end(),
                                [](uint8_t byte) { return byte == kGuardByte; }))
            << "written past the block";
    }

    // Builds a registry acting as the given process. All instances work on the same mMemory, so
    // one test can play several processes in turn, and the liveness check reads mRunning at the
    // time of the call.
    TSystemsInUse For(uint32_t processId) {
        return TSystemsInUse(mMemory.data(), processId, TestLineIndex,
                             [this](int32_t id) { return mRunning.count(id) != 0; });
    }

    // The count is set separately from the text, so a test can plant a count that does not match
    // the lines.
    void Write(uint32_t count, const std::string& text) {
        TSystemsInUseBlock block(mMemory.data());
        block.SetLineCount(count);
        ASSERT_TRUE(block.SetText(text));
    }

    // Reads the raw bytes and not through TSystemsInUseBlock, so the layout is checked
    // independently. The bound of 480 keeps the read inside the text area when there is no
    // terminator.
    std::string Text() const {
        const char* text = reinterpret_cast<const char*>(mMemory.data() + 4);
        return std::string(text, strnlen(text, 480));
    }

    uint32_t Count() const {
        // Assembled byte by byte, lowest first, so the result does not depend on the host's byte
        // order: 03 01 00 00 gives 259.
        return static_cast<uint32_t>(mMemory[0]) | (static_cast<uint32_t>(mMemory[1]) << 8) |
               (static_cast<uint32_t>(mMemory[2]) << 16) |
               (static_cast<uint32_t>(mMemory[3]) << 24);
    }

    std::vector<uint8_t> Bytes() const {
        return std::vector<uint8_t>(mMemory.begin(), mMemory.begin() + kSystemsInUseBlockSize);
    }

    std::string Log() const { return OrvelTest::ReadWholeFile(mLogPath); }

    // True when the log holds a record of `operation` whose message is exactly `message`.
    bool LogHas(const std::string& operation, const std::string& message) const {
        const std::string log = Log();
        const std::string tag = "[" + operation + "@";
        // An operation can log several records, so a record whose message differs only moves the
        // search on to the next tag. The comparison covers just the length of the expected
        // message, which is why callers include the closing newline.
        for (std::size_t at = log.find(tag); at != std::string::npos; at = log.find(tag, at + 1)) {
            const std::size_t text = log.find("] ", at);
            if (text != std::string::npos && log.compare(text + 2, message.size(), message) == 0) {
                return true;
            }
        }
        return false;
    }

    std::array<uint8_t, kSystemsInUseBlockSize + kGuardBytes> mMemory{};
    // The processes that count as running. Ids such as 999998 and 999999 are absent, so lines
    // carrying them belong to ended processes.
    std::set<int32_t> mRunning{2, 5, 8, 12, 21, 30, 41, 5120};
    // Must stay declared before mLogPath, which is built from it: members are initialised in
    // declaration order.
    const OrvelTest::TempDirectory mLogDirectory{"orvel_inuse_"};
    const std::filesystem::path mLogPath = mLogDirectory / "orvelsdk2.log";
};

}  // namespace

TEST_F(Registry, EnteredSystemIsALittleEndianCountAndACrLfLineInTheText) {
    // A count of 258 with empty text shows that entering a line adds one to the stored count and
    // does not recount the lines: 0x0102 becomes 0x0103, stored as 03 01.
    Write(0x0102, "");
    ASSERT_EQ(For(5120).AddSystem('U', 1), 0);

    std::vector<uint8_t> expected(kSystemsInUseBlockSize, 0);
    expected[0] = 0x03;
    expected[1] = 0x01;
    const std::string line = "5120: U: 2\r\n";
    std::memcpy(expected.data() + 4, line.data(), line.size());
    EXPECT_EQ(Bytes(), expected);
}

TEST_F(Registry, EmptyRegistryIsFreeWithoutReadingLines) {
    bool owner = true;
    EXPECT_EQ(For(5).IsSystemAvailable('P', 0, &owner), kSuccess);
    EXPECT_FALSE(owner);
    EXPECT_TRUE(LogHas("IsSystemAvailable", "Params: system[ 0 ]\n"));
    EXPECT_TRUE(LogHas("IsSystemAvailable", "No devices[ 0 ]\n"));
    EXPECT_TRUE(LogHas("IsSystemAvailable", "Result: ui ret[ 20002 ]  callerIsOwner[ 0 ]\n"));

    // With nothing entered, removing the caller's systems still succeeds and leaves the block all
    // zero.
    EXPECT_EQ(For(5).RemoveMySystems(), kSuccess);
    EXPECT_EQ(Bytes(), std::vector<uint8_t>(kSystemsInUseBlockSize, 0));
    EXPECT_TRUE(LogHas("RemoveMySystemsFromSharedMemory", "Result: ui ret[ 20002 ]\n"));
}

// One planted registry and one question to it. `result` and `owner` are the expected answers;
// `count` is given separately because a zero count makes the registry empty whatever the text
// says.
struct AvailabilityCase {
    const char* name;
    uint32_t count;
    const char* text;
    uint32_t caller;
    char kind;
    int32_t system;
    uint32_t result;
    bool owner;

    // Lets GoogleTest print the case name in a failure message instead of the raw bytes of the
    // struct.
    friend void PrintTo(const AvailabilityCase& test, std::ostream* out) { *out << test.name; }
};

class RegistryAvailability : public Registry,
                             public ::testing::WithParamInterface<AvailabilityCase> {};

TEST_P(RegistryAvailability, AnswersByTheFirstLiveMatchingLine) {
    const AvailabilityCase& test = GetParam();
    Write(test.count, test.text);
    const std::vector<uint8_t> before = Bytes();
    // Starts as the opposite of the expected value, so a call that leaves the flag untouched
    // fails.
    bool owner = !test.owner;
    EXPECT_EQ(For(test.caller).IsSystemAvailable(test.kind, test.system, &owner), test.result);
    EXPECT_EQ(owner, test.owner);
    // A query never rewrites the block in these cases, even when it passes over a line of an ended
    // process.
    EXPECT_EQ(Bytes(), before);
}

// Lines are tried in order, and the first one that is readable, live and matching in kind and
// index decides: with 12 before 5 on P 3, caller 5 is refused although it has a line too. Indices
// 8 and -1 are answered as free before any lookup; USB index -1 would otherwise give kUnresolved,
// as index 2 does.
INSTANTIATE_TEST_SUITE_P(
    Cases, RegistryAvailability,
    ::testing::Values(
        AvailabilityCase{"OtherProcessHasIt", 1, "12: U: 2\r\n", 5, 'U', 1, kInUse, false},
        AvailabilityCase{"CallerHasIt", 1, "12: U: 2\r\n", 12, 'U', 1, kSuccess, true},
        AvailabilityCase{"SameIndexOtherKind", 1, "12: P: 2\r\n", 5, 'U', 1, kSuccess, false},
        AvailabilityCase{"OtherDevice", 1, "12: U: 7\r\n", 5, 'U', 1, kSuccess, false},
        AvailabilityCase{"FirstLineDecidesCallerFirst", 2, "5: P: 3\r\n12: P: 3\r\n", 5, 'P', 3,
                         kSuccess, true},
        AvailabilityCase{"FirstLineDecidesOtherFirst", 2, "12: P: 3\r\n5: P: 3\r\n", 5, 'P', 3,
                         kInUse, false},
        AvailabilityCase{"UnresolvedUsbIndex", 1, "12: U: 2\r\n", 5, 'U', 2, kUnresolved, false},
        AvailabilityCase{"SystemEightIsNotLookedUp", 1, "12: P: 8\r\n", 5, 'P', 8, kSuccess, false},
        AvailabilityCase{"SystemMinusOneIsNotLookedUp", 1, "12: U: 7\r\n", 5, 'U', -1, kSuccess,
                         false},
        AvailabilityCase{"ZeroCountIsEmpty", 0, "12: P: 1\r\n", 5, 'P', 1, kSuccess, false},
        AvailabilityCase{"EndedProcessHoldsNothing", 1, "999999: P: 1\r\n", 5, 'P', 1, kSuccess,
                         false},
        AvailabilityCase{"LiveLineAfterAnEndedOne", 2, "999999: P: 1\r\n12: P: 1\r\n", 5, 'P', 1,
                         kInUse, false},
        AvailabilityCase{"UnreadablePiecesAreSkipped", 3, "garbage\r\n12 P 1\r\n30: P: 1\r\n", 5,
                         'P', 1, kInUse, false},
        AvailabilityCase{"BareLineFeedsSeparateLines", 2, "8: P: 0\n12: P: 1\n", 5, 'P', 1, kInUse,
                         false}),
    [](const ::testing::TestParamInfo<AvailabilityCase>& info) { return info.param.name; });

TEST_F(Registry, AvailabilityTracesTheTextItRead) {
    Write(1, "12: U: 2\r\n");
    EXPECT_EQ(For(5).IsSystemAvailable('U', 1, nullptr), kInUse);
    EXPECT_TRUE(LogHas("IsSystemAvailable", "szDevices = [\"12: U: 2\r\n\"]\n"));
    EXPECT_TRUE(LogHas("IsSystemAvailable", "Result: ui ret[ 20992 ]  callerIsOwner[ 0 ]\n"));
}

// The owner pointer may be null. The log then shows 0 even though process 12 holds the system; the
// same question with a flag logs 1.
TEST_F(Registry, OwnerFlagIsLoggedAsZeroWhenNotAskedFor) {
    Write(1, "12: U: 2\r\n");
    EXPECT_EQ(For(12).IsSystemAvailable('U', 1, nullptr), kSuccess);
    EXPECT_TRUE(LogHas("IsSystemAvailable", "Result: ui ret[ 20002 ]  callerIsOwner[ 0 ]\n"));
    bool owner = false;
    EXPECT_EQ(For(12).IsSystemAvailable('U', 1, &owner), kSuccess);
    EXPECT_TRUE(LogHas("IsSystemAvailable", "Result: ui ret[ 20002 ]  callerIsOwner[ 1 ]\n"));
}

TEST_F(Registry, OutOfRangeSystemIndexDoesNotReadTheRegistry) {
    Write(1, "12: U: 2\r\n");
    bool owner = true;
    EXPECT_EQ(For(12).IsSystemAvailable('P', 8, &owner), kSuccess);
    EXPECT_FALSE(owner);
    // The text is traced whenever it is read, so the missing "szDevices" shows that index 8 was
    // answered without it.
    EXPECT_EQ(Log().find("szDevices"), std::string::npos);
}

TEST_F(Registry, UnresolvedSystemIsNotEntered) {
    Write(1, "12: U: 2\r\n");
    const std::vector<uint8_t> before = Bytes();
    // All three look up to -1: USB has only systems 0 and 1, 'T' has no index, and 'P' passes -1
    // through. The refusal comes before the new line is logged.
    EXPECT_EQ(For(5).AddSystem('U', 2), -1);
    EXPECT_EQ(For(5).AddSystem('T', 0), -1);
    EXPECT_EQ(For(5).AddSystem('P', -1), -1);
    EXPECT_EQ(Bytes(), before);
    EXPECT_EQ(Log().find("New system"), std::string::npos);
}

// Entering does not look for an existing line, so each entry needs a removal of its own. The
// removal logs the text as it was before the change.
TEST_F(Registry, EnteringTwiceGivesTwoLinesAndOneRemovalLeavesOne) {
    ASSERT_EQ(For(8).AddSystem('P', 0), 0);
    ASSERT_EQ(For(8).AddSystem('P', 0), 0);
    EXPECT_EQ(Count(), 2u);
    EXPECT_EQ(Text(), "8: P: 0\r\n8: P: 0\r\n");
    EXPECT_TRUE(LogHas("AddSystemToSharedMemory", "New system = [ \"8: P: 0\r\n\" ]\n"));

    EXPECT_EQ(For(8).RemoveSystem('P', 0), 0);
    EXPECT_EQ(Count(), 1u);
    EXPECT_EQ(Text(), "8: P: 0\r\n");
    EXPECT_TRUE(LogHas("RemoveSystemFromSharedMemory", "System to Remove = [ \"8: P: 0\r\n\" ]\n"));
    EXPECT_TRUE(
        LogHas("RemoveSystemFromSharedMemory", "Shared memory = [ \"8: P: 0\r\n8: P: 0\r\n\" ]\n"));
}

TEST_F(Registry, RemovalKeepsTheOtherLinesInOrder) {
    Write(2, "12: U: 1\r\n8: P: 0\r\n");
    EXPECT_EQ(For(8).RemoveSystem('P', 0), 0);
    EXPECT_EQ(Text(), "12: U: 1\r\n");
    EXPECT_EQ(Count(), 1u);
}

TEST_F(Registry, RemovalMatchesWholeLinesOnly) {
    // The wanted "2: U: 1" is the tail of process 12's line.
    Write(1, "12: U: 1\r\n");
    const std::vector<uint8_t> before = Bytes();
    EXPECT_EQ(For(2).RemoveSystem('U', 0), -1);
    EXPECT_EQ(For(2).RemoveSystem('P', 1), -1);
    EXPECT_EQ(Bytes(), before);
}

// Lines are chosen by process id alone, whatever their kind or index, so both the P and the U line
// of process 21 go.
TEST_F(Registry, RemovingAllOfTheCallersLinesKeepsTheOthersInOrder) {
    Write(4, "21: P: 0\r\n30: P: 1\r\n21: U: 7\r\n41: P: 2\r\n");
    EXPECT_EQ(For(21).RemoveMySystems(), kSuccess);
    EXPECT_EQ(Text(), "30: P: 1\r\n41: P: 2\r\n");
    EXPECT_EQ(Count(), 2u);
    EXPECT_TRUE(LogHas("RemoveMySystemsFromSharedMemory",
                       "szDevices = [\"21: P: 0\r\n30: P: 1\r\n21: U: 7\r\n41: P: 2\r\n\"]\n"));
}

TEST_F(Registry, RemovingAllKeepsPiecesWithoutAProcessId) {
    // "note" has no process id and so belongs to nobody; it is kept. The last piece lacks its CR
    // LF and gains one when the text is written back.
    Write(3, "note\r\n21: P: 0\r\n30: P: 1");
    EXPECT_EQ(For(21).RemoveMySystems(), kSuccess);
    EXPECT_EQ(Text(), "note\r\n30: P: 1\r\n");
    EXPECT_EQ(Count(), 2u);
}

TEST_F(Registry, LinesOfEndedProcessesGoWhenTheTextIsRewritten) {
    Write(3, "999998: P: 0\r\n12: P: 1\r\n999999: P: 2\r\n5: P: 3\r\n");
    EXPECT_EQ(For(5).RemoveSystem('P', 3), 0);
    EXPECT_EQ(Text(), "12: P: 1\r\n");

    // Only one line is the caller's, but the line of the ended process goes with it, so the count
    // falls by two, from 3 to 1.
    Write(3, "999998: P: 0\r\n12: P: 1\r\n5: P: 3\r\n");
    EXPECT_EQ(For(5).RemoveMySystems(), kSuccess);
    EXPECT_EQ(Text(), "12: P: 1\r\n");
    EXPECT_EQ(Count(), 1u);
}

TEST_F(Registry, SystemOfAnEndedProcessCanBeTakenByAnother) {
    Write(1, "999999: U: 2\r\n");
    bool owner = true;
    EXPECT_EQ(For(5).IsSystemAvailable('U', 1, &owner), kSuccess);
    EXPECT_FALSE(owner);
    // Entering works although the ended process's line names the same system. Process 12 is then
    // refused because of process 5's live line.
    EXPECT_EQ(For(5).AddSystem('U', 1), 0);
    EXPECT_EQ(For(12).IsSystemAvailable('U', 1, nullptr), kInUse);
}

// A text of 479 characters made of lines of process 12 ("12: P: n\r\n", 10 characters each)
// and a tail, so that exactly `room` characters are left.
std::string TextLeaving(std::size_t room) {
    std::string text;
    // For a room of 9 the limit is 470, which 47 lines fill with no tail. For 8 it is 471, so a
    // single 'x' follows the 47 lines. The index is taken modulo 10 to keep each line at 10
    // characters.
    while (text.size() + 10 <= kSystemsInUseMaxTextLength - room) {
        text += "12: P: " + std::to_string(text.size() / 10 % 10) + "\r\n";
    }
    text += std::string(kSystemsInUseMaxTextLength - room - text.size(), 'x');
    return text;
}

TEST_F(Registry, LineThatFitsExactlyIsEntered) {
    const std::string text = TextLeaving(9);
    Write(47, text);
    EXPECT_EQ(For(8).AddSystem('P', 0), 0);
    EXPECT_EQ(Text(), text + "8: P: 0\r\n");
    EXPECT_EQ(Text().size(), kSystemsInUseMaxTextLength);
    // 470 characters plus the 9 of the new line make 479, the longest text allowed, so the block's
    // last byte must remain the terminator.
    EXPECT_EQ(mMemory[kSystemsInUseBlockSize - 1], 0);
}

TEST_F(Registry, LineThatDoesNotFitIsRefusedAndNothingIsWritten) {
    // 471 characters plus 9 would be 480, one more than the text may hold.
    Write(47, TextLeaving(8));
    const std::vector<uint8_t> before = Bytes();
    EXPECT_EQ(For(8).AddSystem('P', 0), -1);
    EXPECT_EQ(Bytes(), before);
}

TEST_F(Registry, FullTextMakesRoomFromLinesOfEndedProcesses) {
    // The ended process's line takes 14 characters and the rest 457, together 471, so the 9 of the
    // new line do not fit. Dropping the ended line leaves 457, and the result is 466 long. One
    // line goes and one comes, so the count stays at 48.
    std::string text = "999999: P: 6\r\n" + TextLeaving(14 + 8).substr(0, 479 - 22);
    Write(48, text);
    EXPECT_EQ(For(8).AddSystem('P', 0), 0);
    EXPECT_EQ(Text(), text.substr(14) + "8: P: 0\r\n");
    EXPECT_EQ(Count(), 48u);
}

TEST_F(Registry, TextWithoutTerminatorIsReadWithinTheBlock) {
    std::memset(mMemory.data() + 4, 'x', kSystemsInUseTextBytes);
    // Without a count above zero the registry would pass for empty and the unterminated text would
    // not be read.
    mMemory[0] = 1;
    const std::vector<uint8_t> before = Bytes();
    EXPECT_EQ(For(5).IsSystemAvailable('P', 1, nullptr), kSuccess);
    EXPECT_EQ(For(5).AddSystem('P', 1), -1);
    EXPECT_EQ(For(5).RemoveSystem('P', 1), -1);
    EXPECT_EQ(Bytes(), before);
    // Rewritten as a line with CR LF it would no longer fit: dropped, not written past the block.
    EXPECT_EQ(For(5).RemoveMySystems(), kSuccess);
    EXPECT_EQ(Text(), "");
    EXPECT_EQ(Count(), 0u);
}

TEST_F(Registry, KindLettersThatWouldBreakTheTextAreRefused) {
    // A zero character would end the text early, and a CR or LF would split the entry into two
    // pieces.
    for (const char kind : {'\0', '\r', '\n'}) {
        EXPECT_EQ(For(5).AddSystem(kind, 1), -1);
    }
    EXPECT_EQ(Bytes(), std::vector<uint8_t>(kSystemsInUseBlockSize, 0));
}

TEST(RegistryWithoutBlock, EveryOperationFailsCleanly) {
    // With a null block a query reports an error and still sets the flag to false, entering and
    // removing one system give -1, and removing all of the caller's systems succeeds because there
    // is nothing to remove.
    TSystemsInUse registry(nullptr, 5, TestLineIndex, [](int32_t) { return true; });
    bool owner = true;
    EXPECT_EQ(registry.IsSystemAvailable('P', 0, &owner), 20049u);
    EXPECT_FALSE(owner);
    EXPECT_EQ(registry.AddSystem('P', 0), -1);
    EXPECT_EQ(registry.RemoveSystem('P', 0), -1);
    EXPECT_EQ(registry.RemoveMySystems(), kSuccess);
}

TEST(RegistryLineIndex, UsbPortsTriggerBoardsAndCardIndices) {
    TUSBCameraEnumerator& enumerator = TUSBCameraEnumerator::GetInstance();
    enumerator.SetDeviceSource(
        std::make_shared<OrvelTest::FixedUSBDevices>(std::vector<TAttachedUSBDevice>{
            OrvelTest::ListedDevice(0x1234, 5, 4), OrvelTest::ListedDevice(0x1234, 2, 9),
            OrvelTest::ListedDevice(0x1234, 1, 3)}));
    // Has to follow the change of source, so that the lookups below see the three listed devices.
    EnumerateCameraSystems();

    EXPECT_EQ(ResolveSystemLineIndex('U', 0), 4);
    EXPECT_EQ(ResolveSystemLineIndex('U', 1), 3) << "the camera behind the device that is none";
    EXPECT_EQ(ResolveSystemLineIndex('U', 2), -1);
    // Other kinds count on after the USB cameras. Two of the listed devices are cameras, so index
    // 2 becomes 0 and 5 becomes 3, while 1 still belongs to a USB camera and gives -1.
    EXPECT_EQ(ResolveSystemLineIndex('P', 2), 0);
    EXPECT_EQ(ResolveSystemLineIndex('P', 5), 3);
    EXPECT_EQ(ResolveSystemLineIndex('P', 1), -1);
    EXPECT_EQ(ResolveSystemLineIndex('X', 3), 1);
    // Taking the number of cameras off the smallest 32-bit value would overflow; the expected
    // answer is still -1.
    EXPECT_EQ(ResolveSystemLineIndex('P', INT32_MIN), -1);
    EXPECT_EQ(ResolveSystemLineIndex('T', 0), -1);
    EXPECT_EQ(ResolveSystemLineIndex('T', -1), -1);

    // The enumerator is shared by the whole test process, so the default source and a fresh
    // enumeration are put back for the tests that run later.
    enumerator.SetDeviceSource(CreateDefaultUSBDeviceSource());
    EnumerateCameraSystems();
}
