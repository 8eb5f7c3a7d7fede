// The INI source's speed-register rows: sections named after channel, speed and amplifier, one
// key per register from 64, the register count of the head (per pre-amp gain where it says so),
// and rows that always stay inside the settings record's table. Also the INI source's steps
// after the derivation, which demo mode skips.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "HeadIniFile.h"
#include "SimulatedBusController.h"
#include "head/HeadData.h"
#include "head/SpeedRegisterCount.h"
#include "head/SpeedRegisterRecords.h"
#include "settings/AcqData.h"
#include "util/SafeString.h"

namespace {

// The register table is filled with this byte before a load. No test expects it as a loaded value,
// so a byte that still holds it was not written.
constexpr uint8_t kUntouched = 0xAA;

// A head controller that knows its head's register count.
class CountingController final : public SimulatedBusController, public ISpeedRegisterCount {
public:
    // Each test sets this before it calls ReadRegisterTables; the override hands it back
    // unchanged.
    TSpeedRegisterCount registers;
    // Keeps one entry per query, so a test can check how often the count was asked for as well as
    // which version was passed.
    std::vector<int32_t> versionsAsked;

    // The fixture gives its records no model letter, so the letter must arrive as 0. A mismatch
    // fails the running test but still returns the count.
    TSpeedRegisterCount GetRegisterCount(char modelLetter, int32_t version) override {
        EXPECT_EQ(modelLetter, 0);
        versionsAsked.push_back(version);
        return registers;
    }
};

class HeadIniRegisterTables : public ::testing::Test {
protected:
    HeadIniRegisterTables() {
        // For this product the tests index the table in rows of 43 bytes.
        controller.productId = 5;
        std::fill(std::begin(acqData.SpeedRegisterTable), std::end(acqData.SpeedRegisterTable),
                  kUntouched);
        record.Description.EPROMVersion = 20;
        // The channel name forms the start of a section name: "X" at speed 10 gives [X10], "2A" at
        // speed 0.05 gives [2A0.05].
        SafeStrCpy(acqData.mADChannel[0].mChannelName, "X");
        SafeStrCpy(acqData.mADChannel[1].mChannelName, "2A");
        acqData.mNumAmplifiers = 1;
    }

    // The unique speed list: each speed with the channel record that owns it.
    void SetSpeeds(const std::vector<std::pair<float, int32_t>>& speeds) {
        // Every entry is copied without a bounds check, so a caller must keep the list within the
        // readout arrays.
        acqData.number_readout_speeds = static_cast<int32_t>(speeds.size());
        for (std::size_t i = 0; i < speeds.size(); ++i) {
            acqData.readout_speed[i] = speeds[i].first;
            acqData.readout_channel[i] = speeds[i].second;
        }
    }

    // The row width depends on the head, so the caller passes it. Register(1, 43, 0) reads byte
    // 43, the first of the second row.
    uint8_t Register(int32_t row, int32_t rowBytes, int32_t m) const {
        return acqData.SpeedRegisterTable[row * rowBytes + m];
    }

