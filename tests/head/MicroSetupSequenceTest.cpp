// The acquisition set-up sequence and its writers, the shutter control and the initialisation
// steps of the head controller, on simulated PCI and USB heads: what reaches the head's I2C bus
// and command mailbox, and what the slot's pattern generator is handed.
#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <limits>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "api/ProcessFrame.h"
#include "device/Device.h"
#include "head/MicroSimulation.h"
#include "head/SensorCompensation.h"
#include "platform/RegistryStore.h"
#include "settings/PatternGeneratorTimings.h"
#include "sim/i2c/RegisterMapDevice.h"
#include "sim/i2c/SensorCompensationImage.h"
#include "support/FileSizeLimit.h"
#include "support/ResultCodes.h"
#include "support/ScopedEnvironment.h"
#include "util/Clock.h"

namespace {

using Bytes = std::vector<uint8_t>;

// The bus address whose register writes most checks here filter by. The register numbers listed
// beside it are decimal too, except the few written in hex.
constexpr uint8_t kControl = 112;

// What the set-up hands the slot's generator; its start-up time is the test's.
class RecordingGenerator final : public OrvelTest::NullPatternGenerator,
                                 public IPatternGeneratorTimings {
public:
    // Calls are appended rather than overwritten, so a test can check how many times the set-up
    // handed over shutter times and in what order.
    void SetShutterTimes(float opening, float closing) override {
        shutterTimes.emplace_back(opening, closing);
    }
    void SetSpeedKey(const char* key) override { speedKey = key; }
    void SetSpeedKeySuffix(const char* suffix) override { keySuffix = suffix; }
    // Notes the series length at the moment of the call, because the set-up may change it just for
    // the build and put it back afterwards. The note is taken before the hook runs, so it is still
    // there for the test when the hook throws.
    int32_t Build(TAcqData& settings) override {
        seriesDuringBuild = settings.number_in_series;
        if (duringBuild) {
            duringBuild();
        }
        return 0;
    }

    // The timing queries from here on are plain answers that keep the arithmetic simple: no random
    // track time, no keep-clean or curl time, and an exposure that comes back unchanged, also as
    // the cycle time. The queries with empty bodies leave the caller's variables as they were. The
    // start-up time is the one value a test can choose.
    void GetLoopBlockTimes(float&, float&, float&, float&, int32_t, std::string_view) override {}
    void GetDelayTime(float&, int32_t, std::string_view) override {}
    void AddRandomTrackTime(float& time) override { time = 0.0f; }
    float GetEffectiveExposureTime(float exposure) override { return exposure; }
    float GetCycleTime(float exposure, float) override { return exposure; }
    float GetKeepCleanTime(int32_t, std::string_view) override { return 0.0f; }
    void GetMinimumExposureTime(float&) override {}
    float GetCurlFixTime() override { return 0.0f; }
    float GetStartUpTime(int32_t, std::string_view) override { return startUpTime; }

    std::vector<std::pair<float, float>> shutterTimes;
    std::string speedKey;
    std::string keySuffix;
    // Empty until Build has run, so comparing it with a number also fails when the set-up did not
    // reach the build at all.
    std::optional<int32_t> seriesDuringBuild;
    float startUpTime = 0.0f;
    std::function<void()> duringBuild;  // runs inside Build when set
};

// Slot 0 gets the recording generator; settings and capabilities stay the fixture's.
class RecordingSlotTables final : public IMicroSlotTables {
public:
    // Installs itself for as long as it lives, and the destructor hands the slot tables back to
    // `base`, which therefore has to outlive it. Copying is deleted because a copy's destructor
    // would restore the base while the first object is still meant to be in place.
    explicit RecordingSlotTables(OrvelTest::TestSlotTables& base) : mBase(base) {
        SetMicroSlotTables(this);
    }
    ~RecordingSlotTables() override { SetMicroSlotTables(&mBase); }
    RecordingSlotTables(const RecordingSlotTables&) = delete;
    RecordingSlotTables& operator=(const RecordingSlotTables&) = delete;

    TAcqData* GetSettings(int32_t slot) override { return mBase.GetSettings(slot); }
    // Slots other than 0 have no generator here, so the code under test gets a null pointer for
    // them.
    IPatternGeneratorProgram* GetPatternGenerator(int32_t slot) override {
        return slot == 0 ? &generator : nullptr;
    }
    TCameraCapabilities* GetCapabilities(int32_t slot) override {
        return mBase.GetCapabilities(slot);
    }

