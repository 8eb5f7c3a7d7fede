// The dud-column list a head controller reads from its INI file at each preparation: items and
// ranges, repeats, bounds, the System fallback, the 1024-column limit and one list per camera.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "head/MicroSimulation.h"

namespace {

using Columns = std::vector<int32_t>;

// Each case writes an INI file, builds a controller, sets the head model and sensor width in the
// slot's settings, and calls ReadDudPixelList. The model names the INI section to search and the
// width bounds the columns, so both must be set before the read. ReadWith also checks that the
// count in the state agrees with the list, and returns a copy that does not depend on the
// controller.
class DudColumnsTest : public OrvelTest::MicroPciTest {
protected:
    // The list read with the head section's "Dud" text `text` on a sensor `width` columns wide.
    Columns Read(const std::string& text, int32_t width = 512) {
        WriteIni("[System]\n[DV887]\nDud=" + text + "\n");
        return ReadWith(width);
    }

    Columns ReadWith(int32_t width) {
        Micro& micro = MakeMicro();
        TAcqData& settings = Slots().Settings(0);
        settings.mHeadModel = "DV887";
        settings.no_horizontal_pixels = width;
        EXPECT_EQ(micro.ReadDudPixelList(settings), 0);
        const auto columns = micro.GetDudColumns();
        EXPECT_EQ(micro.GetDudColumnState().GetCount(), static_cast<int32_t>(columns.size()));
        return Columns(columns.begin(), columns.end());
    }
};

TEST_F(DudColumnsTest, ItemsAndRangesAreListedInTheOrderRead) {
    // A reversed range is turned round, and repeats keep their first position: "3,3,2-4" gives 3,
    // 2, 4. A range that leaves the sensor at either end is dropped whole, not clipped, as with
    // 0-3 or 510-513 on 512 columns. Overflowing or unreadable numbers lose only their own item.
    const struct {
        const char* text;
        Columns expected;
    } cases[] = {
        {"5,10-12", {5, 10, 11, 12}},
        {"12-10", {10, 11, 12}},
        {"3,3,2-4", {3, 2, 4}},
        {"0-3,7", {7}},
        {"510-513,9", {9}},
        {"1-2147483647", {}},
        {"99999999999999999999,4", {4}},
        {"x,6", {6}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Read(c.text), c.expected) << c.text;
    }
}

TEST_F(DudColumnsTest, SystemListStandsInForAHeadWithoutOne) {
    // The head's section exists but has no Dud key, so the fallback depends on the key, not on the
    // section.
    WriteIni("[System]\nDud=8,9\n[DV887]\nOther=1\n");
    EXPECT_EQ(ReadWith(512), (Columns{8, 9}));
}

TEST_F(DudColumnsTest, NoListLeavesItEmptyAndDummyDudsAreStillRead) {
    WriteIni("[System]\nDummyDud=1\n");
    Micro& micro = MakeMicro();
    TAcqData& settings = Slots().Settings(0);
    settings.mHeadModel = "DV887";
    // The missing list must not end the read early, since the DummyDud switch is still to be
    // picked up.
    micro.ReadDudPixelList(settings);
    EXPECT_TRUE(micro.GetDudColumns().empty());
    EXPECT_EQ(micro.GetDudColumnState().GetCount(), 0);
    EXPECT_TRUE(micro.GetDudColumnState().IsDummyDudEnabled());
}

TEST_F(DudColumnsTest, ListKeepsTheFirst1024Columns) {
    // The width of 2000 admits the whole range, so the cut comes from the limit: columns 1025 to
    // 1100 are lost.
    const Columns columns = Read("1-1100", 2000);
    ASSERT_EQ(columns.size(), 1024u);
    EXPECT_EQ(columns.front(), 1);
    EXPECT_EQ(columns.back(), 1024);
}

TEST_F(DudColumnsTest, HugeRangeOnAHugeSensorEndsAtTheLimit) {
    // The range ends at the largest 32-bit value and still fits the sensor, so it passes the
    // bounds check and filling must stop at the limit.
    EXPECT_EQ(Read("1-2147483647", 2147483647).size(), 1024u);
}

TEST_F(DudColumnsTest, TwoCamerasKeepTheirOwnLists) {
    WriteIni("[System]\n[DV887]\nDud=5\n[DV888]\nDud=7,8\n");
    // Built directly so that both controllers are alive together. The first list is checked only
    // after the second read, which would reveal shared storage.
    Micro first(IniPath().c_str(), 0, nullptr);
    Micro second(IniPath().c_str(), 1, nullptr);
    Slots().Settings(0).mHeadModel = "DV887";
    Slots().Settings(1).mHeadModel = "DV888";
    first.ReadDudPixelList(Slots().Settings(0));
    second.ReadDudPixelList(Slots().Settings(1));

    EXPECT_EQ(Columns(first.GetDudColumns().begin(), first.GetDudColumns().end()), Columns{5});
    EXPECT_EQ(first.GetDudColumnState().GetCount(), 1);
    EXPECT_EQ(second.GetDudColumnState().GetCount(), 2);
}

}  // namespace
