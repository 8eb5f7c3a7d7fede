// The commands an external delay generator receives over GPIB, as the fake wrapper library
// records them: the texts of each model and their order, the bus preparation on the configured
// board, the DG535's second read after an error, and the settings that send nothing.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "device/DelayGeneratorSteps.h"
#include "device/DeviceTables.h"
#include "support/SimulatedGpibLibrary.h"

namespace {

using OrvelDevice::CameraNotifyRecord;
using OrvelSim::GpibInstrumentModel;
using Texts = std::vector<std::string>;

constexpr int16_t kAddress = 15;
// The delay is 12345.678 ns, deliberately not a whole number of nanoseconds, so that a model that
// cuts the fraction can be told from one that keeps it.
constexpr double kDelay = 12345678.0;  // picoseconds
constexpr double kWidth = 1000000.0;

class ExternalDelayGenerator : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(mLibrary.IsOpen()) << OrvelTest::SimulatedGpibLibrary::Path();
    }

    // Only the three generator fields are set; the rest of the record keeps its defaults. A
    // negative board or an address of 0 or less stands for no instrument.
    static CameraNotifyRecord Generator(uint32_t type, int32_t board = 0,
                                        int16_t address = kAddress) {
        CameraNotifyRecord record;
        record.ddgBoard = board;
        record.ddgAddress = address;
        record.ddgType = type;
        return record;
    }

    OrvelTest::SimulatedGpibLibrary mLibrary;
};

// An empty list of texts means that the instrument gets no command, although the bus is still
// prepared for it.
struct CommandCase {
    const char* name;
    uint32_t type;
    GpibInstrumentModel model;
    bool delayOnly;
    Texts texts;
    Texts reads;  // the calls after the texts
};

TEST_F(ExternalDelayGenerator, EachModelGetsItsTextsInOrder) {
    // The 9650A takes whole nanoseconds in ten digits, and its D time is delay plus width: 12345 +
    // 1000 = 13345. The DG535 and the pulse commands take seconds, 12345678 ps being
    // 1.2345678e-05, with the width on its own. Delay only drops the width text for these two, but
    // the 9650A still gets both.
    const CommandCase cases[] = {
        {"9650A",
         1,
         GpibInstrumentModel::Model9650A,
         false,
         {"C\nC0000012345\n", "D\nD0000013345\n", "ES"},
         {"ov_Receive"}},
        {"9650A, delay only",
         1,
         GpibInstrumentModel::Model9650A,
         true,
         {"C\nC0000012345\n", "D\nD0000013345\n", "ES"},
         {"ov_Receive"}},
        {"DG535",
         0,
         GpibInstrumentModel::DG535,
         false,
         {"dt 5,1,1.2345678e-05", "dt 6,5,1e-06", "ES"},
         {"ov_ReadStatusByte", "ov_Receive"}},
        {"DG535, delay only",
         0,
         GpibInstrumentModel::DG535,
         true,
         {"dt 5,1,1.2345678e-05", "ES"},
         {"ov_ReadStatusByte", "ov_Receive"}},
        {"pulse commands",
         2,
         GpibInstrumentModel::ScpiPulse,
         false,
         {":pulse1:delay 1.2345678e-05", ":pulse1:width 1e-06"},
         {}},
        {"pulse commands, delay only",
         2,
         GpibInstrumentModel::ScpiPulse,
         true,
         {":pulse1:delay 1.2345678e-05"},
         {}},
        {"head's own generator", 3, GpibInstrumentModel::DG535, false, {}, {}},
    };
    for (const CommandCase& commandCase : cases) {
        // The reset comes before the attach in each round, so that the calls and the instrument of
        // the case before do not count in this one.
        mLibrary.Reset();
        ASSERT_TRUE(mLibrary.Attach(0, kAddress, commandCase.model));
        SendDelayGeneratorTimes(Generator(commandCase.type), kDelay, kWidth, commandCase.delayOnly);

        EXPECT_EQ(mLibrary.SentTexts(), commandCase.texts) << commandCase.name;
        // The three bus calls come first even for type 3, which sends no text. Then follows one
        // ov_Send per text, and last the reads of the model.
        Texts functions{"ov_SendIFC", "ov_ibconfig", "ov_EnableRemote"};
        functions.insert(functions.end(), commandCase.texts.size(), "ov_Send");
        functions.insert(functions.end(), commandCase.reads.begin(), commandCase.reads.end());
        EXPECT_EQ(mLibrary.Functions(), functions) << commandCase.name;

        OvSimGpibGate gate{};
        ASSERT_TRUE(mLibrary.Gate(0, kAddress, gate));
        EXPECT_EQ(gate.commandError, 0) << commandCase.name << ": the instrument understood all";
    }
}