    RecordingGenerator generator;

private:
    OrvelTest::TestSlotTables& mBase;
};

// One readout speed of 10 MHz on channel 0 with readout code `code`.
void SelectSpeed(TAcqData& settings, const char* code, float speed = 10.0f) {
    settings.number_readout_speeds = 1;
    // The speed goes both into the flat list and into the channel's own record, with a count of
    // one in each, so a lookup through either finds the same value at index 0. A test that wants
    // another index or channel must set it after this call, which puts both back to 0.
    settings.readout_speed[0] = speed;
    settings.readout_index = 0;
    settings.readout_channel[0] = 0;
    // snprintf cuts a code that is too long for the field and still ends it with a zero byte.
    std::snprintf(settings.mADChannel[0].mChannelName, sizeof settings.mADChannel[0].mChannelName,
                  "%s", code);
    settings.mADChannel[0].mNumSpeeds = 1;
    settings.mADChannel[0].mSpeeds[0] = speed;
}

// The writes to registers `registers` of `address`, in order.
std::vector<Bytes> RegisterWrites(const std::vector<OrvelSim::I2CTransfer>& traffic,
                                  uint8_t address, std::vector<uint8_t> registers) {
    std::vector<Bytes> writes;
    for (Bytes& write : OrvelTest::WritesTo(traffic, address)) {
        // A write of one byte names a register but carries no value, as when a register is pointed
        // at before it is read, so it does not count: {54} is dropped and {54, 4} is kept. The
        // size test also comes before front(), which an empty write would not allow.
        if (write.size() > 1 &&
            std::find(registers.begin(), registers.end(), write.front()) != registers.end()) {
            writes.push_back(std::move(write));
        }
    }
    return writes;
}

// Reads the SDK's clock rather than the system's, so the waits measured with it follow any
// ScopedTimeScale in force.
uint64_t SdkMicroseconds() {
    TPerformanceTime now;
    GetPerformanceTime(now);
    return now.mMicroseconds;
}

// A PCI EMCCD head with its device open, the Vexa flag set and a 2C channel at 10 MHz.
class SetupPciTest : public OrvelTest::MicroPciTest {
protected:
    // The log is cleared last, so the traffic of opening the device does not count as the
    // set-up's. What the generator recorded is not cleared: a test that calls this in a loop has
    // to clear that itself.
    Micro& Ready() {
        Micro& micro = OpenMicro();
        micro.SetEMCCDHead(true);
        SelectSpeed(Settings(), "2C");
        Head().Bus().Log().Clear();
        return micro;
    }
    TAcqData& Settings() { return Slots().Settings(0); }
    RecordingGenerator& Generator() { return mTables.generator; }

private:
    // As a member of the derived fixture it is built after the base fixture and destroyed before
    // it, so the base's own tables are installed again before the base goes.
    RecordingSlotTables mTables{Slots()};
};

struct ShutterByteCase {
    uint8_t readMode;
    uint8_t controlByte;
    std::vector<std::pair<float, float>> times;
};

TEST_F(SetupPciTest, ShutterByteAndGeneratorTimesFollowTheReadMode) {
    // In read mode 4 the control byte is 4 and the generator is first given zero times and then
    // the configured 0.02 and 0.03 s. In read mode 0 the byte is 1 and the zero pair is all it
    // gets.
    const ShutterByteCase cases[] = {
        {4, 4, {{0.0f, 0.0f}, {0.02f, 0.03f}}},
        {0, 1, {{0.0f, 0.0f}}},
    };
    for (const ShutterByteCase& c : cases) {
        Micro& micro = Ready();
        // Both cases share one generator, so without this the second case would also see the pairs
        // of the first.
        Generator().shutterTimes.clear();
        Settings().shutter.type = 0;
        Settings().shutter.mode = 0;
        Settings().shutter.opening_time = 0.02f;
        Settings().shutter.closing_time = 0.03f;
        Settings().readout_mode = c.readMode;

        micro.SetupAcquisition(Settings());

        EXPECT_EQ(RegisterWrites(Traffic(), kControl, {54}),
                  (std::vector<Bytes>{{54, c.controlByte}}))
            << "read mode " << int{c.readMode};
        EXPECT_EQ(Generator().shutterTimes, c.times) << "read mode " << int{c.readMode};
    }
}

// The build must see a series of 1 although the caller asked for 7, and the caller must find 7
// again afterwards. With shutter type 1 the generator gets no shutter times, not even the zero
// pair that type 0 gives.
TEST_F(SetupPciTest, StoreTypeOneBuildsWithASeriesOfOneAndRestoresTheSeries) {
    Micro& micro = Ready();
    Settings().store_type = 1;
    Settings().shutter.type = 1;
    Settings().shutter.mode = 0;
    Settings().number_in_series = 7;
    Generator().shutterTimes.clear();

    micro.SetupAcquisition(Settings());

    EXPECT_EQ(RegisterWrites(Traffic(), kControl, {54}), (std::vector<Bytes>{{54, 1}}));
    EXPECT_TRUE(Generator().shutterTimes.empty());
    EXPECT_EQ(Generator().seriesDuringBuild, 1);
    EXPECT_EQ(Settings().number_in_series, 7);
}

TEST_F(SetupPciTest, SpeedKeyIsTheTwoCharacterCodeAndTheSpeed) {
    Micro& micro = Ready();
    // The code is longer than two characters on purpose: "2CXYZ" is cut to "2C" and the speed of
    // 10 is appended without decimals, giving "2C10". The choice of amplifier does not enter the
    // key; amplifier 1 shows up in the separate suffix.
    SelectSpeed(Settings(), "2CXYZ", 10.0f);
    Settings().mAmplifier = 1;

    micro.SetupAcquisition(Settings());

    EXPECT_EQ(Generator().speedKey, "2C10");
    EXPECT_EQ(Generator().keySuffix, "-HR");
}

TEST_F(SetupPciTest, TriggerSevenClearsThenSetsTheExposureControl) {
    Micro& micro = Ready();
    Settings().trigger_source = 7;

    micro.SetupAcquisition(Settings());

    // Both registers go through one filter, which keeps the order of the bus. This proves that the
    // write to register 60 falls between the clearing and the setting of register 249; two
    // separate filters could not show that.
    EXPECT_EQ(RegisterWrites(Traffic(), kControl, {249, 60}),
              (std::vector<Bytes>{{249, 0}, {60, 2}, {249, 1}}));
}

TEST_F(SetupPciTest, VerticalEdgeOptionComparesTheThresholdWithTheShiftPeriod) {
    // With the same shift speed of 16e-6 a threshold of 13 gives option 0 and one of 100 gives
    // option 1, so the two values lie on either side of the comparison.
    for (const auto& [threshold, edge] : {std::pair{13, uint8_t{0}}, std::pair{100, uint8_t{1}}}) {
        Micro& micro = Ready();
        Settings().data_v_shift_speed = 16e-6f;
        Settings().EdgeChange = threshold;

        micro.SetupAcquisition(Settings());

        EXPECT_EQ(RegisterWrites(Traffic(), kControl, {47}), (std::vector<Bytes>{{47, edge}}))
            << "threshold " << threshold;
    }
}

// A refused write to register 47 drops the writes to 46, 64, 43 and 44, while the shutter, the
// exposure control and the clamp command still go out and the series length is intact. The step is
// given up, not the whole sequence.
TEST_F(SetupPciTest, FailedEdgeWriteSkipsTheAnalogueWritesButNotTheRest) {
    Micro& micro = Ready();
    Settings().number_in_series = 3;
    Head().Faults().SetRegisterWriteFault(kControl, 47);

    micro.SetupAcquisition(Settings());

    EXPECT_TRUE(RegisterWrites(Traffic(), kControl, {46, 64, 43, 44}).empty());
    EXPECT_FALSE(RegisterWrites(Traffic(), kControl, {54, 60}).empty());
    EXPECT_TRUE(Head().Commands().Records().baselineClamp.has_value())
        << "the clamp commands after the skipped step still go";
    EXPECT_EQ(Settings().number_in_series, 3);

    // The second run, with the fault gone and the same settings, shows that registers 46 and 64
    // are normally written, so their absence above was due to the fault. The log is cleared as
    // well because the count of one for register 46 must come from this run alone.
    Head().Faults().Clear();
    Head().Bus().Log().Clear();
    micro.SetupAcquisition(Settings());
    EXPECT_EQ(RegisterWrites(Traffic(), kControl, {46}).size(), 1u) << "the amplifier register";
    EXPECT_FALSE(RegisterWrites(Traffic(), kControl, {64}).empty()) << "the register block";
}

TEST_F(SetupPciTest, WithoutTheVexaFlagOnlyCompensationRuns) {
    Micro& micro = Ready();
    // Takes back the flag that Ready has just set; everything else stays as in the other tests, so
    // the missing writes and the untouched generator follow from the flag.
    micro.SetEMCCDHead(false);

    micro.SetupAcquisition(Settings());

    EXPECT_TRUE(RegisterWrites(Traffic(), kControl, {54, 60, 61, 249}).empty());
    EXPECT_TRUE(Generator().shutterTimes.empty());
}

TEST_F(SetupPciTest, SelectionOutsideTheListsWritesNoRegisterBlock) {
    Micro& micro = Ready();
    // One speed is listed, so index 5 is past the end of the list. The set-up must drop the
    // register block rather than read a speed that is not there.
    Settings().readout_index = 5;
    micro.SetupAcquisition(Settings());
    EXPECT_TRUE(RegisterWrites(Traffic(), kControl, {64, 43, 44}).empty());

    Head().Bus().Log().Clear();
    // Puts the speed index back to 0, so that the channel is the one selection out of range in the
    // second half. It has to come before the channel is set to 9, because it resets the channel
    // too.
    SelectSpeed(Settings(), "2C");
    Settings().readout_channel[0] = 9;
    micro.SetupAcquisition(Settings());
    EXPECT_TRUE(RegisterWrites(Traffic(), kControl, {64, 43, 44}).empty());
}

// The length of 9 is replaced by 1 for the build, and an exception leaves the sequence at exactly
// that point. The old value must be put back while the exception unwinds, and the exception itself
// must still reach the caller.
TEST_F(SetupPciTest, SeriesLengthIsRestoredWhenTheBuildThrows) {
    Micro& micro = Ready();
    Settings().store_type = 1;
    Settings().number_in_series = 9;
    Generator().duringBuild = [] { throw std::runtime_error("pattern build failed"); };

    EXPECT_THROW(micro.SetupAcquisition(Settings()), std::runtime_error);

    EXPECT_EQ(Generator().seriesDuringBuild, 1);
    EXPECT_EQ(Settings().number_in_series, 9);
}

TEST_F(SetupPciTest, SequenceHoldsTheGlobalLockItself) {
    Micro& micro = Ready();
    std::promise<void> entered;
    std::future<void> enteredLater = entered.get_future();
    // Declared outside the hook because the thread can be joined only after the set-up has
    // returned. It waits for the lock that the set-up holds, so a join inside the hook would block
    // both for good.
    std::thread other;
    // Starts as ready, the value that fails the check, so the timeout expected below can come only
    // from the wait inside the hook.
    std::future_status whileBuilding = std::future_status::ready;
    Generator().duringBuild = [&] {
        other = std::thread([&entered] {
            OrvelUtility::TAutoOrvelCriticalSection lock(&GetGlobalSDKLock());
            entered.set_value();
        });
        // The promise is fulfilled once the other thread owns the lock. Still waiting after 50 ms
        // therefore means that the set-up held the lock during the build, without this test having
        // taken it first.
        whileBuilding = enteredLater.wait_for(std::chrono::milliseconds(50));
    };

    micro.SetupAcquisition(Settings());
    other.join();

    EXPECT_EQ(whileBuilding, std::future_status::timeout)
        << "another thread took the global lock in the middle of the sequence";
}

TEST_F(SetupPciTest, FirstSetUpKeepsTheProbesTimingLayoutFlag) {
    Micro& micro = Ready();
    Settings().bVexa = 1;
    // Starts at 0, so the 1 expected afterwards must have been set during the set-up and must have
    // survived its later steps.
    Settings().mbTimingLayoutFlag = 0;

    micro.SetupAcquisition(Settings());

    EXPECT_EQ(Settings().mbTimingLayoutFlag, 1) << "the scratch registers took the test byte";
}

// The register block of a PCI head: byte k of the entry goes to register 64 + k.
TEST_F(SetupPciTest, HardwareVersion38ControllerTakesByte38ForByte24OnOlderHeads) {
    struct Case {
        int32_t timingShift;
        int32_t engineVersion;
        uint8_t register88;
    };
    // The exchange needs both a timing shift of 1 and an older engine version. The second case
    // takes away the shift and the third raises the version to 100, and either is enough to keep
    // byte 24.
    const Case cases[] = {{1, 0, 138}, {0, 0, 124}, {1, 100, 124}};
    for (const Case& c : cases) {
        Micro& micro = Ready();
        for (std::size_t i = 0; i < 64; ++i) {
            // Each byte tells its own position: byte 24 holds 124 and byte 38 holds 138. Register
            // 88 is 64 + 24, so reading 138 there shows that byte 38 was taken in its place, while
            // register 102, which is 64 + 38, holds 138 in all cases.
            Settings().SpeedRegisterTable[i] = static_cast<uint8_t>(100 + i);
        }
        Settings().miEngineVersion = c.engineVersion;
        micro.SetTimingShift(c.timingShift);

        micro.SetupAcquisition(Settings());

        const auto writes = RegisterWrites(Traffic(), kControl, {64, 88, 102});
        EXPECT_EQ(writes, (std::vector<Bytes>{{64, 100}, {88, c.register88}, {102, 138}}))
            << "shift " << c.timingShift << ", engine " << c.engineVersion;
    }
}

// Timing chip, R2HV and pre-horizontal-clock tables, indexed by amplifier (0-1), speed position
// and pre-amp gain (0-2): an index outside them writes nothing of that table.
TEST_F(SetupPciTest, SpeedTablesOutsideTheirIndicesWriteNothing) {
    struct Case {
        int32_t amplifier;
        int32_t preAmpGain;
        bool gainTables;  // timing chip and R2HV
        bool clockTable;  // pre-horizontal clock (not indexed by the gain)
    };
    // The gain limits apply to the first two tables alone: gain 3 or -1 stops those but lets the
    // clock write through. An amplifier of 2 or -1 stops all three.
    const Case cases[] = {{0, 2, true, true},    {1, 0, true, true},  {2, 0, false, false},
                          {-1, 0, false, false}, {0, 3, false, true}, {0, -1, false, true}};
    for (const Case& c : cases) {
        Micro& micro = Ready();
        // A sequencer-family head whose two amplifiers both offer the selected 3 MHz: the
        // tables are indexed by the speed's place in the amplifier's list.
        SelectSpeed(Settings(), "2C", 3.0f);
        Settings().bVexa = 1;
        Settings().mNumAmplifiers = 2;
        Settings().mNumChannels = 1;
        Settings().miEPROMVersion = 20;
        // All three features are switched on in every case, so a missing write is due to the index
        // and not to a disabled feature.
        Settings().mTimingChipEnabled = 1;
        Settings().mR2HVEnabled = 1;
        Settings().mPreHClockEnabled = 1;
        Settings().mAmplifier = c.amplifier;
        Settings().mPreAmpGainIndex = c.preAmpGain;

        micro.WriteTimingChipSettings(Settings());
        micro.WriteR2HVConfig(Settings());
        micro.WritePreHClockConfig(Settings());

        const auto at =
            "amplifier " + std::to_string(c.amplifier) + ", gain " + std::to_string(c.preAmpGain);
        // The three writers are told apart by where they write: the timing chip to registers 85 to
        // 88, R2HV to device 113 and the horizontal clock to register 0xC9.
        EXPECT_EQ(RegisterWrites(Traffic(), kControl, {85, 86, 87, 88}).size(),
                  c.gainTables ? 4u : 0u)
            << at;
        EXPECT_EQ(OrvelTest::WritesTo(Traffic(), 113).empty(), !c.gainTables) << at;
        EXPECT_EQ(RegisterWrites(Traffic(), kControl, {0xC9}).size(), c.clockTable ? 1u : 0u) << at;
    }
}

// The select table of the owning channel, the descriptor codes by speed index and the register
// triples by amplifier: an entry outside its table writes nothing.
TEST_F(SetupPciTest, WritersSkipEntriesOutsideTheirTables) {
    // Four codes for speed indices 0 to 3: index 3 gives the last one, 14, and index 4 is the
    // first one past the end and must write nothing.
    const std::array<uint8_t, 4> codes{11, 12, 13, 14};
    const std::array<uint16_t, 4> words{};
    // Each case changes the settings after Ready has selected its speed, then calls a single
    // writer. What that writer sent to registers 43, 44, 140 and 200 is compared as a whole, so a
    // write to another of these registers fails the case as well.
    struct Case {
        const char* name;
        std::function<void(TAcqData&)> arrange;
        std::function<void(Micro&, TAcqData&)> write;
        std::vector<Bytes> expected;
    };
    const auto selectTable = [](Micro& micro, TAcqData& settings) {
        micro.WriteAmplifierSpeedSelect(settings);
    };
    const auto speedGain = [&](Micro& micro, TAcqData& settings) {
        micro.WriteSpeedGainRegisters(codes, words, settings);
    };
    const auto triples = [](Micro& micro, TAcqData& settings) {
        micro.WriteConfigRegisterTriples(settings);
    };
    const Case cases[] = {
        {"select entry of amplifier 1",
         [](TAcqData& s) {
             s.miEPROMVersion = 2;
             s.mAmplifier = 1;
             // Amplifier 1 with one speed in the channel takes entry 1 of the table. The value 3
             // then comes out as a 1 in register 43 and a 1 in register 44.
             s.mADChannel[0].mSpeedSelect[1] = 3;
         },
         selectTable,
         {{43, 1}, {44, 1}}},
        {"select entry past the table",
         [](TAcqData& s) {
             s.miEPROMVersion = 2;
             s.mAmplifier = 1;
             // The number of speeds takes part in finding the entry, so a count this large moves
             // the entry of amplifier 1 past the end of the table although the speed index itself
             // is 0.
             s.mADChannel[0].mNumSpeeds = TChannelRecord::kMaxSpeeds * 2;
         },
         selectTable,
         {}},
        {"descriptor code of speed 3",
         [](TAcqData& s) {
             s.miEPROMVersion = 14;
             s.readout_index = 3;
         },
         speedGain,
         {{140, 14}}},
        {"descriptor code of speed 4",
         [](TAcqData& s) {
             s.miEPROMVersion = 14;
             s.readout_index = 4;
         },
         speedGain,
         {}},
        {"triples of amplifier 1",
         [](TAcqData& s) {
             s.miEPROMVersion = 41;
             s.mbRegisterTriples = 1;
             s.mNumAmplifiers = 2;
             s.mAmplifier = 1;
             // A triple is a device address, a register and a value: 112, 200, 7 becomes the write
             // {200, 7} on the controller. The first index of the table is the amplifier, so this
             // triple belongs to amplifier 1.
             s.mRegisterTriples[1][0][0] = 112;
             s.mRegisterTriples[1][0][1] = 200;
             s.mRegisterTriples[1][0][2] = 7;
         },
         triples,
         {{200, 7}}},
        {"triples of amplifier 2",
         [](TAcqData& s) {
             s.miEPROMVersion = 41;
             s.mbRegisterTriples = 1;
             s.mNumAmplifiers = 2;
             // Two amplifiers are numbered 0 and 1, so 2 is the first number outside the table.
             s.mAmplifier = 2;
         },
         triples,
         {}},
    };
    for (const Case& c : cases) {
        Micro& micro = Ready();
        c.arrange(Settings());

        c.write(micro, Settings());

        EXPECT_EQ(RegisterWrites(Traffic(), kControl, {43, 44, 140, 200}), c.expected) << c.name;
    }
}

// On a 2J channel the amplitude goes to device 44: amplitude 2 puts the same value, 150, into
// registers 160 to 163. Amplitude 0 sends none of these and instead writes one 0 to register 16.
TEST_F(SetupPciTest, JKAmplitudeGoesToFourRegistersOrSwitchesOff) {
    Micro& micro = Ready();
    SelectSpeed(Settings(), "2J");
    Settings().VertClockAmp = 2;

    micro.WriteVSAmplitude(Settings());
    EXPECT_EQ(OrvelTest::WritesTo(Traffic(), 44),
              (std::vector<Bytes>{{160, 150}, {161, 150}, {162, 150}, {163, 150}}));

    Head().Bus().Log().Clear();
    Settings().VertClockAmp = 0;
    micro.WriteVSAmplitude(Settings());
    EXPECT_EQ(OrvelTest::WritesTo(Traffic(), 44), (std::vector<Bytes>{{16, 0}}));
}

// On a 2C channel the amplitude is one write of three bytes to device 12. With the register
// override set, the same call with the same amplitude sends nothing there.
TEST_F(SetupPciTest, ClassicAmplitudeGoesToTheClockDacUnlessOverridden) {
    Micro& micro = Ready();
    Settings().VertClockAmp = 3;
    micro.WriteVSAmplitude(Settings());
    EXPECT_EQ(OrvelTest::WritesTo(Traffic(), 12), (std::vector<Bytes>{{2, 43, 240}}));

    Head().Bus().Log().Clear();
    Settings().mbRegisterOverride = 1;
    micro.WriteVSAmplitude(Settings());
    EXPECT_TRUE(OrvelTest::WritesTo(Traffic(), 12).empty());
}

TEST_F(SetupPciTest, ShutterCommandCarriesTheControlValueAndMilliseconds) {
    Micro& micro = Ready();
    Settings().shutter.mode = 2;
    Settings().shutter.type = 1;
    Settings().shutter.opening_time = 0.02f;
    Settings().shutter.closing_time = 0.03f;

    EXPECT_EQ(micro.ApplyShutterSettings(Settings()), kSuccess);

    const auto shutter = Head().Commands().Records().shutter;
    ASSERT_TRUE(shutter.has_value());
    EXPECT_EQ(shutter->control, 15u);
    EXPECT_EQ(shutter->openingTime, 20u);
    EXPECT_EQ(shutter->closingTime, 30u);
    EXPECT_EQ(RegisterWrites(Traffic(), kControl, {54}), (std::vector<Bytes>{{54, 2}}));
}

TEST_F(SetupPciTest, ShutterTimesThatAreNoTimeSendZeroAndHugeOnesSaturate) {
    Micro& micro = Ready();
    Settings().shutter.mode = 1;
    Settings().shutter.type = 0;
    Settings().shutter.custom_bg_mode = 2;
    Settings().shutter.secondary_mode = 2;
    // Converting a float that is not a number, or too large for the integer, is undefined in C++,
    // so both need a rule before the conversion. Not a number becomes 0, and 1e12 s, which is 1e15
    // ms, becomes the largest 32-bit value, 4294967295.
    Settings().shutter.opening_time = std::numeric_limits<float>::quiet_NaN();
    Settings().shutter.closing_time = 1e12f;

    micro.ApplyShutterSettings(Settings());

    const auto shutter = Head().Commands().Records().shutter;
    ASSERT_TRUE(shutter.has_value());
    EXPECT_EQ(shutter->control, 7u);
    EXPECT_EQ(shutter->openingTime, 0u);
    EXPECT_EQ(shutter->closingTime, std::numeric_limits<uint32_t>::max());
}

TEST_F(SetupPciTest, SwitchedShutterOpensAndClosesWithTheModeBits) {
    struct Case {
        uint8_t readMode;
        uint8_t opened;
        uint8_t closed;
    };
    // Closing writes 1 in both read modes, but opening writes 0 in read mode 4 and 2 in read mode
    // 0.
    for (const Case& c : {Case{4, 0, 1}, Case{0, 2, 1}}) {
        Micro& micro = Ready();
        Settings().shutter.mode = 4;
        Settings().shutter.type = 1;
        Settings().readout_mode = c.readMode;
        micro.ApplyShutterSettings(Settings());
        // Applying the settings writes register 54 as well, so that write is removed before the
        // opening and closing are compared.
        Head().Bus().Log().Clear();

        EXPECT_EQ(micro.WriteShutterControl(true), kSuccess);
        EXPECT_EQ(micro.WriteShutterControl(false), kSuccess);

        EXPECT_EQ(RegisterWrites(Traffic(), kControl, {54}),
                  (std::vector<Bytes>{{54, c.opened}, {54, c.closed}}))
            << "read mode " << int{c.readMode};
    }
}

// Without shutter mode 4 the request to open is accepted with a success code but nothing is
// written, so a caller may ask without first checking the mode.
TEST_F(SetupPciTest, UnswitchedShutterIsLeftAlone) {
    Micro& micro = Ready();
    micro.ApplyShutterSettings(Settings());
    Head().Bus().Log().Clear();

    EXPECT_EQ(micro.WriteShutterControl(true), kSuccess);

    EXPECT_TRUE(RegisterWrites(Traffic(), kControl, {54}).empty());
}

// The opening time of 50 ms less the start-up time of 10 ms leaves a wait of 40 ms. The lower
// limit of 39 ms allows 1 ms for rounding, and the upper limit of 49 ms lies below the full
// opening time, so a wait that was not shortened fails.
TEST_F(SetupPciTest, OpeningWaitIsShortenedByTheStartUpTime) {
    Micro& micro = Ready();
    Generator().startUpTime = 0.01f;
    Settings().mbSupportsStartUpTime = 1;
    micro.SetupAcquisition(Settings());
    Settings().shutter.mode = 4;
    Settings().shutter.type = 1;
    Settings().shutter.opening_time = 0.05f;
    micro.ApplyShutterSettings(Settings());
    // An image (read mode 4) prepared as a single scan: the wait takes the prepared read mode.
    Settings().readout_mode = 4;
    Settings().mode = 1;
    Settings().no_horizontal_pixels = 32;
    Settings().no_vertical_pixels = 16;
    Settings().sub_images = {TTrackArea{1, 16, 32, 1, 1, 1}};
    Settings().no_subimages = 1;
    micro.SetImageSize(0, 32 * 16);
    ASSERT_EQ(micro.PrepareAcquisition(Settings(), true), kSuccess);
    // SDK time runs ten times slower than real time here, so the reading's jitter is small.
    const OrvelTest::ScopedTimeScale slowTime(0.1);

    const uint64_t start = SdkMicroseconds();
    micro.WriteShutterControl(true);
    const uint64_t waited = SdkMicroseconds() - start;

    EXPECT_GE(waited, 39000u);
    EXPECT_LT(waited, 49000u);
}

TEST_F(SetupPciTest, SwitchedShutterTimesThatAreNoTimeWaitNothing) {
    // A negative time and one that is not a number must both count as no wait, for opening and for
    // closing.
    for (const float time : {std::numeric_limits<float>::quiet_NaN(), -0.5f}) {
        Micro& micro = Ready();
        Settings().shutter.mode = 4;
        Settings().shutter.type = 1;
        Settings().shutter.opening_time = time;
        Settings().shutter.closing_time = time;
        micro.ApplyShutterSettings(Settings());
        Head().Bus().Log().Clear();
        const OrvelTest::ScopedTimeScale slowTime(0.1);

        const uint64_t start = SdkMicroseconds();
        micro.WriteShutterControl(true);
        micro.WriteShutterControl(false);
        const uint64_t waited = SdkMicroseconds() - start;

        // At a tenth of normal speed, 5 ms of SDK time is 50 ms of real time, which leaves room
        // for a busy machine. The two register writes are still required, so leaving out the
        // switching along with the wait would not pass.
        EXPECT_LT(waited, 5000u) << time << " s";
        EXPECT_EQ(RegisterWrites(Traffic(), kControl, {54}).size(), 2u) << time << " s";
    }
}

// --- Initialisation steps ---

class KCB33Test : public OrvelTest::MicroPciTest {
protected:
    OrvelSim::PciCardSettings CardSettings() const override {
        OrvelSim::PciCardSettings settings;
        settings.cardType = 2;
        return settings;
    }
    // The reply starts at -1, so a reply that was not filled in cannot pass for state 0 or 1. A
    // failed ASSERT leaves this helper but not the test that called it.
    void SetHeadState(Micro& micro, int32_t state) {
        int32_t reply = -1;
        ASSERT_EQ(micro.SendHeadStateCommand(state, reply), kSuccess);
        ASSERT_EQ(reply, state);
    }
    // Leaves command 46 unanswered when it carries this parameter, so a switch to one state (1 on,
    // 0 off) can time out while the other is still answered.
    void SilenceSwitch(int32_t argument) {
        Head().Faults().mailboxSilentCommand = 46;
        Head().Faults().mailboxSilentParameter = argument;
    }
};

TEST_F(KCB33Test, HeadThatIsOnIsNotSwitchedAndOneThatTimesOutCountsAsOn) {
    Micro& micro = OpenMicro();
    ASSERT_TRUE(micro.UsesHeadStateCommand());
    SilenceSwitch(1);
    EXPECT_EQ(micro.RunHeadInitialisationSteps(), kSuccess) << "already on: no switch sent";

    Head().Faults().Clear();
    // With the head off, the initialisation has a switch to make. That switch goes unanswered, and
    // the step still reports success.
    SetHeadState(micro, 0);
    SilenceSwitch(1);
    EXPECT_EQ(micro.RunHeadInitialisationSteps(), kSuccess);
}

// The counterpart of switching on: an unanswered switch to off is an error, 20990, and is not
// taken as done. A head that is already off shuts down with success.
TEST_F(KCB33Test, SwitchingOffThatTimesOutFails) {
    Micro& micro = OpenMicro();
    SilenceSwitch(0);

    EXPECT_EQ(micro.RunHeadShutdownSteps(), 20990u);

    // The fault has to go before the next line, which itself asks the head for state 0, the switch
    // that is being silenced.
    Head().Faults().Clear();
    SetHeadState(micro, 0);
    EXPECT_EQ(micro.RunHeadShutdownSteps(), kSuccess);
}

// The parameter is a firmware build and whether the frame counter wraps with it. The build has to
// be in the camera description, because the simulated head is made from that before the test body
// runs.
class FrameCounterTest : public OrvelTest::MicroPciTest,
                         public ::testing::WithParamInterface<std::pair<uint16_t, bool>> {
protected:
    OrvelSim::CameraDescription Camera() const override {
        OrvelSim::CameraDescription camera = OrvelTest::MicroPciCamera();
        camera.firmwareBuild = GetParam().first;
        return camera;
    }
    OrvelSim::PciCardSettings CardSettings() const override {
        OrvelSim::PciCardSettings settings;
        settings.cardType = 2;
        return settings;
    }
};

TEST_P(FrameCounterTest, KCB33BoardSevenWrapsBelowBuild437) {
    Micro& micro = OpenMicro();
    // Set before the update below, which works out the flag from the board as well as the build.
    micro.SetFrontEndBoardId(7);

    // The result is checked both as the returned value and through the getter, so the update must
    // also keep what it found.
    EXPECT_EQ(micro.UpdateFirmwareFeatureFlag(), GetParam().second);
    EXPECT_EQ(micro.UsesFrameCounterWrap(), GetParam().second);
}

INSTANTIATE_TEST_SUITE_P(Builds, FrameCounterTest,
                         ::testing::Values(std::pair<uint16_t, bool>{437, false},
                                           std::pair<uint16_t, bool>{436, true}));

TEST(DelayGeneratorType, NamesAreComparedExactly) {
    // Three names have codes of their own. A change of case, an extra character, an empty name and
    // a null pointer all give 2, so a null may be passed without a check.
    const std::pair<const char*, uint32_t> cases[] = {
        {"DG535", 0}, {"9650A", 1}, {"DDG", 3}, {"dg535", 2}, {"DG5351", 2}, {"", 2}, {nullptr, 2}};
    for (const auto& [name, code] : cases) {
        EXPECT_EQ(Micro::DelayGeneratorTypeCode(name), code) << (name ? name : "(null)");
    }
}

// Registry access in these tests goes to a file below the test's own directory. The tests write
// that file as text, let the head controller update the size and read the file again.
class DMASizeRegistryTest : public OrvelTest::MicroPciTest {
protected:
    static constexpr const char* kMaker =
        "SYSTEM\\CurrentControlSet\\Services\\OrvelWDM\\Parameters";
    static constexpr const char* kOem = "SYSTEM\\CurrentControlSet\\Services\\oemWDM\\Parameters";