    // The controller and acqData must stay declared before the record, which is constructed with
    // references to both.
    CountingController controller;
    TAcqData acqData;
    THeadData record{controller, acqData};
};

TEST_F(HeadIniRegisterTables, MissingSectionsSetTheHeadsRegistersOfEveryRowToEight) {
    const HeadIniFile file;
    // Twelve registers that are not per gain fill only bytes 0 to 11 of each 43-byte row.
    controller.registers = {12, false};
    SetSpeeds({{1.0f, 0}, {3.0f, 0}});
    EXPECT_EQ(record.ReadRegisterTables(file.Path().c_str()), 0);
    // The count is asked for once per load, not once per row, and with the record's EPROMVersion.
    EXPECT_EQ(controller.versionsAsked, std::vector<int32_t>{20});
    for (int32_t row = 0; row < 2; ++row) {
        for (int32_t m = 0; m < 43; ++m) {
            EXPECT_EQ(Register(row, 43, m), m < 12 ? 8 : kUntouched) << row << ' ' << m;
        }
    }
    // Two rows of 43 cover bytes 0 to 85, so byte 86 is the first one past them.
    EXPECT_EQ(acqData.SpeedRegisterTable[86], kUntouched);
}

TEST_F(HeadIniRegisterTables, AHeadWithoutRegistersLeavesTheTableUntouched) {
    const HeadIniFile file("[X1]\n64=1\n");
    // Key 64 exists in the file, so the zero count alone must keep the table untouched.
    controller.registers = {0, true};
    SetSpeeds({{1.0f, 0}});
    record.ReadRegisterTables(file.Path().c_str());
    EXPECT_TRUE(std::all_of(std::begin(acqData.SpeedRegisterTable),
                            std::end(acqData.SpeedRegisterTable),
                            [](uint8_t value) { return value == kUntouched; }));
}

TEST_F(HeadIniRegisterTables, SectionsAreNamedAfterChannelSpeedAndAmplifier) {
    // [X0.05] is a decoy: speed 0.05 belongs to channel record 1, named "2A". The "-HR" ending
    // selects the second amplifier's sections, and whole speeds appear without a decimal part.
    const HeadIniFile file(
        "[X10]\n64=1\n65=260\n[X3]\n64=2\n[X10-HR]\n64=3\n[X3-HR]\n64=4\n"
        "[2A0.05]\n64=5\n[X1.5]\n64=6\n[X0.05]\n64=99\n");
    controller.registers = {2, false};
    SetSpeeds({{10.0f, 0}, {3.0f, 0}});
    acqData.mNumAmplifiers = 2;
    record.ReadRegisterTables(file.Path().c_str());
    // The second amplifier's rows follow the first amplifier's.
    EXPECT_EQ(Register(0, 43, 0), 1);
    EXPECT_EQ(Register(0, 43, 1), 4);  // 260 keeps its low 8 bits
    EXPECT_EQ(Register(1, 43, 0), 2);
    // [X3] has no key 65. A key missing from an existing section gives 8, just as a missing
    // section does.
    EXPECT_EQ(Register(1, 43, 1), 8);
    // The row is amplifier times speed count plus speed index: 1 * 2 + 0 = 2, read from [X10-HR].
    EXPECT_EQ(Register(2, 43, 0), 3);
    EXPECT_EQ(Register(3, 43, 0), 4);

    SetSpeeds({{0.05f, 1}, {1.5f, 0}});
    acqData.mNumAmplifiers = 1;
    record.ReadRegisterTables(file.Path().c_str());
    // A result of 99 here would mean the name came from channel record 0 instead of the one in
    // readout_channel.
    EXPECT_EQ(Register(0, 43, 0), 5);
    EXPECT_EQ(Register(1, 43, 0), 6);
}

TEST_F(HeadIniRegisterTables, PerGainRegistersRepeatForEachPreAmpGain) {
    std::string text = "[X10]\n";
    for (int32_t key = 64; key <= 127; ++key) {
        // Each value is its key minus 60, so a byte tells which key it came from: key 64 gives 4,
        // key 126 gives 66.
        text += std::to_string(key) + "=" + std::to_string(key - 60) + "\n";
    }
    const HeadIniFile file(text);
    controller.productId = 17;  // rows of 63 registers
    // This record shares acqData with the fixture's record, so Register reads its results too, but
    // it needs an EPROMVersion of its own.
    THeadData vexa(controller, acqData);
    vexa.Description.EPROMVersion = 30;
    // With three gains, 21 registers per gain make 63, exactly one row, read from keys 64 to 126.
    controller.registers = {21, true};
    SetSpeeds({{10.0f, 0}, {1.0f, 0}});
    acqData.mNumPreAmpGains = 3;
    vexa.ReadRegisterTables(file.Path().c_str());
    EXPECT_EQ(Register(0, 63, 0), 4);
    EXPECT_EQ(Register(0, 63, 62), 66);  // key 126
    EXPECT_EQ(Register(1, 63, 0), 8);    // key 127 has no place; the next row has no section

    // No stored gain count counts as one gain.
    acqData.mNumPreAmpGains = 0;
    // The first load wrote the whole row, so without this refill the bytes from 21 on would still
    // hold its values.
    std::fill(std::begin(acqData.SpeedRegisterTable), std::end(acqData.SpeedRegisterTable),
              kUntouched);
    vexa.ReadRegisterTables(file.Path().c_str());
    // One gain means 21 registers. The last is register 20, key 84, value 24.
    EXPECT_EQ(Register(0, 63, 20), 24);
    EXPECT_EQ(Register(0, 63, 21), kUntouched);
}

TEST_F(HeadIniRegisterTables, RegisterCountsBeyondTheRowAreCutToTheRow) {
    const HeadIniFile file("[X10]\n106=1\n107=99\n");
    // Three gains would ask for 129 registers, which is cut to the 43 of the row. Key 106 is
    // register 42, the last that fits; key 107 would already fall into the next row.
    controller.registers = {43, true};
    acqData.mNumPreAmpGains = 3;
    SetSpeeds({{10.0f, 0}, {1.0f, 0}});
    record.ReadRegisterTables(file.Path().c_str());
    EXPECT_EQ(Register(0, 43, 42), 1);
    EXPECT_EQ(Register(1, 43, 0), 8);
    EXPECT_EQ(Register(1, 43, 42), 8);
    EXPECT_EQ(acqData.SpeedRegisterTable[86], kUntouched);
}

TEST_F(HeadIniRegisterTables, RowsThatDoNotFitTheTableAreNotWritten) {
    const HeadIniFile file;
    controller.registers = {43, false};
    std::vector<std::pair<float, int32_t>> speeds;
    // The speeds alternate between the two named channels. The file has no sections, so each
    // register that is written becomes 8.
    for (int32_t i = 0; i < TAcqData::kMaxCombinedSpeeds; ++i) {
        speeds.emplace_back(static_cast<float>(i + 1), i % 2);
    }
    SetSpeeds(speeds);
    acqData.mNumAmplifiers = 2;
    // Marks the names array so that a register write straying into it would show.
    std::memset(acqData.SpeedRegisterNames, 'n', sizeof(acqData.SpeedRegisterNames));
    record.ReadRegisterTables(file.Path().c_str());
    // 23 whole rows of 43 fit into the 1008 bytes.
    EXPECT_EQ(acqData.SpeedRegisterTable[23 * 43 - 1], 8);
    // 23 rows end at byte 989. A 24th would need bytes up to 1031, so the last 19 bytes of the
    // table stay unused.
    EXPECT_EQ(acqData.SpeedRegisterTable[23 * 43], kUntouched);
    EXPECT_EQ(acqData.SpeedRegisterTable[1007], kUntouched);
    EXPECT_EQ(acqData.SpeedRegisterNames[0][0], 'n');

    // A speed count beyond the list is bounded by the list.
    acqData.number_readout_speeds = 100000;
    // Taken literally, 100000 speeds times 1000 amplifiers times 43 bytes is 4.3 billion, more
    // than an int32_t can hold.
    acqData.mNumAmplifiers = 1000;
    record.ReadRegisterTables(file.Path().c_str());
    EXPECT_EQ(acqData.SpeedRegisterTable[1007], kUntouched);
}

TEST_F(HeadIniRegisterTables, SpeedsOfAChannelOutsideTheRecordsAreSkipped) {
    const HeadIniFile file;
    controller.registers = {2, false};
    SetSpeeds({{1.0f, 7}, {2.0f, -1}, {3.0f, 0}});
    record.ReadRegisterTables(file.Path().c_str());
    EXPECT_EQ(Register(0, 43, 0), kUntouched);
    EXPECT_EQ(Register(1, 43, 0), kUntouched);
    // A skipped speed still uses up its row, so the third speed lands in row 2 and does not move
    // up to row 0.
    EXPECT_EQ(Register(2, 43, 0), 8);
}

TEST(HeadIniRegisterCount, AControllerWithoutItsOwnCountUsesTheRuleOfItsHead) {
    SimulatedBusController controller;
    controller.productId = -1;  // a PCI head
    TAcqData acqData;
    std::fill(std::begin(acqData.SpeedRegisterTable), std::end(acqData.SpeedRegisterTable),
              kUntouched);
    SafeStrCpy(acqData.mADChannel[0].mChannelName, "2A");
    acqData.number_readout_speeds = 1;
    acqData.readout_speed[0] = 10.0f;
    acqData.readout_channel[0] = 0;
    acqData.mNumAmplifiers = 1;
    THeadData record(controller, acqData);
    // Key 106 is register 42, so it is reached only if the rule yields the full count of 43.
    const HeadIniFile file("[2A10]\n106=1\n");
    record.ReadRegisterTables(file.Path().c_str());
    EXPECT_EQ(acqData.SpeedRegisterTable[42], 1);
    EXPECT_EQ(acqData.SpeedRegisterTable[43], kUntouched);
}

TEST(HeadIniRegisterCount, TheRuleGivesEachModelItsCount) {
    // The count can depend on bus, model letter and version together. Product 26 changes from 27
    // for the whole row at version 41 to 21 per gain at version 42.
    const struct {
        int32_t productId;
        bool usb;
        char letter;
        int32_t version;
        int32_t count;
        bool perGain;
    } cases[] = {
        {1, false, 'J', 9, 14, false}, {1, false, 'k', 10, 14, true}, {5, false, 'K', 5, 14, true},
        {1, true, 'J', 10, 43, false}, {7, true, 0, 5, 14, true},     {8, true, 0, 5, 14, true},
        {5, true, 0, 20, 12, true},    {12, true, 0, 20, 12, true},   {13, true, 0, 20, 12, false},
        {15, true, 0, 20, 16, false},  {14, true, 0, 20, 18, false},  {17, true, 0, 20, 21, true},
        {18, true, 0, 20, 21, true},   {21, true, 0, 20, 21, false},  {22, true, 0, 20, 27, false},
        {26, true, 0, 41, 27, false},  {26, true, 0, 42, 21, true},   {-1, false, 0, 30, 43, false},
    };
    for (const auto& c : cases) {
        const TSpeedRegisterCount registers =
            SpeedRegisterCountFor(c.productId, c.usb, c.letter, c.version);
        EXPECT_EQ(registers.count, c.count) << c.productId << ' ' << c.letter << ' ' << c.version;
        EXPECT_EQ(registers.perGain, c.perGain)
            << c.productId << ' ' << c.letter << ' ' << c.version;
    }
}

// --- The INI source's steps after the derivation ---

TEST(HeadIniSource, DemoModeReadsNoRegistersAndWritesNothingToTheHead) {
    // Both rounds load the same file, so any difference in the result comes from demoMode alone.
    for (const bool demo : {true, false}) {
        SimulatedBusController controller;
        controller.productId = 9;
        controller.demoMode = demo;
        TAcqData acqData;
        std::fill(std::begin(acqData.SpeedRegisterTable), std::end(acqData.SpeedRegisterTable),
                  kUntouched);
        THeadData record(controller, acqData);
        // Constructing the record may already use the bus. Clearing the log here leaves only the
        // traffic of LoadFromIniFile to be counted.
        controller.bus.Log().Clear();
        const HeadIniFile file("[USBQuell]\nLowByteTempOffset=5\n");
        record.LoadFromIniFile(file.Path().c_str());
        // Demo mode still parses the file into the description; it skips only the steps that
        // follow.
        EXPECT_EQ(record.Description.LowByteTempOffset, 5) << demo;
        const std::vector<uint8_t> addresses = controller.AddressesSeen();
        // The counts are exact, so one access more or less to address 13 or 75 fails the test.
        EXPECT_EQ(std::count(addresses.begin(), addresses.end(), 13), demo ? 0 : 1) << demo;
        EXPECT_EQ(std::count(addresses.begin(), addresses.end(), 75), demo ? 0 : 3) << demo;
        if (demo) {
            EXPECT_TRUE(std::all_of(std::begin(acqData.SpeedRegisterTable),
                                    std::end(acqData.SpeedRegisterTable),
                                    [](uint8_t value) { return value == kUntouched; }));
        }
    }
}

}  // namespace