TEST_F(ExternalDelayGenerator, InstrumentsEndUpWithTheGateInSeconds) {
    ASSERT_TRUE(mLibrary.Attach(0, kAddress, GpibInstrumentModel::Model9650A));
    SendDelayGeneratorTimes(Generator(1), kDelay, kWidth, false);
    OvSimGpibGate gate{};
    ASSERT_TRUE(mLibrary.Gate(0, kAddress, gate));
    // The fraction of 0.678 ns would exceed the tolerance by far. The width is checked as the
    // distance between the two times sent, 13345 - 12345 = 1000 ns.
    EXPECT_NEAR(gate.delaySeconds, 12345e-9, 1e-15) << "whole nanoseconds, cut toward zero";
    EXPECT_NEAR(gate.widthSeconds, 1000e-9, 1e-15);

    // The DG535 takes the 9650A's place at the same address, so the gate read next is that of the
    // new instrument.
    ASSERT_TRUE(mLibrary.Attach(0, kAddress, GpibInstrumentModel::DG535));
    // In picoseconds, 2.5e9 is 2.5 ms and 3.0e6 is 3 microseconds; both arrive without being cut.
    SendDelayGeneratorTimes(Generator(0), 2.5e9, 3.0e6, false);
    ASSERT_TRUE(mLibrary.Gate(0, kAddress, gate));
    EXPECT_DOUBLE_EQ(gate.delaySeconds, 2.5e-3);
    EXPECT_DOUBLE_EQ(gate.widthSeconds, 3.0e-6);
}

TEST_F(ExternalDelayGenerator, TheBusIsPreparedOnTheConfiguredBoard) {
    ASSERT_TRUE(mLibrary.Attach(2, 7, GpibInstrumentModel::ScpiPulse));
    SendDelayGeneratorTimes(Generator(2, 2, 7), kDelay, kWidth, true);
    const std::vector<OrvelTest::GpibCall> calls = mLibrary.Calls();
    // Pulse commands with delay only give the shortest sequence with a text: three preparation
    // calls and one send, with no read after it.
    ASSERT_EQ(calls.size(), 4u);
    for (const OrvelTest::GpibCall& call : calls) {
        EXPECT_EQ(call.board, 2) << call.function << " goes to the generator's board";
    }
    EXPECT_EQ(calls[1].argument, 3) << "I/O time-out option";
    EXPECT_EQ(calls[1].value, 11) << "one second";
    EXPECT_EQ(calls[2].text, "7");
    EXPECT_EQ(calls[3].address, 7);
    EXPECT_EQ(calls[3].argument, 1) << "end mode";
}

TEST_F(ExternalDelayGenerator, DG535ReadsOnceMoreAfterAFailedRead) {
    ASSERT_TRUE(mLibrary.Attach(0, kAddress, GpibInstrumentModel::DG535));
    mLibrary.FailNextReceive();
    SendDelayGeneratorTimes(Generator(0), kDelay, kWidth, false);
    const Texts functions = mLibrary.Functions();
    // The size is checked first because the iterators below step back three places from the end.
    ASSERT_GE(functions.size(), 3u);
    EXPECT_EQ(Texts(functions.end() - 3, functions.end()),
              (Texts{"ov_ReadStatusByte", "ov_Receive", "ov_Receive"}));
}

TEST_F(ExternalDelayGenerator, SettingsWithoutAnInstrumentSendNothing) {
    struct Case {
        int32_t board;
        int16_t address;
    };
    // Either a negative board or an address of 0 or less is enough to stop everything, the bus
    // preparation included. The calls are not reset between cases, so one stray call would fail
    // all later ones too.
    for (const Case settings : {Case{-1, kAddress}, Case{0, 0}, Case{0, -3}, Case{-5, -1}}) {
        SendDelayGeneratorTimes(Generator(0, settings.board, settings.address), kDelay, kWidth,
                                false);
        EXPECT_TRUE(mLibrary.Calls().empty())
            << "board " << settings.board << ", address " << settings.address;
    }
}

TEST_F(ExternalDelayGenerator, TimesThatAreNotNumbersAreNotSent) {
    ASSERT_TRUE(mLibrary.Attach(0, kAddress, GpibInstrumentModel::DG535));
    const double notANumber = std::numeric_limits<double>::quiet_NaN();
    const double infinite = std::numeric_limits<double>::infinity();
    SendDelayGeneratorTimes(Generator(0), notANumber, kWidth, false);
    SendDelayGeneratorTimes(Generator(0), kDelay, infinite, false);
    // Delay only does not help here: the D time contains the width, so an infinite width stops the
    // whole command, the bus preparation included.
    SendDelayGeneratorTimes(Generator(1), kDelay, infinite, true);  // the 9650A sends the width
    EXPECT_TRUE(mLibrary.Calls().empty());

    // The DG535 leaves the width out with delay only, so the same infinite width is no obstacle
    // and the delay goes out as usual.
    SendDelayGeneratorTimes(Generator(0), kDelay, infinite, true);
    EXPECT_EQ(mLibrary.SentTexts(), (Texts{"dt 5,1,1.2345678e-05", "ES"}))
        << "a width that is not sent does not matter";
}

}  // namespace
