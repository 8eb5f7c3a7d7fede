// Port converters: each port mode's geometry for a 1024 x 1024 sensor (a table over single, dual
// and all ports), the exact restore, the mode check and the refused geometries.
#include "settings/ConvertPort.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "util/OrvelException.h"

namespace {

using Areas = std::vector<TSubImageArea>;

// left, top, right, bottom with the binning fields set apart so a change to them shows.
TSubImageArea Area(int32_t left, int32_t top, int32_t right, int32_t bottom) {
    // Rows and columns count from 1 and both ends are included, with top as the higher row. The
    // two binning values also differ from each other, so swapping them would show.
    return TSubImageArea{left, top, right, bottom, 3, 2};
}

bool SameAreas(const Areas& actual, const Areas& expected) {
    // Comparing the sizes first keeps expected[i] in range in the loop below.
    if (actual.size() != expected.size()) {
        return false;
    }
    for (std::size_t i = 0; i < actual.size(); ++i) {
        const TSubImageArea& a = actual[i];
        const TSubImageArea& e = expected[i];
        if (a.left != e.left || a.top != e.top || a.right != e.right || a.bottom != e.bottom ||
            a.vertical_bin != e.vertical_bin || a.horizontal_bin != e.horizontal_bin) {
            return false;
        }
    }
    return true;
}

// Prints the bounds without the binning fields: if a failure shows the right bounds, the
// difference lies in the binning.
std::string Describe(const Areas& areas) {
    std::string text;
    for (const TSubImageArea& a : areas) {
        text += "[" + std::to_string(a.left) + "-" + std::to_string(a.right) + " x " +
                std::to_string(a.bottom) + "-" + std::to_string(a.top) + "]";
    }
    return text;
}

// The settings fields a converter works over, and the converter the settings record would make
// for the port mode.
struct Geometry {
    int32_t width = 1024;
    int32_t height = 1024;
    Areas areas;
    TConvertPortData data;

    // data.subImages points into areas, so areas must not be resized afterwards and the Geometry
    // has to outlive its converter.
    Geometry(int32_t mode, int32_t port, Areas initial) : areas(std::move(initial)) {
        data.numberOfSubImages = static_cast<int32_t>(areas.size());
        data.subImages = areas.data();
        data.portMode = TPortMode(mode);
        data.sensorPort = TSensorPort(port);
    }

    // The converter's mode is a separate argument from data.portMode, which lets a test pair a
    // converter with settings of another mode. All-ports and dual-port converters get pointers
    // because they change the size; a single port just mirrors areas, so it takes the size by
    // value.
    std::unique_ptr<IConvertPort> Convert(int32_t converterMode) {
        switch (converterMode) {
            case TPortMode::kAllPorts:
                return std::make_unique<TConvertAllPorts>(data, &width, &height);
            case TPortMode::kDualPort:
                return std::make_unique<TConvertDualPort>(data, &width, &height);
            default:
                return std::make_unique<TConvertSinglePort>(data, width, height);
        }
    }
};

const Areas kFullSensor{Area(1, 1024, 1024, 1)};
// All ports halve both directions, 1024 to 512, while dual port below halves the width alone.
const Areas kFullSensorAllPorts{Area(1, 512, 512, 1)};
const Areas kFullSensorDualPort{Area(1, 1024, 512, 1)};
const Areas kOddWidth{Area(1, 1024, 1023, 1)};
// 1023 / 2 is cut to 511.
const Areas kOddWidthAllPorts{Area(1, 512, 511, 1)};
const Areas kInnerArea{Area(5, 900, 1000, 7)};
// Bounds beyond the port are pulled in to 512, not halved: right 1000 and top 900 both become 512,
// while left 5 and bottom 7 stay.
const Areas kInnerAreaAllPorts{Area(5, 512, 512, 7)};
const Areas kLowBand{Area(1, 100, 1024, 1)};
// Port 2 mirrors the rows, with row r becoming 1025 - r: rows 1 to 100 become 1024 to 925, and the
// two ends trade places so that top stays the higher one.
const Areas kLowBandPort2{Area(1, 1024, 1024, 925)};
// Two full-width areas: A rows 1 to 100, B rows 301 to 400.
const Areas kTwoBands{Area(1, 100, 1024, 1), Area(1, 400, 1024, 301)};
// The list is reversed as well: B comes first as rows 625 to 724, then A as 925 to 1024, so the
// areas still run from low rows to high.
const Areas kTwoBandsPort3{Area(1, 724, 1024, 625), Area(1, 1024, 1024, 925)};
// Three areas off the centre in both directions, and as ports 1 to 3 see them.
const Areas kThreeBoxes{Area(11, 50, 20, 41), Area(101, 250, 300, 201),
                        Area(1001, 1024, 1024, 901)};
// Port 1 mirrors columns alone: 11 to 20 become 1005 to 1014, from 1025 - 20 and 1025 - 11. Rows
// and list order are unchanged.
const Areas kThreeBoxesPort1{Area(1005, 50, 1014, 41), Area(725, 250, 924, 201),
                             Area(1, 1024, 24, 901)};
// Port 2 mirrors rows alone and reverses the list, so the box at rows 901 to 1024 comes first, at
// 1 to 124.
const Areas kThreeBoxesPort2{Area(1001, 124, 1024, 1), Area(101, 824, 300, 775),
                             Area(11, 984, 20, 975)};
// Port 3 combines both: columns as for port 1, rows and order as for port 2.
const Areas kThreeBoxesPort3{Area(1, 124, 24, 1), Area(725, 824, 924, 775),
                             Area(1005, 984, 1014, 975)};

}  // namespace

