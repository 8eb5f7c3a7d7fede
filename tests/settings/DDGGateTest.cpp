// Gate of the delay-generator settings: its defaults, and the settings' copies and assignment
// carrying it (the gate mode the command generator compares with 5).
#include "settings/DDGGate.h"

#include <gtest/gtest.h>

#include <array>

#include "settings/DDGSettings.h"

TEST(DDGGate, FreshGateIsZeroWidthAndDelayInGatedModeWithMCPGainZero) {
    const TDDGGate gate;
    EXPECT_EQ(gate.GetTimes().width.Get(), 0);
    EXPECT_EQ(gate.GetTimes().delay.Get(), 0);
    EXPECT_EQ(gate.GetGateMode(), 5);
    EXPECT_EQ(gate.GetMCPGain(), 0);
    EXPECT_EQ(TDDGSettings(3).GetGateMode(), 5);
}

TEST(DDGGate, SettingsCopiesAndAssignmentCarryTheGate) {
    TDDGSettings source(3);
    source.GetGate().SetGateMode(2);
    source.GetGate().GetTimes().width = TDDGTime(40000);
    source.GetGate().GetTimes().delay = TDDGTime(0x123456789ull);
    EXPECT_EQ(source.GetGateMode(), 2);

    const TDDGSettings copy(source);
    TDDGSettings assigned(1);
    assigned = source;
    const std::array<const TDDGSettings*, 2> copies{&copy, &assigned};
    for (const TDDGSettings* settings : copies) {
        EXPECT_EQ(settings->GetGateMode(), 2);
        EXPECT_EQ(settings->GetGate().GetTimes(), source.GetGate().GetTimes());
        EXPECT_EQ(settings->GetGate().GetMCPGain(), 0);
    }

    // The copies are the settings' own.
    source.GetGate().SetGateMode(5);
    source.GetGate().GetTimes().width = TDDGTime(1);
    EXPECT_EQ(copy.GetGateMode(), 2);
    EXPECT_EQ(assigned.GetGate().GetTimes().width.Get(), 40000);
}
