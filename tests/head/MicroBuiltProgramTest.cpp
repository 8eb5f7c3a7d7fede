// A program built by the pattern generator from the archive's files, loaded by the head
// controller into the simulated sequencer on both transports: byte-exact, change-only after an
// exposure change, and timed by the simulator's walk as the generator times it.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "MicroSimulation.h"
#include "head/Micro.h"
#include "head/MicroSlotTables.h"
#include "head/ReadoutProgramText.h"
#include "head/SequencerMemoryLayout.h"
#include "pattern/PatternGenerator.h"
#include "settings/AcqData.h"
#include "settings/AcqTimingCalculator.h"
#include "sim/head/SequencerRecorder.h"

namespace OrvelTest {
namespace {

using Bytes = std::vector<uint8_t>;
constexpr uint8_t kImageRevision = 101;
constexpr double kClockPeriod = 25e-9;
constexpr double kTick = 1e-5;
constexpr int32_t kUsbEmccdProduct = 12;

// Slot 0's generator is the test's real one.
class BuiltProgramSlotTables final : public IMicroSlotTables {
public:
    BuiltProgramSlotTables(IMicroSlotTables& tables, TPatternGenerator& generator)
        : mTables(tables), mGenerator(generator) {}
    TAcqData* GetSettings(int32_t slot) override { return mTables.GetSettings(slot); }
    IPatternGeneratorProgram* GetPatternGenerator(int32_t slot) override {
        return slot == 0 ? &mGenerator : mTables.GetPatternGenerator(slot);
    }
    TCameraCapabilities* GetCapabilities(int32_t slot) override {
        return mTables.GetCapabilities(slot);
    }

private:
    IMicroSlotTables& mTables;
    TPatternGenerator& mGenerator;
};

// The archive's EMCCD head at 10 MHz on channel `channelFile`, building the 512 x 512 image.
void BuildImage(TPatternGenerator& generator, TAcqData& settings, const char* channelFile,
                const char* speedKey) {
    generator.Allocate(0);
    ASSERT_EQ(generator.LoadChannelPatterns(0, channelFile, nullptr), 0);
    ASSERT_EQ(generator.LoadMasterFile("mstr+emccd512.mst", nullptr), 0);
    generator.SetSpeedKey(speedKey);
    generator.SetVSTimingCode(1);
    generator.SetSecondTimingCode(2);
    generator.SetAcquisitionMode(1);
    settings.bVexa = 1;
    settings.mode = 1;
    settings.readout_mode = 4;
    settings.no_horizontal_pixels = 512;
    settings.no_vertical_pixels = 512;
    settings.FullResolution = 1;
    settings.EMCCDRegisterSize = 568;
    settings.FTStorageRows = 524;
    settings.exposure_time = 1e-3f;
    settings.miEngineVersion = 101;
    settings.readout_channel[settings.readout_index] = 0;
    ASSERT_EQ(generator.Build(settings), 0);
    ASSERT_EQ(generator.BuildLoopPrograms(), 0);
}

Bytes AreaBytes(std::string_view text, int32_t program) {
    Bytes bytes = TReadoutProgramText(text).ProgramBytes();
    bytes.resize(SequencerMemory::AreaOf(program).size, 0);
    return bytes;
}

template <typename Base>
class BuiltProgramTest : public Base {
protected:
    void SetUp() override {
        Base::SetUp();
        SetMicroSlotTables(&mTables);
    }
    void TearDown() override {
        Base::TearDown();
        SetMicroSlotTables(&this->Slots());
    }
    void InstallRecorder() {
        recorder = OrvelSim::SequencerRecorder::InstallOn(this->Head().Bus());
    }

    // Loads and checks every area against the generator's texts.
    void ExpectLoadedByteExactly() {
        const Bytes image = recorder->Image();
        EXPECT_EQ(recorder->Area(0), AreaBytes(generator.GetMainProgram(), 0));
        for (int32_t level = 0; level < 4; ++level) {
            EXPECT_EQ(recorder->Area(level + 1),
                      AreaBytes(generator.GetLoopProgram(level), level + 1))
                << level;
        }
    }

