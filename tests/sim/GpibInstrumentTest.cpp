// The simulated GPIB and its delay generators: the command languages they parse into a gate, the
// answers and serial-poll bytes they give, and the bus's status word and call record.
#include <gtest/gtest.h>

#include <array>
#include <optional>
#include <string>
#include <vector>

#include "sim/gpib/SimulatedGpibBus.h"

namespace {

using OrvelSim::GpibCallRecord;
using OrvelSim::GpibInstrument;
using OrvelSim::GpibInstrumentModel;
using OrvelSim::SimulatedGpibBus;

// One row of the table below: a model, the messages sent to it in order, and the gate it should
// then hold. An empty optional means the messages must leave that half of the gate unset, not
// zero.
struct GateCase {
    GpibInstrumentModel model;
    std::vector<std::string> messages;
    std::optional<double> delaySeconds;
    std::optional<double> widthSeconds;
    bool commandError;
};

// Presence is compared before value. A failed ASSERT leaves only this helper, which is enough to
// keep a missing actual from being dereferenced, and the calling test goes on to its next check.
// The tolerance is absolute, in seconds, and only absorbs rounding from parsing decimal text.
void ExpectSeconds(std::optional<double> actual, std::optional<double> expected,
                   const std::string& what) {
    ASSERT_EQ(actual.has_value(), expected.has_value()) << what;
    if (expected) {
        EXPECT_NEAR(*actual, *expected, 1e-15) << what;
    }
}

TEST(GpibInstrument, ModelsParseTheirCommandsIntoAGate) {
    // The 9650A rows count whole nanoseconds, and D is an end time rather than a width: C at 12345
    // and D at 13345 give a delay of 12345 ns and a width of 13345 - 12345 = 1000 ns. The DG535
    // rows mix upper and lower case and put two commands in one message, split by a semicolon;
    // there DT 2,1,1 is accepted yet leaves the width unset.
    const GateCase cases[] = {
        {GpibInstrumentModel::DG535,
         {"dt 5,1,1.2345678e-05", "DT 6,5,1e-06"},
         1.2345678e-05,
         1e-06,
         false},
        {GpibInstrumentModel::DG535, {"DT 5,1,2.5E-3;DT 2,1,1"}, 2.5e-3, std::nullopt, false},
        {GpibInstrumentModel::DG535, {"dt 9,1,1"}, std::nullopt, std::nullopt, true},
        {GpibInstrumentModel::DG535, {"dt 5,1,fast"}, std::nullopt, std::nullopt, true},
        {GpibInstrumentModel::DG535, {"go"}, std::nullopt, std::nullopt, true},
        {GpibInstrumentModel::Model9650A,
         {"C\nC0000012345\n", "D\nD0000013345\n"},
         12345e-9,
         1000e-9,
         false},
        {GpibInstrumentModel::Model9650A, {"C\nC12x\n"}, std::nullopt, std::nullopt, true},
        {GpibInstrumentModel::ScpiPulse,
         {":pulse1:delay 1.2345678e-05", ":PULSE1:WIDTH 2e-06"},
         1.2345678e-05,
         2e-06,
         false},
        {GpibInstrumentModel::ScpiPulse, {":pulse1:delay"}, std::nullopt, std::nullopt, true},
        {GpibInstrumentModel::ScpiPulse, {":pulse2:delay 1"}, std::nullopt, std::nullopt, true},
    };
    for (const GateCase& gateCase : cases) {
        // A fresh bus for each row, so no gate, error or message log carries over from the row
        // before.
        SimulatedGpibBus bus;
        GpibInstrument* const instrument = bus.Attach(0, 15, gateCase.model);
        ASSERT_NE(instrument, nullptr);
        for (const std::string& message : gateCase.messages) {
            bus.Send(0, 15, message, 1);
        }
        const std::string name = gateCase.messages.front();
        ExpectSeconds(instrument->Gate().delaySeconds, gateCase.delaySeconds, name + " delay");
        ExpectSeconds(instrument->Gate().widthSeconds, gateCase.widthSeconds, name + " width");
        EXPECT_EQ(instrument->HasCommandError(), gateCase.commandError) << name;
        // The log keeps messages exactly as sent, including those that raised a command error.
        EXPECT_EQ(instrument->Messages(), gateCase.messages);
    }
}

TEST(GpibInstrument, ErrorStatusQueryAnswersAndClearsTheError) {
    SimulatedGpibBus bus;
    GpibInstrument* const instrument = bus.Attach(1, 4, GpibInstrumentModel::DG535);
    bus.Send(1, 4, "xx", 1);
    // Polling does not clear the error: the ES query sent next still finds it and answers '1'.
    EXPECT_EQ(bus.ReadStatusByte(1, 4), GpibInstrument::kCommandErrorBit);
    bus.Send(1, 4, "ES", 1);
    // The error is cleared once the query is sent, before its answer is read; the answer keeps the
    // old state.
    EXPECT_FALSE(instrument->HasCommandError());
    std::array<uint8_t, 10> answer{};
    ASSERT_EQ(bus.Receive(1, 4, answer, 0x100), 1u);
    EXPECT_EQ(answer[0], '1');
    EXPECT_EQ(bus.Status(), SimulatedGpibBus::kStatusComplete | SimulatedGpibBus::kStatusEnd);
    EXPECT_EQ(bus.ReadStatusByte(1, 4), 0);
}

TEST(SimulatedGpibBus, ReadsWithoutAnAnswerAndCallsWithoutAListenerFail) {
    SimulatedGpibBus bus;
    bus.Attach(0, 15, GpibInstrumentModel::Model9650A);
    std::array<uint8_t, 10> answer{};
    EXPECT_EQ(bus.Receive(0, 15, answer, 0x100), 0u) << "nothing was asked";
    EXPECT_EQ(bus.Status(), SimulatedGpibBus::kStatusError);
    bus.Send(0, 16, "ES", 1);
    EXPECT_EQ(bus.Status(), SimulatedGpibBus::kStatusError) << "no instrument at 16";
    bus.SendIFC(-1);
    EXPECT_EQ(bus.Status(), SimulatedGpibBus::kStatusError);

    // This query leaves an answer waiting, so the next read can fail only through the injected
    // failure. The failed read does not consume the answer, which is why the second read still
    // gets its one byte.
    bus.Send(0, 15, "ES", 1);
    bus.FailNextReceive();
    EXPECT_EQ(bus.Receive(0, 15, answer, 0x100), 0u);
    EXPECT_EQ(bus.Status(), SimulatedGpibBus::kStatusError);
    EXPECT_EQ(bus.Receive(0, 15, answer, 0x100), 1u) << "the injected failure is used up";
}

// Both instruments sit at address 15, on boards 0 and 2, so a remote state kept by address alone
// would fail here.
TEST(SimulatedGpibBus, RemoteModeLastsUntilInterfaceClearOfItsBoard) {
    SimulatedGpibBus bus;
    bus.Attach(0, 15, GpibInstrumentModel::DG535);
    bus.Attach(2, 15, GpibInstrumentModel::DG535);
    const std::array<uint16_t, 1> address{15};
    bus.EnableRemote(0, address);
    bus.EnableRemote(2, address);
    EXPECT_TRUE(bus.IsRemote(0, 15));
    bus.SendIFC(2);
    EXPECT_TRUE(bus.IsRemote(0, 15));
    EXPECT_FALSE(bus.IsRemote(2, 15));

    // Calls are logged in order across all boards, with the address list as text. Attach and
    // IsRemote leave no entry.
    const std::vector<GpibCallRecord> expected{
        {"ov_EnableRemote", 0, -1, "15", 0, 0},
        {"ov_EnableRemote", 2, -1, "15", 0, 0},
        {"ov_SendIFC", 2, -1, "", 0, 0},
    };
    EXPECT_EQ(bus.Calls(), expected);
}

// Addresses 0 and 31 lie just outside the 1 to 30 that an instrument can take. A refusal is a null
// pointer, which also answers a negative board and a model value outside the known ones.
TEST(SimulatedGpibBus, AttachRefusesAddressesOutsideTheBus) {
    SimulatedGpibBus bus;
    EXPECT_EQ(bus.Attach(0, 0, GpibInstrumentModel::DG535), nullptr);
    EXPECT_EQ(bus.Attach(0, 31, GpibInstrumentModel::DG535), nullptr);
    EXPECT_EQ(bus.Attach(-1, 5, GpibInstrumentModel::DG535), nullptr);
    EXPECT_EQ(bus.Attach(0, 5, static_cast<GpibInstrumentModel>(7)), nullptr);
}

}  // namespace
