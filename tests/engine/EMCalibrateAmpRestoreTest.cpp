// The amplifier restore of 1L cameras: the search rules, the register access over the simulated
// USB "1L" camera (DAC frames, EEPROM words, the mode block between EEP_WRON and EEP_WROFF), the
// configuration with its DAC searches, the run's first step around it, and the closing steps
// (LEDs off, restore of saved values).
// GCC 12 sees a std::function member of <regex>'s matcher as maybe uninitialised in the
// sanitizer build, a false alarm of its own headers.
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#include "EngineCameraFixture.h"
#include "EngineProbe.h"
#include "ExceptionCode.h"
#include "RecordingLogger.h"
#include "api/HeadAccessEntryPoints.h"
#include "engine/AmpRestoreSearch.h"
#include "engine/DualProgress.h"
#include "settings/ChannelRecord.h"
#include "util/Clock.h"
#include "util/OrvelException.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <functional>
#include <iterator>
#include <regex>
#include <string>
#include <vector>

namespace engine_test {
namespace {

using Bytes = std::vector<uint8_t>;
using Search = TAmpRestoreSearch;

// Every progress call in order ("main 10", "sub 0"), with a hook run after each.
class TProgressRecord : public TDualProgress {
public:
    int32_t SetProgress(uint32_t main, uint32_t sub) override {
        return Note("both " + std::to_string(main) + "/" + std::to_string(sub));
    }
    int32_t SetMainProgress(uint32_t percent) override {
        return Note("main " + std::to_string(percent));
    }
    int32_t SetSubProgress(uint32_t percent) override {
        return Note("sub " + std::to_string(percent));
    }
    int32_t SetTimeLeft(uint32_t) override { return 0; }

    std::vector<std::string> mCalls;
    std::function<void(const std::string&)> mHook;

private:
    int32_t Note(const std::string& call) {
        mCalls.push_back(call);
        if (mHook) {
            mHook(call);
        }
        return 0;
    }
};

// ---- The rules of the search ----------------------------------------------------------------

TEST(AmpRestoreSearch, StepsByTheBandOfTheDistanceAndKeepsToTheDac) {
    struct Case {
        int32_t dac, level, target, next;
    };
    const Case cases[] = {
        {2000, 0, 10000, 2049},      // far below: the first step of every search
        {2000, 11200, 10000, 1950},  // 1200 above
        {2000, 11000, 10000, 1993},  // 1000 above is the 500 band
        {2000, 9400, 10000, 2006},   // 600 below
        {2000, 10201, 10000, 1995},  // 201 above
        {2000, 9800, 10000, 2001},   // 200 below is the 50 band
        {2000, 9940, 10000, 2001},   // 60 below
        {2000, 10051, 10000, 1998},
        {2000, 10050, 10000, 2000},  // the window's edges stay
        {2000, 9950, 10000, 2000},
        {4080, 0, 10000, 4095},  // never past the top, where a wrap would send the lowest level
        {4095, 0, 10000, 4095},
        {30, 65535, 10000, 0},  // nor below 0
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Search::NextDac(c.dac, c.level, c.target), c.next)
            << c.dac << " at " << c.level << " for " << c.target;
    }
}

TEST(AmpRestoreSearch, TargetsColumnsAndRestoreSlotsBySpeedCount) {
    struct Case {
        int32_t speeds, index, hbin, target, column, slot;
    };
    const Case cases[] = {
        {4, 0, 1, 5000, 4, 4},  {4, 1, 1, 5000, 3, 3}, {4, 2, 1, 12000, 2, 2},
        {4, 1, 2, 10000, 3, 3}, {2, 0, 1, 5000, 2, 1}, {2, 1, 1, 12000, 1, 0},
        {2, 1, 4, 17000, 1, 0}, {1, 0, 1, 5000, 1, 1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Search::TargetLevel(c.speeds, c.index, c.hbin), c.target)
            << c.speeds << "/" << c.index;
        EXPECT_EQ(Search::SpeedColumn(c.speeds, c.index), c.column) << c.speeds << "/" << c.index;
        EXPECT_EQ(Search::RestoreSlot(c.speeds, c.index), c.slot) << c.speeds << "/" << c.index;
    }
    EXPECT_TRUE(Search::IsStorableColumn(7));
    EXPECT_FALSE(Search::IsStorableColumn(8));
    EXPECT_FALSE(Search::IsStorableColumn(-1));
}

// ---- The 1L camera ---------------------------------------------------------------------------

class AmpRestore1LTest : public EngineUsbTest {
protected:
    const char* SystemFile() const override { return "usb-type21-1l.ini"; }