    // The walk of FRAME (line 0 of level 2) and of the image's SKIPROWS and ROW blocks against
    // the generator's sums over the same blocks.
    void ExpectWalkMatchesTheGenerator() {
        const OrvelSim::SequencerWalk walk = recorder->Walk();
        float exposure = 0.0f, accumulate = 0.0f, kinetic = 0.0f, readout = 0.0f;
        generator.GetLoopBlockTimes(exposure, accumulate, kinetic, readout, 2, "FRAME");
        const auto frame = walk.BlockClocks(2, 0);
        ASSERT_FALSE(frame.offArea);
        // The readout class of the frame: SKIPROWS once, ROW for 512 rows.
        const auto skip = walk.BlockClocks(0, LineOf(0, "SKIPROWS"));
        const auto row = walk.BlockClocks(1, LineOf(1, "ROW"));
        ASSERT_FALSE(skip.offArea);
        ASSERT_FALSE(row.offArea);
        EXPECT_FLOAT_EQ(static_cast<float>((skip.clocks + row.clocks * 512) * kClockPeriod),
                        readout);
        // The frame holds the whole kinetic cycle but the keep-clean and start-up blocks.
        EXPECT_GE(static_cast<double>(frame.clocks) * kClockPeriod, kinetic - kTick);

        const float effective = generator.GetEffectiveExposureTime(settings.exposure_time);
        EXPECT_NEAR(effective, exposure, kTick);
        TAcqTimingCalculator calculator(settings, &generator);
        TAcqTimings timings;
        calculator.Calculate(timings);
        EXPECT_NEAR(timings.KineticCycle, kinetic, kTick);
        EXPECT_NEAR(generator.GetCycleTime(settings.exposure_time, 0.0f), kinetic, kTick);
    }

    // The first line of block `name` in loop level `level`.
    int32_t LineOf(int32_t level, std::string_view name) {
        const TLoopBlock& loopBlock = *generator.GetLoopBlocks()->At(level);
        int32_t line = 0;
        for (int32_t b = 1; b <= loopBlock.GetBlockCount(); ++b) {
            if (loopBlock.GetBlockPtr(b)->GetName() == name) {
                return line;
            }
            line += loopBlock.GetBlockPtr(b)->GetInstructionCount();
        }
        ADD_FAILURE() << "no block " << name << " in level " << level;
        return line;
    }

    TPatternGenerator generator;
    TAcqData settings;
    std::shared_ptr<OrvelSim::SequencerRecorder> recorder;

private:
    BuiltProgramSlotTables mTables{this->Slots(), generator};
};

class PciBuiltProgramTest : public BuiltProgramTest<MicroPciTest> {};
class UsbBuiltProgramTest : public BuiltProgramTest<MicroUsbTest> {};

}  // namespace

TEST_F(PciBuiltProgramTest, BuiltImageProgramLandsByteExactlyAndWalksAsTimed) {
    BuildImage(generator, settings, "PATC97_2G.txt", "2G10");
    Micro& micro = OpenMicro();
    micro.SetHeadRevision(kImageRevision);
    micro.SetFrontEndBoardId(3);
    InstallRecorder();
    ASSERT_TRUE(micro.UsesPartialPatternReload());

    micro.LoadReadoutPatternToHead(false);
    ExpectLoadedByteExactly();
    ExpectWalkMatchesTheGenerator();

    // A longer exposure changes repeat counts only: the change-only head gets the changed
    // loop levels, the main program stays as loaded.
    const Bytes mainBefore = recorder->Area(0);
    generator.SetExposureTime(generator.GetEffectiveExposureTime(5e-3f));
    ASSERT_EQ(generator.BuildLoopPrograms(), 0);
    EXPECT_TRUE(generator.IsMainProgramUnchanged());
    std::size_t changed = 0;
    for (int32_t level = 0; level < 4; ++level) {
        changed += generator.IsLoopProgramUnchanged(level) ? 0 : 1;
    }
    EXPECT_GE(changed, 1u);
    EXPECT_LT(changed, 4u);
    const std::size_t transfers = recorder->DataTransfers();
    micro.LoadReadoutPatternToHead(false);
    ExpectLoadedByteExactly();
    EXPECT_EQ(recorder->Area(0), mainBefore);
    EXPECT_EQ(recorder->DataTransfers() - transfers, changed);
}

TEST_F(UsbBuiltProgramTest, BuiltImageProgramLandsByteExactlyAndWalksAsTimed) {
    BuildImage(generator, settings, "PATC97_2N.txt", "2N10");
    AttachProgrammedCamera(kUsbEmccdProduct);
    Micro& micro = MakeMicro();
    micro.SetFrontEndBoardId(3);
    InstallRecorder();

    micro.LoadReadoutPatternToHead(false);
    ExpectLoadedByteExactly();
    ExpectWalkMatchesTheGenerator();
}

}  // namespace OrvelTest