    // Replaces the whole file, so a test starts from exactly the keys it writes and nothing is
    // left of an earlier text.
    void WriteRegistry(const std::string& text) {
        std::filesystem::create_directories(Directory() / "config" / "orvel");
        std::ofstream(RegistryFile(), std::ios::trunc) << text;
    }
    std::filesystem::path RegistryFile() const {
        return Directory() / "config" / "orvel" / "registry.ini";
    }
    // Opens the file anew on each call, so it sees what really reached the disk. Any failed read,
    // whether of the key or of the value, gives an empty result.
    std::optional<uint32_t> Stored(const char* key) const {
        uint32_t value = 0;
        if (OrvelPlatform::TRegistryStore(RegistryFile()).ReadDword(key, "DMASizeBYTES", value) !=
            OrvelPlatform::RegistryResult::kSuccess) {
            return std::nullopt;
        }
        return value;
    }

private:
    // The configuration folder is redirected for the lifetime of the fixture. It is the parent of
    // the path that RegistryFile builds, so the head controller and the tests use the same file.
    OrvelTest::ScopedEnvironment mConfigHome{"XDG_CONFIG_HOME",
                                             (Directory() / "config").string().c_str()};
};

TEST_F(DMASizeRegistryTest, SizeNotAboveTheCurrentOneIsNotWritten) {
    WriteRegistry(std::string("[") + kMaker + "]\nDMASizeBYTES = dword:00001000\n");
    Micro& micro = OpenMicro();

    // The stored value 0x1000 is 4096, so asking for 4096 is no increase: the current size is
    // returned and the entry stays. Asking for 8192 is one, and there 0 reports that it was
    // written. A result other than 0 therefore does not have to be an error.
    EXPECT_EQ(micro.UpdateDMASizeInRegistry(4096), 4096);
    EXPECT_EQ(Stored(kMaker), 4096u);

    EXPECT_EQ(micro.UpdateDMASizeInRegistry(8192), 0);
    EXPECT_EQ(Stored(kMaker), 8192u);
}

TEST_F(DMASizeRegistryTest, WithoutTheMakerKeyTheOemKeyTakesTheSize) {
    // The key exists but has no size entry, which is enough: the entry is created in it. The
    // maker's key must not appear as a side effect.
    WriteRegistry(std::string("[") + kOem + "]\nOther = dword:00000001\n");
    Micro& micro = OpenMicro();

    EXPECT_EQ(micro.UpdateDMASizeInRegistry(8192), 0);

    EXPECT_EQ(Stored(kOem), 8192u);
    EXPECT_FALSE(Stored(kMaker).has_value());
}

TEST_F(DMASizeRegistryTest, WithNeitherKeyNothingIsWritten) {
    WriteRegistry("");
    Micro& micro = OpenMicro();

    // With no key to hold the entry the call gives 2, and it does not create either of the keys.
    EXPECT_EQ(micro.UpdateDMASizeInRegistry(8192), 2);

    EXPECT_FALSE(Stored(kOem).has_value());
    EXPECT_FALSE(Stored(kMaker).has_value());
}

TEST_F(DMASizeRegistryTest, UnwritableRegistryGivesTheWritesCode) {
    std::string text = std::string("[") + kMaker + "]\nDMASizeBYTES = dword:00001000\n";
    // Rewriting the file then needs more than the 4 KiB a write may make.
    for (int i = 0; i < 300; ++i) {
        // Each line takes 24 to 26 bytes, so 300 of them make about 7.7 KB, well past the limit of
        // 4096.
        text += "Other" + std::to_string(i) + " = dword:00000000\n";
    }
    WriteRegistry(text);
    // The device stays closed: the write is forked, and the open device's threads could hold a
    // lock at the fork that the child then waits for.
    Micro& micro = MakeMicro();

    const int result = OrvelTest::RunWithFileSizeLimit(
        4096, [&micro] { return static_cast<int>(micro.UpdateDMASizeInRegistry(8192)); });

    EXPECT_EQ(result, OrvelPlatform::RegistryResult::kAccessDenied);
    // The write that failed must leave the old file readable with its old size, not a cut-off one.
    EXPECT_EQ(Stored(kMaker), 4096u);
}

// --- USB heads ---

class SetupUsbTest : public OrvelTest::MicroUsbTest {
protected:
    Micro& ReadyUsb(int32_t productId) { return ReadyUsb(OrvelTest::MicroUsbCamera(productId)); }
    // The order matters: the camera is attached before the head controller is made, the firmware
    // step comes before the device is opened, and the log is cleared last so that none of this
    // counts as the test's traffic.
    Micro& ReadyUsb(const OrvelSim::CameraDescription& camera) {
        OrvelSim::UsbCameraOptions options;
        options.programmed = true;
        AttachCamera(camera, options);
        Micro& micro = MakeMicro();
        EXPECT_TRUE(micro.LoadFirmware());
        EXPECT_EQ(micro.OpenDevice(false), kSuccess);
        micro.SetEMCCDHead(true);
        SelectSpeed(Settings(), "2C");
        Head().Bus().Log().Clear();
        return micro;
    }
    TAcqData& Settings() { return Slots().Settings(0); }
    void SetDeviceRegister(uint8_t address, uint8_t reg, uint8_t value) {
        // The controller sits behind the USB head's sequencer recorder on the bus.
        OrvelSim::RegisterMapDevice* const device =
            address == OrvelSim::SimulatedHead::kControllerAddress
                ? &Head().Controller()
                : dynamic_cast<OrvelSim::RegisterMapDevice*>(Head().Bus().DeviceAt(address).get());
        // The cast gives null when the device at this address is of another type, which stops the
        // helper here instead of writing through a null pointer.
        ASSERT_NE(device, nullptr);
        const uint8_t bytes[] = {value};
        // The value is put into the simulated device itself and not sent over the bus as a write
        // of the head controller.
        device->SetRegister(reg, bytes);
    }

private:
    RecordingSlotTables mTables{Slots()};
};

TEST_F(SetupUsbTest, VexaUltraAmplitudeIsTakenFromTheBaseAndLimited) {
    Micro& micro = ReadyUsb(17);
    SetDeviceRegister(44, 35, 100);
    // Amplitude 4 takes the base of 100 down to the bottom of the range. Register 3 gets 0 and not
    // a byte that has wrapped round to a high value.
    Settings().VertClockAmp = 4;

    micro.WriteVSAmplitude(Settings());

    EXPECT_EQ(RegisterWrites(Traffic(), 44, {3}), (std::vector<Bytes>{{3, 0}}));
}

TEST_F(SetupUsbTest, VexaUltraAmplitudeWithoutABaseWritesNothing) {
    Micro& micro = ReadyUsb(17);
    SetDeviceRegister(44, 35, 100);
    // The register does hold a base of 100, but the read of it fails. The amplitude is counted
    // from that base, so without it there is nothing sensible to write.
    Head().Faults().SetRegisterReadFault(44, 35);
    Settings().VertClockAmp = 1;

    micro.WriteVSAmplitude(Settings());

    EXPECT_TRUE(RegisterWrites(Traffic(), 44, {3}).empty());
}

// A Brenta head reads its amplitude base from device 47 (pointer 32); one it cannot read writes
// no amplitude and leaves the number of amplitudes offered as it was.
TEST_F(SetupUsbTest, ClockAmplitudeBaseOfDevice47) {
    for (const bool readFails : {false, true}) {
        Micro& micro = ReadyUsb(5);
        SetDeviceRegister(47, 32, 100);
        if (readFails) {
            Head().Faults().SetRegisterReadFault(47, 32);
        }
        // With a base of 100 and steps of 30, amplitude 2 gives 100 - 2 * 30 = 40. The limit of 5
        // is above the 4 amplitudes that fit, so here the base decides the number offered.
        Settings().miVerticalClockVoltageStep = 30;
        Settings().miMaxNumberVerticalClockVoltages = 5;
        Settings().VertClockAmp = 2;
        // What an earlier read gave.
        Settings().miNumberVSAmplitudes = 2;

        micro.WriteVSAmplitude(Settings());

        if (readFails) {
            EXPECT_TRUE(RegisterWrites(Traffic(), 47, {0}).empty());
            EXPECT_EQ(Settings().miNumberVSAmplitudes, 2);
        } else {
            EXPECT_EQ(RegisterWrites(Traffic(), 47, {0}), (std::vector<Bytes>{{0, 40}}));
            EXPECT_EQ(Settings().miNumberVSAmplitudes, 4) << "min(100 / 30 + 1, 5)";
        }
    }
}

// The shipped Kolm-XL head, whose compensation entries hold 16 words (two blocks): the set-up's
// last step sends the two halves, 4 bytes a word after the register byte.
TEST_F(SetupUsbTest, CompensationEntryOfSixteenWordsGoesOutInTwoHalves) {
    Micro& micro = ReadyUsb(OrvelSim::SimulationDescriptionReader::ReadFile(
                                OrvelTest::ShippedSystems() / "usb-kolm-xl.ini")
                                .cameras.at(0));
    ASSERT_NE(micro.GetSensorCompensation(), nullptr);
    // Loaded here before the log is cleared, so the traffic checked below is that of the set-up.
    ASSERT_EQ(micro.GetSensorCompensation()->Load(), TSensorCompensation::kOk);
    Settings().bVexa = 1;  // the selected 10 MHz is first in the EM amplifier's speed list
    Settings().mNumChannels = 1;
    Settings().number_in_series = 6;
    Head().Bus().Log().Clear();

    micro.SetupAcquisition(Settings());

    const auto writes = RegisterWrites(Traffic(), kControl, {234, 235});
    ASSERT_EQ(writes.size(), 2u);
    for (std::size_t half = 0; half < 2; ++half) {
        // Eight words of 4 bytes and the register byte make 33 bytes. Two such writes carry the 16
        // words, the first starting at word 0 and the second at word 8.
        ASSERT_EQ(writes[half].size(), 33u);
        EXPECT_EQ(writes[half][0], 234 + half);
        // The cooling target (20 until set) is nearest the second point, -40.
        const uint32_t first = OrvelSim::SensorCompensationImage::Word(1, 0, 0, 0, 0, 8 * half);
        EXPECT_EQ(writes[half][1], first & 0xFF) << "least significant byte first";
        EXPECT_EQ(writes[half][4], first >> 24);
    }
    EXPECT_EQ(Settings().number_in_series, 6);

    Head().Bus().Log().Clear();
    // Gain index 3 is outside the table, so neither half goes out.
    Settings().mPreAmpGainIndex = 3;
    micro.WriteSensorCompensation(Settings());
    EXPECT_TRUE(RegisterWrites(Traffic(), kControl, {234, 235}).empty()) << "gain index 3";
}

// Of the level 300, register 142 takes the low byte, 300 - 256 = 44. Board 3 gets the two writes
// both from the whole set-up and from a direct call; board 2 gets neither.
TEST_F(SetupUsbTest, BaselineClampGoesToTwoRegistersOnRecentBoards) {
    Micro& micro = ReadyUsb(17);
    micro.SetFrontEndBoardId(3);
    Settings().mBaselineClamp = 1;
    Settings().mBaselineClampLevel = 300;

    micro.SetupAcquisition(Settings());
    EXPECT_EQ(RegisterWrites(Traffic(), kControl, {141, 142}),
              (std::vector<Bytes>{{141, 1}, {142, 44}}))
        << "through the set-up";

    Head().Bus().Log().Clear();
    EXPECT_EQ(micro.WriteBaselineClamp(1, 300), kSuccess);
    EXPECT_EQ(RegisterWrites(Traffic(), kControl, {141, 142}),
              (std::vector<Bytes>{{141, 1}, {142, 44}}));

    Head().Bus().Log().Clear();
    micro.SetFrontEndBoardId(2);
    micro.WriteBaselineClamp(1, 300);
    EXPECT_TRUE(RegisterWrites(Traffic(), kControl, {141, 142}).empty());
}

// Step 20a on an I2C-cooler head in sensor mode 3: the restart pulses bit 3 of register 128 as
// read; a register that cannot be read is not rewritten and the restart request stays.
TEST_F(SetupUsbTest, SensorRestartPulseNeedsRegister128) {
    for (const bool readFails : {false, true}) {
        Micro& micro = ReadyUsb(17);
        // Bit 3 is clear in 0xC1. The pulse sets it, giving 0xC9, and then writes 0xC1 again, so
        // the other bits keep what was read. That is why a failed read rules out the write.
        SetDeviceRegister(kControl, 128, 0xC1);
        if (readFails) {
            Head().Faults().SetRegisterReadFault(kControl, 128);
        }
        Settings().mSensorModeWord = 3;
        Settings().mSensorModeRequest = 1;

        micro.SetupAcquisition(Settings());

        const auto writes = RegisterWrites(Traffic(), kControl, {128});
        if (readFails) {
            EXPECT_TRUE(writes.empty());
            // The request is cleared only once the pulse has gone out, so after a failed read it
            // is still pending.
            EXPECT_EQ(Settings().mSensorModeRequest, 1);
        } else {
            EXPECT_EQ(writes, (std::vector<Bytes>{{128, 0xC9}, {128, 0xC1}}));
            EXPECT_EQ(Settings().mSensorModeRequest, 0);
        }
    }
}

// USB Quell heads: device 46 register 3 takes the reset byte of (speed, gain); a gain index
// outside 0-2 writes nothing. (What Initialize gives the head: ApiUsbQuellPreAmpTest.)
TEST_F(SetupUsbTest, QuellPreAmpByteOnlyForGainsOfTheTable) {
    for (const int32_t gain : {1, 3, -1}) {
        Micro& micro = ReadyUsb(15);
        // Entry 1 belongs to the first speed and gain 1. Gain -1 would point before the start of
        // the array, so the index has to be checked before the byte is fetched.
        Settings().mUSBQuellDDGSettings.mPAGAmpRst[1] = 77;
        Settings().mPreAmpGainIndex = gain;

        micro.WritePreAmpAndOutputMode(Settings());

        const std::vector<Bytes> expected =
            gain == 1 ? std::vector<Bytes>{{3, 77}} : std::vector<Bytes>{};
        EXPECT_EQ(RegisterWrites(Traffic(), 46, {3}), expected) << "gain " << gain;
    }
}

TEST_F(SetupUsbTest, FrameShiftTimeIsWholeMillisecondsAndSaturates) {
    Micro& micro = ReadyUsb(17);
    Settings().number_v_readout_speeds = 1;
    Settings().v_readout_index = 0;
    // The speed is the time in microseconds to shift one row: 3.3 * 1024 is 3379 microseconds, cut
    // to 3 ms, and 0.6 * 512 is 307 microseconds, cut to 0. The fraction is dropped, not rounded
    // up.
    const std::pair<float, int32_t> cases[] = {{3.3f, 1024}, {0.6f, 512}};
    const uint16_t expected[] = {3, 0};
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        Settings().v_readout_speed[0] = cases[i].first;
        Settings().no_vertical_pixels = cases[i].second;
        EXPECT_EQ(micro.GetFrameShiftTimeMs(), expected[i]);
    }
    for (const float speed : {std::numeric_limits<float>::quiet_NaN(), -5.0f}) {
        Settings().v_readout_speed[0] = speed;
        EXPECT_EQ(micro.GetFrameShiftTimeMs(), 0);
    }
    // A million microseconds a row over 4096 rows is 4,096,000 ms, far more than 16 bits hold, so
    // the result stops at 65535 instead of wrapping.
    Settings().v_readout_speed[0] = 1e6f;
    Settings().no_vertical_pixels = 4096;
    EXPECT_EQ(micro.GetFrameShiftTimeMs(), 65535);
}