    // Connects mEngine; `change` edits the camera's description first.
    void ConnectTo(const std::function<void(OrvelSim::CameraDescription&)>& change = nullptr) {
        if (change) {
            OrvelSim::CameraDescription camera = SystemCamera(SystemFile());
            change(camera);
            OrvelSim::UsbCameraOptions options;
            options.programmed = true;
            AttachCamera(camera, options);
        }
        ASSERT_EQ(Connect(mEngine), 0);
        ASSERT_TRUE(mEngine.IsChannel1L());
        mLogger.mTexts.clear();
    }
    void TearDown() override {
        mEngine.Detach();
        EngineUsbTest::TearDown();
    }

    // The control requests `request` the host made, in order.
    std::vector<OrvelSim::UsbTransferRecord> Requests(uint8_t request) {
        std::vector<OrvelSim::UsbTransferRecord> found;
        for (const auto& record : Bus().TransferLog()) {
            if (record.kind == OrvelSim::UsbTransferRecord::Kind::control &&
                record.setup.request == request) {
                found.push_back(record);
            }
        }
        return found;
    }
    // The values of the requests `request` sent to the camera (or read from it).
    std::vector<uint32_t> RequestValues(uint8_t request, bool in = false) {
        std::vector<uint32_t> values;
        for (const auto& record : Requests(request)) {
            if (((record.setup.requestType & 0x80) != 0) == in) {
                values.push_back(record.setup.value);
            }
        }
        return values;
    }
    std::vector<uint8_t> EepromBytes(std::size_t address, std::size_t count) {
        std::vector<uint8_t> bytes(count);
        Head().StructureEeprom().ReadAt(address, bytes);
        return bytes;
    }
    static std::string PreAmpText() {
        std::array<char, 32> text{};
        EXPECT_EQ(GetPreAmpGainText(1, text.data(), static_cast<int>(text.size())), kSuccess);
        return text.data();
    }
    bool ExternalBusOn() {
        int32_t enabled = -1;
        EXPECT_EQ(ovsys_IsExternalI2CBusEnabled(&enabled), kSuccess);
        return enabled == 1;
    }