TEST(ConvertPort, EachPortModeGivesTheGeometryOfOnePortAndRestoresTheWholeSensor) {
    struct Size {
        int32_t width;
        int32_t height;
    };
    const struct {
        const char* name;
        int32_t mode;
        int32_t port;
        Size before;
        Size converted;
        Areas areasBefore;
        Areas areasConverted;
    } cases[] = {
        {"all ports", 1, 0, {1024, 1024}, {512, 512}, kFullSensor, kFullSensorAllPorts},
        {"all ports truncate", 1, 0, {1023, 1024}, {511, 512}, kOddWidth, kOddWidthAllPorts},
        {"all ports, inner area", 1, 0, {1024, 1024}, {512, 512}, kInnerArea, kInnerAreaAllPorts},
        {"dual port", 2, 0, {1024, 1024}, {512, 1024}, kFullSensor, kFullSensorDualPort},
        {"single port 0", 0, 0, {1024, 1024}, {1024, 1024}, kThreeBoxes, kThreeBoxes},
        {"single port 1", 0, 1, {1024, 1024}, {1024, 1024}, kThreeBoxes, kThreeBoxesPort1},
        {"single port 2", 0, 2, {1024, 1024}, {1024, 1024}, kThreeBoxes, kThreeBoxesPort2},
        {"single port 3", 0, 3, {1024, 1024}, {1024, 1024}, kThreeBoxes, kThreeBoxesPort3},
        {"single port 3, two bands", 0, 3, {1024, 1024}, {1024, 1024}, kTwoBands, kTwoBandsPort3},
        {"single port 2, one area", 0, 2, {1024, 1024}, {1024, 1024}, kLowBand, kLowBandPort2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Geometry geometry(c.mode, c.port, c.areasBefore);
        // Set before Convert, because the constructor converts whatever size it finds.
        geometry.width = c.before.width;
        geometry.height = c.before.height;
        {
            // Construction converts and destruction restores, so the inner braces mark the span in
            // which the converted geometry holds.
            const auto converter = geometry.Convert(c.mode);
            EXPECT_EQ(geometry.width, c.converted.width);
            EXPECT_EQ(geometry.height, c.converted.height);
            EXPECT_TRUE(SameAreas(geometry.areas, c.areasConverted)) << Describe(geometry.areas);
        }
        // The odd width shows that the original is saved and not recomputed: doubling 511 would
        // give 1022 instead of 1023.
        EXPECT_EQ(geometry.width, c.before.width);
        EXPECT_EQ(geometry.height, c.before.height);
        EXPECT_TRUE(SameAreas(geometry.areas, c.areasBefore)) << Describe(geometry.areas);
    }
}

TEST(ConvertPort, ConverterOfAnotherModeChangesNothingAndRestoresTheSame) {
    for (const int32_t converterMode : {0, 1, 2}) {
        for (const int32_t settingsMode : {0, 1, 2}) {
            if (converterMode == settingsMode) {
                continue;
            }
            SCOPED_TRACE(std::to_string(converterMode) + " in mode " +
                         std::to_string(settingsMode));
            // The settings mode differs from the converter's, so the constructor has to leave
            // everything alone; an all-ports or dual-port converter that acted anyway would show
            // up as a width of 512.
            Geometry geometry(settingsMode, 3, kFullSensor);
            {
                const auto converter = geometry.Convert(converterMode);
                EXPECT_EQ(geometry.width, 1024);
                EXPECT_EQ(geometry.height, 1024);
                EXPECT_TRUE(SameAreas(geometry.areas, kFullSensor));
            }
            EXPECT_EQ(geometry.width, 1024);
            EXPECT_TRUE(SameAreas(geometry.areas, kFullSensor));
        }
    }
}

TEST(ConvertPort, RestoreUndoesChangesMadeWhileTheConverterLived) {
    Geometry geometry(1, 0, kFullSensor);
    {
        const auto converter = geometry.Convert(1);
        // Values no conversion would produce: the restore has to write back what was saved, since
        // reversing the halving from 7 would give 14.
        geometry.width = 7;
        geometry.height = 9;
        geometry.areas[0] = Area(2, 3, 4, 5);
    }
    EXPECT_EQ(geometry.width, 1024);
    EXPECT_EQ(geometry.height, 1024);
    EXPECT_TRUE(SameAreas(geometry.areas, kFullSensor));
}

TEST(ConvertPort, SinglePortWithNoAreasChangesNothing) {
    TSubImageArea untouched = Area(1, 2, 3, 4);
    TConvertPortData data;
    // A valid pointer with a count of 0, so an unwanted write-back would be visible in this
    // object.
    data.subImages = &untouched;
    data.numberOfSubImages = 0;
    data.sensorPort = TSensorPort(3);
    {
        const TConvertSinglePort converter(data, 1024, 1024);
        untouched.left = 99;
    }
    EXPECT_EQ(untouched.left, 99) << "no area was saved, so none is written back";
}

TEST(ConvertPort, RefusedGeometryThrowsCodeOneHundredBeforeChangingAnything) {
    const struct {
        const char* name;
        int32_t converterMode;
        int32_t count;
        bool nullAreas;
        bool nullSize;
        const char* text;
    } cases[] = {
        {"all ports, no areas", 1, 1, true, false,
         "TConvertAllPorts::validateData data.subImages is NULL"},
        {"all ports, two areas", 1, 2, false, false,
         "TConvertAllPorts::validateData data.numberOfSubImages is not one"},
        {"all ports, zero areas", 1, 0, false, false,
         "TConvertAllPorts::validateData data.numberOfSubImages is not one"},
        {"all ports, no width", 1, 1, false, true,
         "TConvertAllPorts::validateData width or height is NULL"},
        {"dual port, no areas", 2, 1, true, false,
         "TConvertDualPort::validateData data.subImages is NULL"},
        {"dual port, two areas", 2, 2, false, false,
         "TConvertDualPort::validateData data.numberOfSubImages is not one"},
        {"dual port, no height", 2, 1, false, true,
         "TConvertDualPort::validateData width or height is NULL"},
        {"single port, no areas", 0, 2, true, false,
         "TConvertSinglePort::validateData data.subImages is NULL"},
        {"single port, negative count", 0, -1, false, false,
         "TConvertSinglePort::validateData data.numberOfSubImages is negative"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Geometry geometry(c.converterMode, 3, kTwoBands);
        // Overrides the count alone. The vector keeps its two areas, so it can still be compared
        // at the end.
        geometry.data.numberOfSubImages = c.count;
        if (c.nullAreas) {
            geometry.data.subImages = nullptr;
        }
        // Just the height becomes null and the width stays valid; one missing pointer is enough
        // for a refusal.
        int32_t* const height = c.nullSize ? nullptr : &geometry.height;
        try {
            if (c.converterMode == TPortMode::kAllPorts) {
                TConvertAllPorts converter(geometry.data, &geometry.width, height);
            } else if (c.converterMode == TPortMode::kDualPort) {
                TConvertDualPort converter(geometry.data, &geometry.width, height);
            } else {
                TConvertSinglePort converter(geometry.data, geometry.width, geometry.height);
            }
            // Reached if the constructor accepted the geometry. The failure is not fatal, so the
            // checks below and the remaining cases still run.
            ADD_FAILURE() << "no exception";
        } catch (const TOrvelException& e) {
            EXPECT_EQ(e.GetCode(), 100);
            EXPECT_STREQ(e.GetText(), c.text);
        }
        // A constructor that throws gets no destructor call, so nothing would undo a partial
        // change. That is why validation has to come before the first write.
        EXPECT_EQ(geometry.width, 1024);
        EXPECT_EQ(geometry.height, 1024);
        EXPECT_TRUE(SameAreas(geometry.areas, kTwoBands));
    }
}
