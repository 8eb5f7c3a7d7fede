// Delay-generator settings record: construction, the lowest-bit rule of its flags, output-list
// equality, deep copies and assignment between records of different output counts.
#include "settings/DDGSettings.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>

namespace {

// Builds a timing pair from plain numbers, width first, to match the order of the members.
TDDGChannelTiming Timing(uint64_t width, uint64_t delay) {
    return TDDGChannelTiming{TDDGTime(width), TDDGTime(delay)};
}

// A record with every member away from its defaults.
TDDGSettings FilledSettings() {
    TDDGSettings settings(3);
    settings.GetGate().GetTimes() = Timing(50000, 120000);
    settings.GetGate().SetGateMode(4);
    for (uint32_t i = 0; i < 3; ++i) {
        // Only output 1 ends up enabled, and widths, delays and polarities differ from output to
        // output, so a copy that mixes up indices does not compare equal.
        settings.GetOutputs().SetEnabled(i, static_cast<int32_t>(i % 2));
        settings.GetOutputs().GetItem(i) = Timing(2000 + i, 30000 + i);
        settings.GetOutputs().SetPolarity(i, static_cast<int32_t>(i));
    }
    // The step flags start switched on, so clearing the one of output 1 is what moves it off its
    // default.
    settings.SetOutputStepEnabled(1, 0);
    settings.GetIOC().SetEnabled(1);
    settings.GetIOC().SetNumberPulses(12);
    settings.GetIOC().SetPeriod(3000000);
    // The results are checked because refused coefficients or a refused mode would leave the
    // defaults in place, and the copy tests would then show less than they seem to.
    EXPECT_TRUE(settings.GetDelaySteps().SetCoefficients(3, 100, 10));
    EXPECT_TRUE(settings.GetDelaySteps().SetMode(3));
    EXPECT_TRUE(settings.GetWidthSteps().SetCoefficients(0, 1000, 0));
    EXPECT_TRUE(settings.GetWidthSteps().SetMode(0));
    settings.SetTriggerTermination(1);
    settings.SetVudurezuviv(1);
    settings.SetOpticalWidthEnabled(1);
    // The list must be allocated before its entries are set, since SetEntry refuses a number
    // beyond the count. Entries are numbered from 1.
    settings.mDelayStepCommands.Allocate(2);
    settings.mDelayStepCommands.SetEntry(1, "AD 120000p IN");
    settings.mDelayStepCommands.SetEntry(2, "AD 120110p IN");
    settings.mWidthStepCommands.Allocate(1);
    settings.mWidthStepCommands.SetEntry(1, "AW 51000p IN");
    return settings;
}

// Member by member, as the command generator compares records.
void ExpectSameSettings(const TDDGSettings& actual, const TDDGSettings& expected) {
    EXPECT_EQ(actual.GetGate().GetTimes(), expected.GetGate().GetTimes());
    EXPECT_EQ(actual.GetGate().GetGateMode(), expected.GetGate().GetGateMode());
    EXPECT_EQ(actual.GetGate().GetMCPGain(), expected.GetGate().GetMCPGain());
    // The loop below indexes both records by the first one's count, so differing counts must end
    // the comparison here, or the shorter record would throw. The assertion leaves only this
    // helper and not the calling test.
    ASSERT_EQ(actual.GetNumberOutputs(), expected.GetNumberOutputs());
    EXPECT_TRUE(actual.GetOutputs() == expected.GetOutputs());
    for (uint32_t i = 0; i < actual.GetNumberOutputs(); ++i) {
        // Compared separately because the step flags belong to the settings and take no part in
        // the equality of the output lists.
        EXPECT_EQ(actual.GetOutputStepEnabled(i), expected.GetOutputStepEnabled(i)) << i;
    }
    EXPECT_TRUE(actual.GetIOC() == expected.GetIOC());
    EXPECT_TRUE(actual.GetDelaySteps() == expected.GetDelaySteps());
    EXPECT_TRUE(actual.GetWidthSteps() == expected.GetWidthSteps());
    EXPECT_EQ(actual.GetTriggerTermination(), expected.GetTriggerTermination());
    EXPECT_EQ(actual.GetVudurezuviv(), expected.GetVudurezuviv());
    EXPECT_EQ(actual.GetOpticalWidthEnabled(), expected.GetOpticalWidthEnabled());
    EXPECT_TRUE(actual.mDelayStepCommands == expected.mDelayStepCommands);
    EXPECT_TRUE(actual.mWidthStepCommands == expected.mWidthStepCommands);
}

}  // namespace