TEST_F(SetupUsbTest, RunTillAbortOnVexaUltraWaitsTheFrameShiftBeforeTheHeadStarts) {
    Micro& micro = ReadyUsb(17);
    Settings().mode = 5;
    Settings().number_v_readout_speeds = 1;
    Settings().v_readout_index = 0;
    Settings().v_readout_speed[0] = 3.3f;
    Settings().no_vertical_pixels = 1024;
    // Checks the precondition first: if no delay were called for, the time measured below would
    // say nothing about the frame shift.
    ASSERT_TRUE(micro.NeedsStartDelay());
    // Buffer and plan are set by hand instead of by a preparation, so both use the same small
    // image of 128 pixels.
    ASSERT_TRUE(micro.GetDevice()->AllocateCircularBuffer(128));
    TAcquisitionPlan plan;
    plan.acquisitionMode = 3;
    plan.imagePixels = 128;
    plan.numberOfImages = 5;
    plan.accumulations = 1;
    micro.SetAcquisitionPlan(plan, 5);
    micro.SetStartFlag(true);
    Head().Bus().Log().Clear();

    const uint64_t start = SdkMicroseconds();
    const uint32_t result = micro.StartAcquisition();
    const uint64_t waited = SdkMicroseconds() - start;

    EXPECT_EQ(result, kSuccess);
    EXPECT_GE(waited, 12000u) << "3 ms of frame shift and 10 ms of settling (1 ms rounding)";
    // The write to register 0x1A shows that the start did reach the head and that the time
    // measured was not spent on a start that was given up.
    EXPECT_FALSE(RegisterWrites(Traffic(), kControl, {0x1A}).empty());
    // Ends the acquisition before the fixture takes the camera away.
    micro.AbortAcquisition();
}

}  // namespace