    TRecordingLogger mLogger;
    TProgressRecord mProgress;
    TEngineProbe mEngine{&mLogger, nullptr, &mProgress};
};

TEST_F(AmpRestore1LTest, DacFramesCarryTheLowTwelveBitsAndLeaveTheExternalBusOn) {
    ConnectTo();
    const std::size_t before = WritesTo(12).size();
    for (const int32_t value : {2000, 2049, 4095, 4096}) {
        mEngine.WriteAmpRestoreDac(value);
    }
    const std::vector<Bytes> writes = WritesTo(12);
    EXPECT_EQ(
        std::vector<Bytes>(writes.begin() + static_cast<std::ptrdiff_t>(before), writes.end()),
        (std::vector<Bytes>{
            {0x04, 0x27, 0xD0}, {0x04, 0x28, 0x01}, {0x04, 0x2F, 0xFF}, {0x04, 0x20, 0x00}}));
    EXPECT_TRUE(ExternalBusOn());
}

TEST_F(AmpRestore1LTest, AFailedDacWriteThrowsNamingTheBurstWriteAndSwitchesTheBusBack) {
    ConnectTo();
    Head().Faults().SetI2CNack(12, true);
    const int code = ExceptionCode([&] { mEngine.WriteAmpRestoreDac(2000); });
    EXPECT_EQ(code, 10009);
    EXPECT_EQ(mEngine.GetState(), 0);
    EXPECT_TRUE(ExternalBusOn());
}

TEST_F(AmpRestore1LTest, ValueWordsGoLeastSignificantByteFirstInsideTheWriteFrames) {
    ConnectTo();
    // Three pre-amp gains: the tables lie on page 2 + 2.
    ASSERT_EQ(mEngine.GetPreAmpGainCount(), 3);
    Bus().ClearTransferLog();
    const std::size_t protectBefore = WritesTo(0x2F).size();
    EXPECT_TRUE(mEngine.WriteAmpRestoreValue(3, 64, 300));
    // 4 x 256 + 4 x 3 + 64 = 1100, sent as 1108 to 1111.
    const std::vector<uint32_t> values = RequestValues(178);
    EXPECT_EQ(std::vector<uint32_t>(values.begin(), values.begin() + 4),
              (std::vector<uint32_t>{1108, 1109, 1110, 1111}));
    EXPECT_EQ(EepromBytes(1108, 4), (Bytes{0x2C, 0x01, 0x00, 0x00}));
    const std::vector<Bytes> protect = WritesTo(0x2F);
    EXPECT_EQ(std::vector<Bytes>(protect.begin() + static_cast<std::ptrdiff_t>(protectBefore),
                                 protect.end()),
              (std::vector<Bytes>{{0x00, 0x00}, {0x00, 0xFF}}));
    // Words whose upper bytes are set read back whole.
    for (const int32_t value : {65536, 0x12345678, -2}) {
        EXPECT_TRUE(mEngine.WriteAmpRestoreValue(0, 0, value)) << value;
        EXPECT_EQ(mEngine.ReadEepromWord(1024), static_cast<uint32_t>(value));
    }
    EXPECT_TRUE(ExternalBusOn());
}

TEST_F(AmpRestore1LTest, AFailedPreWriteFrameStillClosesTheEepromAndTheBus) {
    ConnectTo();
    Head().Faults().SetI2CNack(0x2F, true);
    const std::size_t before = WritesTo(0x2F).size();
    Bus().ClearTransferLog();
    const int code = ExceptionCode([&] { mEngine.WriteEepromWord(1024, 7); });
    EXPECT_EQ(code, 10009);
    EXPECT_EQ(mEngine.GetState(), 0);
    // The pre-write frame, then the closing frame tried all the same; no byte went out.
    const std::vector<Bytes> protect = WritesTo(0x2F);
    EXPECT_EQ(
        std::vector<Bytes>(protect.begin() + static_cast<std::ptrdiff_t>(before), protect.end()),
        (std::vector<Bytes>{{0x00, 0x00}, {0x00, 0xFF}}));
    EXPECT_TRUE(RequestValues(178).empty());
    EXPECT_TRUE(ExternalBusOn());
}

TEST_F(AmpRestore1LTest, AFailedByteReadGivesZero) {
    ConnectTo();
    ASSERT_TRUE(mEngine.WriteAmpRestoreValue(0, 0, 0x01020304));
    Head().Faults().SetI2CNack(81, true);
    EXPECT_EQ(mEngine.ReadEepromByte(1024), 0);
    EXPECT_EQ(mEngine.ReadEepromWord(1024), 0u);
}

TEST_F(AmpRestore1LTest, ModeBlockIsWrittenBetweenUnlockedRequestsAndTheHeadDataReloads) {
    ConnectTo();
    const std::vector<uint8_t> structureBefore = Head().StructureEeprom().Contents();
    Bus().ClearTransferLog();
    mEngine.WriteAmpRestoreMode(1);
    EXPECT_EQ(EepromBytes(4000, 16), Bytes(16, 1));
    std::vector<uint32_t> expected;
    for (uint32_t value = 4000; value < 4016; ++value) {
        expected.push_back(value);
    }
    EXPECT_EQ(RequestValues(178), expected);
    // The firmware took the unlock text both times.
    for (const uint8_t request : {193, 194}) {
        const auto records = Requests(request);
        ASSERT_EQ(records.size(), 1u) << int{request};
        EXPECT_EQ(records.front().result, 16) << int{request};
    }
    // The reload reads the same head: only the mode block changed, the camera is still 1L.
    std::vector<uint8_t> structureAfter = Head().StructureEeprom().Contents();
    std::fill_n(structureAfter.begin() + 4000, 16, structureBefore[4000]);
    EXPECT_EQ(structureAfter, structureBefore);
    EXPECT_TRUE(mEngine.IsChannel1LCamera());
    EXPECT_FALSE(RequestValues(178, true).empty()) << "the head data was read again";
    EXPECT_TRUE(ExternalBusOn());
}

TEST_F(AmpRestore1LTest, CentreWindowOutsideTheImageIsRefusedBeforeAnyRead) {
    ConnectTo();
    mEngine.SetState(3);
    mEngine.miHBin = 128;  // 64 / 128 columns: no window at all
    bool saturated = true;
    const std::size_t reads = Log().RecordsOf("GetAcquiredData").size();
    EXPECT_EQ(ExceptionCode([&] { mEngine.MeasureCentreSignal(saturated); }), 10003);
    EXPECT_EQ(mEngine.GetState(), 2);
    EXPECT_EQ(Log().RecordsOf("GetAcquiredData").size(), reads);
}

TEST_F(AmpRestore1LTest, SavedValuesAreWrittenBackOnceAndForgotten) {
    ConnectTo();
    // Speeds 10, 5, 1: slot 3 only; a missing entry writes 0, other slots are left alone.
    mEngine.mAmpRestoreValues = {{3, {{0, 2100}, {64, 2300}}}, {2, {{0, 1900}}}};
    const auto word = [&](int32_t slot, int32_t offset) {
        return mEngine.ReadEepromWord(4 * 256 + 4 * slot + offset);
    };
    const uint32_t slotTwo = word(2, 0);
    mEngine.RestoreOriginalAmpRestoreValues();
    EXPECT_TRUE(mEngine.mAmpRestoreValues.empty());
    EXPECT_EQ(word(3, 0), 2100u);
    EXPECT_EQ(word(3, 32), 0u);
    EXPECT_EQ(word(3, 64), 2300u);
    EXPECT_EQ(word(2, 0), slotTwo);
    const std::string log = Joined(mLogger);
    EXPECT_TRUE(
        log.starts_with("\nRestore original Amp Restore values:\n\nHSS\tPAG\t\tGain\tDAC\n"))
        << log;
    EXPECT_NE(log.find("10\t" + PreAmpText() + "\t2500\t\t2300"), std::string::npos) << log;

    // Nothing saved: nothing logged, no EEPROM word written and its write protect left alone.
    // Only the traffic a write-back makes is looked at: the SDK's own threads keep reading the
    // camera while it is connected, and on a loaded machine one of those reads can fall here.
    mLogger.mTexts.clear();
    const std::size_t protectFrames = WritesTo(0x2F).size();
    Bus().ClearTransferLog();
    mEngine.RestoreOriginalAmpRestoreValues();
    EXPECT_TRUE(mLogger.mTexts.empty());
    EXPECT_TRUE(RequestValues(178).empty());
    EXPECT_EQ(WritesTo(0x2F).size(), protectFrames);
}

// ---- The configuration on the 1L camera -----------------------------------------------------

// The levels of the table rows the set-up logged ("HSS\tPAG\tGain\tLevel\tDAC").
struct TRow {
    int32_t speed, gain;
    double level;
    int32_t dac;
};
std::vector<TRow> Rows(const std::vector<std::string>& texts) {
    static const std::regex row(R"(^(\d+)\t[^\t]*\t(\d+)\t(-?\d+\.\d)\t(\d+)$)");
    std::vector<TRow> rows;
    for (const std::string& text : texts) {
        std::smatch match;
        if (std::regex_match(text, match, row)) {
            rows.push_back({std::stoi(match[1]), std::stoi(match[2]), std::stod(match[3]),
                            std::stoi(match[4])});
        }
    }
    return rows;
}

TEST_F(AmpRestore1LTest, ReconfigurationSearchesEveryFastSpeedAndLeavesTheMeasuringSetUp) {
    ConnectTo();
    Bus().ClearTransferLog();
    const std::size_t dacBefore = WritesTo(12).size();
    const uint64_t start = OrvelUtility::SdkClock::Microseconds();
    EXPECT_EQ(mEngine.ReconfigureAmpRestore(), 0);
    const double seconds =
        static_cast<double>(OrvelUtility::SdkClock::Microseconds() - start) / 1e6;
    EXPECT_EQ(mEngine.GetState(), 3);

    const std::string log = Joined(mLogger);
    int serial = -1;
    ASSERT_EQ(GetCameraSerialNumber(&serial), kSuccess);
    EXPECT_TRUE(log.starts_with("Re-configure Amp Restore for camera X-" + std::to_string(serial) +
                                "\n=======================================\n"))
        << log;
    EXPECT_NE(log.find("Configure Amp Restore:\n\nSetUpAmpRestoreValues:\n\n"
                       "HSS\tPAG\t\tGain\tSigLevel\tDAC\n"),
              std::string::npos)
        << log;
    // The speed above 9 MHz (10 of 10, 5, 1) at gains 0, 1 and 2500, every search ending within
    // 50 counts of 5000 + 5000 for the binning.
    const std::vector<TRow> rows = Rows(mLogger.mTexts);
    ASSERT_EQ(rows.size(), 3u) << log;
    for (std::size_t k = 0; k < rows.size(); ++k) {
        EXPECT_EQ(rows[k].speed, 10) << k;
        EXPECT_EQ(rows[k].gain, (std::array<int32_t, 3>{0, 1, 2500}[k])) << k;
        EXPECT_LE(std::abs(static_cast<int32_t>(rows[k].level) - 10000), 50) << k;
    }
    // Stored at column 3 of row 1 of the SDK's first three tables.
    const TChannelRecord& channel = gSlotAcqData[0]->mADChannel[0];
    EXPECT_EQ((std::array<int32_t, 3>{channel.mGainTableA[1][3], channel.mGainTableB[1][3],
                                      channel.mGainTableC[1][3]}),
              (std::array<int32_t, 3>{rows[0].dac, rows[1].dac, rows[2].dac}));
    // Mode 1 then mode 3 into the 1L block, each between accepted unlocks.
    std::vector<uint32_t> block;
    for (int pass = 0; pass < 2; ++pass) {
        for (uint32_t value = 4000; value < 4016; ++value) {
            block.push_back(value);
        }
    }
    EXPECT_EQ(RequestValues(178), block);
    for (const uint8_t request : {193, 194}) {
        EXPECT_EQ(Requests(request).size(), 2u);
        for (const auto& record : Requests(request)) {
            EXPECT_EQ(record.result, 16) << int{request};
        }
    }
    EXPECT_EQ(EepromBytes(4000, 16), Bytes(16, 3));
    // The first search's first value is 2000 + 49.
    const std::vector<Bytes> dac = WritesTo(12);
    ASSERT_GT(dac.size(), dacBefore);
    EXPECT_EQ(dac[dacBefore], (Bytes{0x04, 0x28, 0x01}));

    // The second phase: clamp on, amplitude 0, ten accumulations, linear mode at gain 0.
    EXPECT_EQ(ParamsOf("SetBaselineClamp").back(), "Params: state[ 1 ]");
    EXPECT_EQ(ParamsOf("SetVSAmplitude").back(), "Params: index[ 0 ]");
    EXPECT_EQ(ParamsOf("SetNumberAccumulations").back(), "Params: number[ 10 ]");
    EXPECT_EQ(ParamsOf("SetEMGainMode").back(), "Params: mode[ 2 ]");
    EXPECT_EQ(ParamsOf("SetEMCCDGain").back(), "Params: gain[ 0 ]");
    EXPECT_EQ(mProgress.mCalls,
              (std::vector<std::string>{"main 0", "sub 0", "sub 100", "main 10"}));
    // Three 10 s settling waits and the closing minute, in SDK time.
    EXPECT_GE(seconds, 90.0);
}

TEST_F(AmpRestore1LTest, AStopWhileStabilisingSkipsTheConfiguration) {
    ConnectTo();
    mProgress.mHook = [&](const std::string& call) {
        if (call == "sub 0") {
            mEngine.Stop();
        }
    };
    EXPECT_EQ(mEngine.ReconfigureAmpRestore(), 1);
    EXPECT_EQ(mEngine.GetState(), 5);
    EXPECT_EQ(Joined(mLogger).find("Configure Amp Restore:"), std::string::npos);
    EXPECT_TRUE(RequestValues(178).empty());
}

TEST_F(AmpRestore1LTest, AStopBeforeTheConfigurationLetsItAndTheWaitRun) {
    ConnectTo();
    mProgress.mHook = [&](const std::string& call) {
        if (call == "sub 100") {
            mEngine.Stop();
        }
    };
    EXPECT_EQ(mEngine.ReconfigureAmpRestore(), 1);
    EXPECT_EQ(mEngine.GetState(), 5);
    EXPECT_NE(Joined(mLogger).find("Configure Amp Restore:"), std::string::npos);
    EXPECT_EQ(RequestValues(178).size(), 32u);
}

TEST_F(AmpRestore1LTest, AFailedEngineDoesNothingButReportProgress) {
    ConnectTo();
    mEngine.SetState(0);
    Bus().ClearTransferLog();
    const std::size_t lines = Log().LogLines().size();
    EXPECT_EQ(mEngine.ReconfigureAmpRestore(), -1);
    EXPECT_EQ(mEngine.GetState(), 0);
    EXPECT_TRUE(mLogger.mTexts.empty());
    EXPECT_EQ(mProgress.mCalls, (std::vector<std::string>{"main 0", "sub 0"}));
    EXPECT_EQ(Log().LogLines().size(), lines) << "no SDK call";
}

TEST_F(AmpRestore1LTest, ATemperatureThatNeverSettlesEndsTheStepWith10004) {
    ConnectTo([](OrvelSim::CameraDescription& camera) {
        camera.temperature.coolingFloorCelsius = -20.0;
    });
    EXPECT_EQ(ExceptionCode([&] { mEngine.ReconfigureAmpRestore(); }), 10004);
    EXPECT_EQ(mEngine.GetState(), 2);
    EXPECT_EQ(Joined(mLogger).find("Configure Amp Restore:"), std::string::npos);
    EXPECT_EQ(mProgress.mCalls,
              (std::vector<std::string>{"main 0", "sub 0", "sub 100", "main 10"}));
}

TEST_F(AmpRestore1LTest, ASearchThatCannotReachItsTargetGivesUpWithinTheDacRange) {
    // A DAC that moves nothing: the level stays far below every target.
    ConnectTo([](OrvelSim::CameraDescription& camera) { camera.ampRestore.countsPerStep = 0.0; });
    mEngine.SetState(3);
    const std::size_t before = WritesTo(12).size();
    std::string text;
    EXPECT_EQ(ExceptionCode([&] { mEngine.ConfigureAmpRestore(); }, &text), 10003) << text;
    EXPECT_EQ(text, "Could not set up camera for EM Calibration");
    EXPECT_EQ(mEngine.GetState(), 2);
    const std::vector<Bytes> writes = WritesTo(12);
    std::vector<Bytes> search;
    std::copy_if(writes.begin() + static_cast<std::ptrdiff_t>(before), writes.end(),
                 std::back_inserter(search), [](const Bytes& w) { return w.at(0) == 0x04; });
    EXPECT_EQ(search.size(), static_cast<std::size_t>(Search::kTrialLimit));
    EXPECT_EQ(search.back(), (Bytes{0x04, 0x2F, 0xFF})) << "held at the top, never wrapped";
    const std::string log = Joined(mLogger);
    EXPECT_NE(log.find("Amp Restore DAC search gave up - HSS 10 MHz, Gain 0, Level "),
              std::string::npos)
        << log;
}

TEST_F(AmpRestore1LTest, WithoutLEDsSwitchingThemOffWritesNothing) {
    ConnectTo();
    const std::size_t led = WritesTo(13).size();
    const std::size_t controller = WritesTo(112).size();
    mEngine.SwitchLEDsOff();
    EXPECT_EQ(WritesTo(13).size(), led);
    const std::vector<Bytes> writes = WritesTo(112);
    EXPECT_TRUE(std::none_of(writes.begin() + static_cast<std::ptrdiff_t>(controller), writes.end(),
                             [](const Bytes& w) { return w.size() > 1 && w[0] == 59; }));
}

// ---- Other cameras ---------------------------------------------------------------------------

class AmpRestoreOtherUsbTest : public EngineUsbTest {
protected:
    const char* SystemFile() const override { return "usb-type21-88.ini"; }
};

TEST_F(AmpRestoreOtherUsbTest, ModeBlockOfACameraWithoutThe1LChannelLiesAt4256) {
    ASSERT_EQ(InitializeCamera(), kSuccess);
    TEngineProbe engine(nullptr, nullptr, nullptr);
    Bus().ClearTransferLog();
    engine.WriteAmpRestoreMode(3);
    std::vector<uint32_t> values;
    for (const auto& record : Bus().TransferLog()) {
        if (record.setup.request == 178 && (record.setup.requestType & 0x80) == 0) {
            values.push_back(record.setup.value);
        }
    }
    ASSERT_EQ(values.size(), 16u);
    EXPECT_EQ(values.front(), 4256u);
    EXPECT_EQ(values.back(), 4271u);
}

class AmpRestoreDefaultCameraTest : public EnginePciTest {
protected:
    // The head's traffic without the reads of the 8-bit temperature controller (device 76,
    // register 64) that the SDK's own threads make while the camera is connected: on a loaded
    // machine one of them can fall inside a step that sends nothing.
    std::vector<OrvelSim::I2CTransfer> StepTraffic() {
        std::vector<OrvelSim::I2CTransfer> transfers = Traffic();
        std::erase_if(transfers, [](const OrvelSim::I2CTransfer& transfer) {
            return transfer.address == 76 &&
                   (transfer.direction == OrvelSim::I2CTransfer::Direction::Read ||
                    transfer.bytes == std::vector<uint8_t>{64});
        });
        return transfers;
    }
};

TEST_F(AmpRestoreDefaultCameraTest, NotA1LCameraTheStepDoesNothingAtAll) {
    TRecordingLogger logger;
    TProgressRecord progress;
    TEngineProbe engine(&logger, nullptr, &progress);
    const TDetachOnExit detach(engine);
    ASSERT_EQ(Connect(engine), 0);
    logger.mTexts.clear();
    const std::size_t traffic = StepTraffic().size();
    const std::size_t lines = Log().LogLines().size();
    EXPECT_EQ(engine.ReconfigureAmpRestore(), 0);
    EXPECT_EQ(engine.GetState(), 2);
    EXPECT_TRUE(logger.mTexts.empty());
    EXPECT_TRUE(progress.mCalls.empty());
    EXPECT_EQ(StepTraffic().size(), traffic);
    EXPECT_EQ(Log().LogLines().size(), lines) << "no SDK call";
}

// The camera with calibration LEDs.
class AmpRestoreLEDCameraTest : public EngineUsbTest {
protected:
    const char* SystemFile() const override { return "usb-type21-leds.ini"; }