TEST(DDGTime, WordsJoinLowFirstIntoOneSixtyFourBitValue) {
    TDDGTime time;
    EXPECT_EQ(time.Get(), 0);
    // The low word comes first in the call, so the first argument fills the lower 32 bits.
    time.Set(0x89abcdef, 0x01234567);
    EXPECT_EQ(time.Get(), 0x0123456789abcdef);
    EXPECT_EQ(time, TDDGTime(0x0123456789abcdefu));

    // The top bit is kept as it is; a signed reader sees it as the sign.
    time.Set(0, 0x80000000u);
    EXPECT_EQ(static_cast<uint64_t>(time.Get()), 0x8000000000000000u);

    TDDGTime otherHigh;
    // Only the high word differs from the earlier value, so a comparison of the low words alone
    // would fail here.
    otherHigh.Set(0x89abcdef, 0x01234568);
    EXPECT_NE(TDDGTime(0x0123456789abcdefu), otherHigh);
}

TEST(DDGSettings, RecordWithoutOutputsCopiesAndComparesEmpty) {
    const TDDGSettings empty(0);
    EXPECT_EQ(empty.GetNumberOutputs(), 0u);

    const TDDGSettings copy(empty);
    EXPECT_EQ(copy.GetNumberOutputs(), 0u);
    TDDGSettings assigned(3);
    // Assigning the empty record must drop the three outputs of the target together with their
    // step flags, so index 0 is refused afterwards.
    assigned = empty;
    EXPECT_EQ(assigned.GetNumberOutputs(), 0u);
    EXPECT_TRUE(assigned.GetOutputs() == empty.GetOutputs());
    EXPECT_THROW(assigned.GetOutputStepEnabled(0), std::out_of_range);
}

TEST(DDGSettings, FlagsKeepOnlyTheLowestBit) {
    TDDGSettings settings(3);
    // 2 and 0x100 are nonzero but even and count as off, while -1 has its lowest bit set and
    // counts as on. A plain test against zero would get the even ones wrong.
    for (const int32_t value : {1, 2, 3, 0, -1, 0x100}) {
        const bool expected = (value & 1) != 0;
        settings.SetVudurezuviv(value);
        settings.SetOpticalWidthEnabled(value);
        settings.SetOutputStepEnabled(2, value);
        settings.GetOutputs().SetEnabled(1, value);
        EXPECT_EQ(settings.GetVudurezuviv(), expected) << value;
        EXPECT_EQ(settings.GetOpticalWidthEnabled(), expected) << value;
        EXPECT_EQ(settings.GetOutputStepEnabled(2), expected) << value;
        EXPECT_EQ(settings.GetOutputs().IsEnabled(1), expected) << value;

        // What a copy keeps is what the getters show.
        const TDDGSettings copy(settings);
        EXPECT_EQ(copy.GetVudurezuviv(), expected) << value;
        EXPECT_EQ(copy.GetOutputStepEnabled(2), expected) << value;
        EXPECT_TRUE(copy.GetOutputs() == settings.GetOutputs()) << value;
    }
}

TEST(DDGSettings, TimingPairHoldsWidthFirstAndDelaySecond) {
    TDDGSettings settings(1);
    TDDGChannelTiming& gate = settings.GetGate().GetTimes();
    gate.width.Set(1000, 0);
    gate.delay.Set(2000, 0);
    EXPECT_EQ(settings.GetGate().GetTimes(), Timing(1000, 2000));
    EXPECT_NE(settings.GetGate().GetTimes(), Timing(2000, 1000));
    // Fixes the memory layout at compile time: the width at offset 0 and the delay right after it,
    // with no padding between. Reordering the members would stop the build.
    static_assert(offsetof(TDDGChannelTiming, width) == 0);
    static_assert(offsetof(TDDGChannelTiming, delay) == sizeof(TDDGTime));
}

