// StartAcquisition's start-up wait on the frame-transfer SRN camera of pci-srn285.ini in trigger
// mode 10, read on a slowed SDK clock: the readout program's start-up time in whole milliseconds
// when it is longer than 0.1 s, else (also when it is too long for a wait) the default 100 ms.
// The start-up time comes from the camera's master file with a start-up block of chosen length.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "api/AcquisitionFixture.h"
#include "api/ApiGuards.h"
#include "api/CameraSlots.h"
#include "api/orvelsdk.h"
#include "pattern/PatternGenerator.h"
#include "support/ScopedTimeScale.h"
#include "support/SourceTree.h"
#include "util/Clock.h"

namespace {

constexpr const char* kShippedMaster = "mstr+srn285.mst";

// Adds to `block` of `master` a start-up block of `pixelDumps` pixel dumps at loop level 1,
// which each frame runs `runs` times first.
std::string WithStartUpBlock(std::string master, const std::string& block, uint32_t pixelDumps,
                             uint32_t runs) {
    const std::size_t at = master.find("<" + block + ">");
    const std::size_t levelOne = master.find("<LB1>\n", at) + 6;
    master.insert(levelOne, "<STARTUP>\nPDT\t" + std::to_string(pixelDumps) +
                                "\t00000100\t00100000\t000000000\t00000000\n<\\STARTUP>\n");
    const std::size_t frame = master.find("<FRAME>\n", at) + 8;
    master.insert(
        frame, "STARTUP\t" + std::to_string(runs) + "\t00000000\t00100000\t000000000\t00000000\n");
    return master;
}

class ApiStartUpWaitTest : public OrvelTest::AcquisitionTest<OrvelTest::ApiSRNCameraTest> {
protected:
    // A frame-transfer head whose master file below is read from disk.
    std::string DetectorIni() const override {
        return "[System]\nOperation=4\nHead=EMCCD\nTryDir=1\n"
               "[EMCCD]\nEMCCDRegisterSize=536\nType=1\n";
    }
    void SetUp() override {
        AcquisitionTest::SetUp();
        Ready([](TAcqData& settings) { settings.mode = 5; });
        ASSERT_EQ(SetTriggerMode(10), 20002u);
        ASSERT_TRUE(CurrentCameraUsesSRNScheme());
        // A first start sets up the acquisition memory and loads the programs, so the later
        // ones add only the preparation that their start-up time query repeats.
        LoadStartUpBlock(1, 1);
        StartedInMs();
    }

    // The slot's generator loads the camera's master file with a start-up block of
    // `pixelDumps` × `runs` pixel dumps of 50 ns in its SRN blocks.
    void LoadStartUpBlock(uint32_t pixelDumps, uint32_t runs) {
        std::ifstream shipped(OrvelTest::ResourcesFolder() / kShippedMaster);
        std::stringstream text;
        text << shipped.rdbuf();
        std::string master = text.str();
        for (const char* block : {"SEHSRN", "FEHSRN"}) {
            master = WithStartUpBlock(master, block, pixelDumps, runs);
        }
        const std::filesystem::path file = Directory() / "startup.mst";
        std::ofstream(file, std::ios::trunc) << master;
        auto& generator = static_cast<TPatternGenerator&>(*gSlotPatternGenerator[0]);
        generator.Release();
        generator.Allocate(0);
        ASSERT_EQ(generator.LoadChannelPatterns(0, Camera().patternFile.c_str(), IniPath().c_str()),
                  0);
        ASSERT_EQ(generator.LoadMasterFile(file.c_str(), IniPath().c_str()), 0);
        gSlotSettingsChanged[0].store(1);
    }

    // SDK milliseconds that StartAcquisition takes, on a clock twenty times slower than real time
    // so that the work around the wait adds little to it, even seconds of it on a loaded machine.
    uint64_t StartedInMs() {
        const OrvelTest::ScopedTimeScale slowed(0.05);
        const uint64_t start = OrvelUtility::SdkClock::Microseconds();
        EXPECT_EQ(StartAcquisition(), 20002u);
        const uint64_t took = (OrvelUtility::SdkClock::Microseconds() - start) / 1000;
        EXPECT_EQ(gSlotState[0].load(), TSlotState::acquiring);
        TheSlotMicro().AbortAcquisition();
        gSlotState[0].store(TSlotState::initialised);
        return took;
    }
};

TEST_F(ApiStartUpWaitTest, WaitFollowsTheStartUpTimeUpToTheLongestWait) {
    struct Case {
        uint32_t pixelDumps;
        uint32_t runs;
        float seconds;
        uint64_t waitMs;
    };
    const Case cases[] = {
        {1, 1, 50e-9f, 100},
        {2468, 1000, 0.1234f, 124},
        // 5e6 s: as milliseconds past the longest wait the clock can take.
        {100000, 1000000000, 5e6f, 100},
    };
    for (const Case& c : cases) {
        LoadStartUpBlock(c.pixelDumps, c.runs);
        float seconds = -1.0f;
        ASSERT_EQ(GetStartUpTime(&seconds), 20002u);
        EXPECT_FLOAT_EQ(seconds, c.seconds);
        const uint64_t took = StartedInMs();
        EXPECT_GE(took, c.waitMs) << c.seconds << " s";
        // The start's own work (the preparation that the start-up time query repeats) adds a few
        // ms here; a wait of the time itself would never end.
        EXPECT_LT(took, c.waitMs + 250) << c.seconds << " s";
    }
}

// The shutter switched by the head controller (mode 4) opens and then waits its opening time, less
// the start-up time the readout program takes anyway: the one GetStartUpTime reports, as the
// preparation left it, and nothing when the pattern file declares no start-up time.
TEST_F(ApiStartUpWaitTest, ShutterOpeningWaitIsShortenedByTheProgramsStartUpTime) {
    struct Case {
        bool declared;
        uint64_t leastMs;
        uint64_t belowMs;
    };
    // Read mode 4: 200 ms less 123.4 ms of start-up.
    for (const Case c : {Case{true, 70, 150}, Case{false, 190, 400}}) {
        LoadStartUpBlock(2468, 1000);
        ASSERT_EQ(SetShutter(1, 4, 50, 200), 20002u);
        gSlotAcqData[0]->mbSupportsStartUpTime = c.declared ? 1 : 0;
        ASSERT_EQ(PrepareAcquisition(), 20002u);
        // SDK time runs twenty times slower than real time, so the reading's jitter is small.
        const OrvelTest::ScopedTimeScale slowed(0.05);
        const uint64_t start = OrvelUtility::SdkClock::Microseconds();
        TheSlotMicro().WriteShutterControl(true);
        const uint64_t waited = (OrvelUtility::SdkClock::Microseconds() - start) / 1000;
        EXPECT_GE(waited, c.leastMs) << "declared " << c.declared;
        EXPECT_LT(waited, c.belowMs) << "declared " << c.declared;
    }
}

}  // namespace