    // The head's writes without the selections of the registers that the SDK's own threads read
    // while the camera is connected (the front end's status, the temperature): on a loaded machine
    // one of them can fall inside a step that sends nothing.
    std::vector<OrvelSim::I2CTransfer> StepWrites() {
        std::vector<OrvelSim::I2CTransfer> transfers = Traffic();
        std::erase_if(transfers, [](const OrvelSim::I2CTransfer& transfer) {
            return transfer.direction == OrvelSim::I2CTransfer::Direction::Read ||
                   OrvelTest::IsFrontEndMonitorSelection(transfer);
        });
        return transfers;
    }
};

TEST_F(AmpRestoreLEDCameraTest, SwitchingLEDsOffTwiceSendsOnlyOnce) {
    TEngineProbe engine(nullptr, nullptr, nullptr);
    ASSERT_EQ(Connect(engine), 0);
    ASSERT_TRUE(engine.HasLEDs());
    ASSERT_EQ(engine.mLEDControl.SetState(TLEDControl::kStateOn), 0);
    ASSERT_EQ(engine.mLEDControl.SetBrightness(200), 0);
    // Not connected: nothing reaches the camera.
    engine.SetConnected(false);
    std::size_t before = StepWrites().size();
    engine.SwitchLEDsOff();
    EXPECT_EQ(StepWrites().size(), before);
    engine.SetConnected(true);

    const std::size_t led = WritesTo(13).size();
    const std::size_t brightness = WritesTo(112).size();
    engine.SwitchLEDsOff();
    EXPECT_EQ(WritesTo(13).size(), led + 1);
    EXPECT_EQ(WritesTo(13).back(), (Bytes{2, 0x20, 0x00}));
    EXPECT_EQ(WritesTo(112).back(), (Bytes{59, 0}));
    EXPECT_EQ(WritesTo(112).size(), brightness + 1);
    EXPECT_EQ(engine.GetLEDControl().GetState(), TLEDControl::kStateOff);
    before = StepWrites().size();
    engine.SwitchLEDsOff();
    EXPECT_EQ(StepWrites().size(), before);
    engine.SetConnected(false);
}

}  // namespace
}  // namespace engine_test