TEST(DDGOutputList, EqualityComparesEnableBitsTimingsAndPolarities) {
    const TDDGSettings base = FilledSettings();

    TDDGSettings otherStepFlag = base;
    // The flag of output 0 is on in the base record, so this is a real change, yet the output
    // lists must still compare equal.
    otherStepFlag.SetOutputStepEnabled(0, 0);
    EXPECT_TRUE(otherStepFlag.GetOutputs() == base.GetOutputs());

    // Changes one property in a new copy of the list and reports whether the comparison sees it.
    // The new values must differ from those in FilledSettings, such as polarity 7 against 2.
    const auto differs = [&](auto change) {
        TDDGOutputList changed = base.GetOutputs();
        change(changed);
        return changed != base.GetOutputs();
    };
    EXPECT_TRUE(differs([](TDDGOutputList& list) { list.SetPolarity(2, 7); }));
    EXPECT_TRUE(differs([](TDDGOutputList& list) { list.SetEnabled(0, 1); }));
    EXPECT_TRUE(differs([](TDDGOutputList& list) { list.GetItem(1).width = TDDGTime(9); }));
    EXPECT_TRUE(differs([](TDDGOutputList& list) { list.GetItem(1).delay = TDDGTime(9); }));
    EXPECT_TRUE(differs([](TDDGOutputList& list) { list = TDDGOutputList(2); }));
    // The empty change is the control: it shows that the inequalities above come from the changes
    // and not from copying.
    EXPECT_FALSE(differs([](TDDGOutputList&) {}));
}

TEST(DDGOutputList, IndexOutsideTheListIsRefused) {
    TDDGSettings settings(3);
    TDDGOutputList& outputs = settings.GetOutputs();
    EXPECT_THROW(outputs.GetItem(3), std::out_of_range);
    EXPECT_THROW(outputs.IsEnabled(3), std::out_of_range);
    EXPECT_THROW(outputs.SetEnabled(3, 1), std::out_of_range);
    // Adding one to this index wraps to 0, so a bounds check written as "index + 1 > count" would
    // let it pass.
    EXPECT_THROW(outputs.GetPolarity(0xFFFFFFFFu), std::out_of_range);
    EXPECT_THROW(outputs.SetPolarity(3, 1), std::out_of_range);
    EXPECT_THROW(settings.SetOutputStepEnabled(3, 0), std::out_of_range);
    EXPECT_THROW(settings.GetOutputStepEnabled(3), std::out_of_range);
    // The refused setters must not have altered the list before throwing, so it still equals a new
    // one.
    EXPECT_TRUE(outputs == TDDGOutputList(3));
}

TEST(DDGSettings, CopyIsDeepAndComplete) {
    const TDDGSettings source = FilledSettings();
    TDDGSettings copy(source);
    ExpectSameSettings(copy, source);
    EXPECT_EQ(copy.mDelayStepCommands.GetEntry(2), "AD 120110p IN");

    // Changes the copy in each part that owns a list, then looks at the source. Shared storage
    // would let one of these changes show through.
    copy.GetOutputs().GetItem(0).delay = TDDGTime(1);
    copy.SetOutputStepEnabled(0, 0);
    copy.mDelayStepCommands.SetEntry(1, "changed");
    copy.ClearWidthStepCommands();
    EXPECT_EQ(source.GetOutputs().GetItem(0), Timing(2000, 30000));
    EXPECT_TRUE(source.GetOutputStepEnabled(0));
    EXPECT_EQ(source.mDelayStepCommands.GetEntry(1), "AD 120000p IN");
    EXPECT_EQ(source.mWidthStepCommands.GetCount(), 1u);
}

TEST(DDGSettings, AssignmentTakesTheSourcesOutputCount) {
    const TDDGSettings source = FilledSettings();
    TDDGSettings target(1);
    // Gives the target more commands than the source has. Finding 2 afterwards shows that the list
    // was replaced and not just overwritten from the front.
    target.mDelayStepCommands.Allocate(5);
    target = source;
    ExpectSameSettings(target, source);
    EXPECT_EQ(target.GetNumberOutputs(), 3u);
    EXPECT_TRUE(target.GetOutputStepEnabled(0));
    EXPECT_FALSE(target.GetOutputStepEnabled(1));
    EXPECT_TRUE(target.GetOutputStepEnabled(2));
    EXPECT_EQ(target.mDelayStepCommands.GetCount(), 2u);

    // And back down to fewer outputs.
    target = TDDGSettings(1);
    EXPECT_EQ(target.GetNumberOutputs(), 1u);
    EXPECT_THROW(target.GetOutputStepEnabled(1), std::out_of_range);
}

