// The exposure of a simulated PCI acquisition: the sequencer's loaded program times it on the
// head's internal trigger, so that an exposure the host rewrote in the program without a new
// command 7 is the one the sensor takes; on an external trigger, in fast kinetics and without a
// readable program the head keeps word 5 of command 7.
#include <gtest/gtest.h>

#include <optional>

#include "sim/pci/PciFramePlan.h"

namespace {

using OrvelSim::AcquisitionParameters;
using OrvelSim::HeadRecords;
using OrvelSim::PciAcquisitionWords;
using OrvelSim::PciFramePlan;
using OrvelSim::SensorParameters;
using OrvelSim::SequencerFrame;

constexpr uint32_t kMilliseconds = 1000;
constexpr uint32_t kCommandSevenExposureMs = 10;
constexpr double kProgramExposureSeconds = 0.2;

HeadRecords Records(uint32_t acquisitionMode, uint32_t triggerMode) {
    AcquisitionParameters parameters;
    parameters.words[0] = acquisitionMode;
    parameters.words[3] = triggerMode;
    parameters.words[5] = kCommandSevenExposureMs;
    parameters.words[18] = kMilliseconds;
    HeadRecords records;
    records.acquisition = parameters;
    return records;
}

// A program whose first frame exposes for kProgramExposureSeconds.
SequencerFrame ProgramFrame() {
    SequencerFrame frame;
    frame.exposureClocks = static_cast<uint64_t>(kProgramExposureSeconds * 1e6 /
                                                 OrvelSim::kDefaultPatternClockMicroseconds);
    frame.periodClocks = frame.exposureClocks;
    return frame;
}

struct ExposureCase {
    const char* what;
    uint32_t acquisitionMode;
    uint32_t triggerMode;
    bool programLoaded;
    double exposureSeconds;
};

}  // namespace

TEST(PciFramePlan, ExposureIsTheProgramsOnTheInternalTriggerElseWordFive) {
    const double wordFive = kCommandSevenExposureMs / 1000.0;
    const ExposureCase cases[] = {
        {"single scan, internal trigger", 1, 0, true, kProgramExposureSeconds},
        {"kinetic series, internal trigger", 3, 0, true, kProgramExposureSeconds},
        {"no program loaded", 1, 0, false, wordFive},
        {"external trigger", 1, 1, true, wordFive},
        {"fast kinetics", 4, 0, true, wordFive},
    };
    for (const ExposureCase& c : cases) {
        const std::optional<SequencerFrame> program =
            c.programLoaded ? std::optional(ProgramFrame()) : std::nullopt;
        const PciFramePlan plan =
            PciFramePlan::Make(Records(c.acquisitionMode, c.triggerMode), SensorParameters{},
                               PciAcquisitionWords{}, program);
        EXPECT_NEAR(plan.exposure.exposureSeconds, c.exposureSeconds, 1e-9) << c.what;
        EXPECT_GE(plan.frameMicroseconds, plan.exposure.exposureSeconds * 1e6) << c.what;
    }
}

// Without a program the head can follow, a frame-transfer mode's word 5 counts ticks of the
// timer the host times those modes by: a sequencer head's 10 us, a classic head's milliseconds
// (the other modes count word 18's ticks whatever the head).
TEST(PciFramePlan, FrameTransferExposureWithoutAProgramCountsTheHeadsTimerTicks) {
    constexpr uint32_t kTicks = 2500;
    struct Case {
        const char* what;
        uint32_t acquisitionMode;
        bool sequencerHead;
        double exposureSeconds;
    };
    const Case cases[] = {
        {"frame transfer, sequencer head", 6, true, kTicks * 10e-6},
        {"frame transfer until aborted, sequencer head", 7, true, kTicks * 10e-6},
        {"frame transfer, classic head", 6, false, kTicks * 1e-3},
        {"kinetic series, sequencer head", 3, true, kTicks * 1e-3},
    };
    for (const Case& c : cases) {
        HeadRecords records = Records(c.acquisitionMode, 0);
        records.acquisition->words[5] = kTicks;
        const PciFramePlan plan = PciFramePlan::Make(
            records, SensorParameters{}, PciAcquisitionWords{}, std::nullopt, c.sequencerHead);
        EXPECT_NEAR(plan.exposure.exposureSeconds, c.exposureSeconds, 1e-9) << c.what;
        EXPECT_GE(plan.frameMicroseconds, plan.exposure.exposureSeconds * 1e6) << c.what;
    }
}