TEST(DDGSettings, SelfAssignmentChangesNothing) {
    TDDGSettings settings = FilledSettings();
    // A separate record taken beforehand, since after the assignment both sides are the same
    // object and could not show a loss.
    const TDDGSettings before = settings;
    TDDGSettings& alias = settings;
    // An assignment that empties its own lists before copying would lose them here. Going through
    // the reference also avoids the warning compilers give for a plain self-assignment.
    settings = alias;
    ExpectSameSettings(settings, before);
}

TEST(DDGCommandList, EntriesHoldAtMostOneHundredCharacters) {
    const std::string hundred(100, 'x');
    TDDGCommandList list;
    list.Allocate(3);
    EXPECT_EQ(list.GetCount(), 3u);
    EXPECT_TRUE(list.SetEntry(1, hundred));
    // Text beyond 100 characters is dropped and the call still returns true, so the return value
    // does not tell whether an entry was cut.
    EXPECT_TRUE(list.SetEntry(2, hundred + "yz"));
    // The explicit length of 5 carries the zero byte into the call. The entry ends at that byte,
    // so "IN" is lost.
    EXPECT_TRUE(list.SetEntry(3, std::string_view("AD\0IN", 5)));
    EXPECT_EQ(list.GetEntry(1), hundred);
    EXPECT_EQ(list.GetEntry(2), hundred);
    EXPECT_EQ(list.GetEntry(3), "AD");
    EXPECT_EQ(list.GetEntry(0), "");

    // A shorter text replaces a longer one completely.
    EXPECT_TRUE(list.SetEntry(1, "FR OF"));
    EXPECT_EQ(list.GetEntry(1), "FR OF");

    TDDGSettings settings(3);
    settings.mDelayStepCommands = list;
    // The list assigned above is the record's own, and the copy made next must carry the full 100
    // characters, the longest an entry can be.
    settings.mDelayStepCommands.SetEntry(1, hundred);
    const TDDGSettings copy(settings);
    EXPECT_EQ(copy.mDelayStepCommands.GetCount(), 3u);
    EXPECT_EQ(copy.mDelayStepCommands.GetEntry(0), "");
    EXPECT_EQ(copy.mDelayStepCommands.GetEntry(1), hundred);
    EXPECT_EQ(copy.mDelayStepCommands.GetEntry(2), hundred);
}

TEST(DDGCommandList, EntriesOutsideTheListAreRefused) {
    TDDGCommandList list;
    // A new list has no entries until it is allocated, so even number 0 is refused.
    EXPECT_FALSE(list.SetEntry(0, "AD"));
    EXPECT_EQ(list.GetEntry(0), "");

    list.Allocate(2);
    EXPECT_FALSE(list.SetEntry(3, "AD"));
    EXPECT_EQ(list.GetEntry(3), "");
    // Reading outside the list gives an empty text instead of throwing, unlike the output list, so
    // a caller cannot tell it from an entry that was left empty.
    EXPECT_EQ(list.GetEntry(0xFFFFFFFFu), "");
    EXPECT_TRUE(list.SetEntry(2, "AD"));
}

TEST(DDGCommandList, ClearingEmptiesTheListAndAnEmptyOneStaysEmpty) {
    TDDGSettings settings(3);
    // Clearing a list that was never allocated must be harmless.
    settings.ClearDelayStepCommands();
    EXPECT_EQ(settings.mDelayStepCommands.GetCount(), 0u);

    settings.mDelayStepCommands.Allocate(4);
    settings.mWidthStepCommands.Allocate(2);
    settings.mDelayStepCommands.SetEntry(4, "AD 1n IN");
    settings.ClearDelayStepCommands();
    EXPECT_EQ(settings.mDelayStepCommands.GetCount(), 0u);
    EXPECT_EQ(settings.mDelayStepCommands.GetEntry(4), "");
    // The delay and width commands are cleared independently, so the two width entries survive.
    EXPECT_EQ(settings.mWidthStepCommands.GetCount(), 2u);
    settings.ClearWidthStepCommands();
    EXPECT_EQ(settings.mWidthStepCommands.GetCount(), 0u);

    // Allocating a count of 0 gives the empty list, not one lone entry.
    settings.mDelayStepCommands.Allocate(0);
    // Number 0 must be refused after this allocation just as on a list that was never allocated.
    EXPECT_FALSE(settings.mDelayStepCommands.SetEntry(0, "AD"));
}
