// SetImage and SetFullImage over cameras brought up by Initialize (default.ini's PCI camera with
// sensors of three sizes, usb-kolm-xl.ini's head): the area Initialize leaves, the parameter tests
// in their order, what a stored area changes, the binning limits they query, and the
// centred-readout rule of an all-ports Kolm-XL.
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <string>
#include <vector>

#include "api/KolmXLFixture.h"
#include "api/ShippedCameraFixture.h"
#include "api/orvelsdk.h"
#include "head/ReadoutAreaRecord.h"

namespace {

using OrvelTest::ApiKolmXLTest;
using OrvelTest::ApiShippedPciTest;

struct TArea {
    int hbin, vbin, hstart, hend, vstart, vend;
    bool operator==(const TArea&) const = default;
};

void PrintTo(const TArea& a, std::ostream* out) {
    *out << a.hbin << "x" << a.vbin << " " << a.hstart << "-" << a.hend << "/" << a.vstart << "-"
         << a.vend;
}

TArea StoredArea(const TAcqData& s) {
    return {s.FullImageHBin, s.FullImageVBin,   s.FullImageHStart,
            s.FullImageHEnd, s.FullImageVStart, s.FullImageVEnd};
}

// default.ini's camera with a sensor of the fixture's size, brought up by Initialize with nothing
// pending.
class ApiImageAreaPciTest : public OrvelTest::ApiShippedPciTest {
protected:
    OrvelSim::CameraDescription Camera() const override {
        OrvelSim::CameraDescription camera = ApiShippedPciTest::Camera();
        camera.sensor.width = SensorWidth();
        camera.sensor.height = SensorHeight();
        return camera;
    }
    void SetUp() override {
        ApiShippedPciTest::SetUp();
        InitializeWithNothingPending();
        int width = 0;
        int height = 0;
        ASSERT_EQ(GetDetector(&width, &height), 20002u);
        ASSERT_EQ(width, SensorWidth());
        ASSERT_EQ(height, SensorHeight());
    }
    virtual int SensorWidth() const { return 512; }
    virtual int SensorHeight() const { return 512; }
};

// A sensor 1004 columns wide: 64-column bins leave 44 columns over (the widest bin the camera
// allows is at least 64).
class ApiImageAreaWideTest : public ApiImageAreaPciTest {
protected:
    int SensorWidth() const override { return 1004; }
};

// A sensor narrower than the widest bin.
class ApiImageAreaNarrowTest : public ApiImageAreaPciTest {
protected:
    int SensorWidth() const override { return 32; }
    int SensorHeight() const override { return 16; }
};

}  // namespace

TEST_F(ApiImageAreaPciTest, ParameterTestsInOrderLeaveTheAreaAndFlags) {
    struct Case {
        const char* what;
        TArea area;
        uint32_t result;
    };
    // 512 x 512 detector, horizontal maximum 64, minimum binned width 1.
    const Case cases[] = {
        {"hbin 0", {0, 1, 1, 512, 1, 512}, 20066},
        {"hbin 65", {65, 1, 1, 512, 1, 512}, 20066},
        {"vbin 0", {1, 0, 1, 512, 1, 512}, 20067},
        {"vbin 513", {1, 513, 1, 512, 1, 512}, 20067},
        {"hstart 0", {1, 1, 0, 512, 1, 512}, 20068},
        {"hstart 513", {1, 1, 513, 513, 1, 512}, 20068},
        {"hend below hstart", {1, 1, 10, 9, 1, 512}, 20069},
        {"hend 513", {1, 1, 1, 513, 1, 512}, 20069},
        {"hend near INT_MIN (no wrap)", {1, 1, 2, INT_MIN, 1, 512}, 20069},
        {"hend near INT_MAX", {2, 1, 1, INT_MAX, 1, 512}, 20069},
        {"vstart 0", {1, 1, 1, 512, 0, 512}, 20076},
        {"vend below vstart", {1, 1, 1, 512, 10, 9}, 20077},
        {"vend 513", {1, 1, 1, 512, 1, 513}, 20077},
        {"11 columns in bins of 2", {2, 1, 1, 11, 1, 10}, 20066},
        {"10 rows in bins of 3", {1, 3, 1, 10, 1, 10}, 20067},
    };
    for (const Case& c : cases) {
        // Kept by hand: the full-resolution mark a new record carries, which only these calls
        // clear.
        Settings().FullResolution = 1;
        const TArea before = StoredArea(Settings());
        EXPECT_EQ(SetImage(c.area.hbin, c.area.vbin, c.area.hstart, c.area.hend, c.area.vstart,
                           c.area.vend),
                  c.result)
            << c.what;
        EXPECT_EQ(StoredArea(Settings()), before) << c.what;
        EXPECT_EQ(Settings().FullResolution, 0) << c.what << ": cleared before the tests";
        EXPECT_FALSE(SettingsChanged()) << c.what;
    }
}

TEST_F(ApiImageAreaPciTest, NewAreaIsStoredAndFlagged) {
    ASSERT_EQ(SetImage(1, 1, 1, 512, 1, 100), 20002u);
    ASSERT_EQ(PrepareAcquisition(), 20002u);
    ASSERT_TRUE(TheSlotMicro().IsAcquisitionPrepared());
    EXPECT_EQ(SetImage(1, 1, 1, 512, 1, 100), 20002u);
    EXPECT_FALSE(SettingsChanged()) << "the area stored already";
    EXPECT_TRUE(TheSlotMicro().IsAcquisitionPrepared());
    EXPECT_EQ(Settings().FullResolution, 0);

    EXPECT_EQ(SetImage(2, 4, 11, 110, 21, 60), 20002u);
    EXPECT_EQ(StoredArea(Settings()), (TArea{2, 4, 11, 110, 21, 60}));
    const TReadoutAreaRecord& single = *TheSlotMicro().GetPortModeArea(0);
    EXPECT_EQ(StoredArea(Settings()),
              (TArea{single.HorizontalBinning(), single.VerticalBinning(), single.FirstColumn(),
                     single.LastColumn(), single.FirstRow(), single.LastRow()}))
        << "kept as the single-port area";
    EXPECT_TRUE(SettingsChanged());
    EXPECT_FALSE(TheSlotMicro().IsAcquisitionPrepared());

    // The nested limit queries log inside SetImage's pair.
    const std::vector<std::string> maximum = Log().RecordsOf("GetMaximumBinning");
    EXPECT_FALSE(maximum.empty());
    EXPECT_TRUE(Log().HasParamsAndResult("GetMinimumImageLength"));
}

// The fixture's detector.ini has no Format, so the sensor's size comes from the head alone; an
// image read before any SetImage is the whole of it, as the readout program reads it.
TEST_F(ApiShippedPciTest, ImageBeforeAnySetImageIsTheWholeSensor) {
    InitializeShippedCamera();
    EXPECT_EQ(StoredArea(Settings()), (TArea{1, 1, 1, 512, 1, 512}));
    ASSERT_EQ(SetReadMode(4), 20002u);
    ASSERT_EQ(SetAcquisitionMode(1), 20002u);
    ASSERT_EQ(SetExposureTime(0.01f), 20002u);
    ASSERT_EQ(StartAcquisition(), 20002u);
    ASSERT_EQ(WaitForAcquisitionEnd(), ORVEL_IDLE);
    std::vector<int32_t> image(512 * 512, -1);
    ASSERT_EQ(GetAcquiredData(image.data(), image.size()), 20002u);
    EXPECT_GT(image.back(), 0) << "the last row holds the camera's counts";
}

TEST_F(ApiImageAreaWideTest, FullImageTakesWholeBinsFromPixelOne) {
    int widest = 0;
    ASSERT_EQ(GetMaximumBinning(4, 0, &widest), 20002u);
    ASSERT_GE(widest, 64);
    EXPECT_EQ(SetFullImage(64, 1), 20002u);
    EXPECT_EQ(StoredArea(Settings()), (TArea{64, 1, 1, 960, 1, 512}));
    EXPECT_TRUE(SettingsChanged());

    EXPECT_EQ(SetFullImage(0, 1), 20066u);
    EXPECT_EQ(SetFullImage(widest + 1, 1), 20066u);
    EXPECT_EQ(SetFullImage(1, 0), 20067u);
    EXPECT_EQ(SetFullImage(1, 513), 20067u);
    EXPECT_EQ(StoredArea(Settings()), (TArea{64, 1, 1, 960, 1, 512}));
}

// A detector narrower than one bin has no whole bin: refused, not an empty area.
TEST_F(ApiImageAreaNarrowTest, FullImageWithoutAWholeBinIsRefused) {
    const TArea before = StoredArea(Settings());
    EXPECT_EQ(SetFullImage(64, 1), 20066u);
    EXPECT_EQ(StoredArea(Settings()), before);
    EXPECT_FALSE(SettingsChanged());
}

TEST_F(ApiImageAreaPciTest, RefusedWhileAcquiringOrUninitialised) {
    // Kept by hand: the full-resolution mark, to show the refusals come before it is cleared.
    Settings().FullResolution = 1;
    ASSERT_EQ(SetAcquisitionMode(5), 20002u);
    ASSERT_EQ(StartAcquisition(), 20002u);
    EXPECT_EQ(SetImage(1, 1, 1, 512, 1, 512), 20072u);
    EXPECT_EQ(SetFullImage(1, 1), 20072u);
    StopAcquiring();

    // The guard on a slot no longer initialised, its record still there.
    gSlotState[0].store(TSlotState::none);
    EXPECT_EQ(SetImage(1, 1, 1, 512, 1, 512), 20075u);
    EXPECT_EQ(SetFullImage(1, 1), 20075u);
    gSlotState[0].store(TSlotState::initialised);
    EXPECT_EQ(Settings().FullResolution, 1) << "untouched before the parameter tests";
}

// usb-kolm-xl.ini's 1024 x 1024 sensor: Initialize stores the whole sensor as the all-ports
// area and returns to single-port readout, for which nothing was stored yet, so the area stays
// the whole sensor; the single port's area once set comes back with its mode.
TEST_F(ApiKolmXLTest, InitializeLeavesTheWholeSensor) {
    EXPECT_EQ(StoredArea(Settings()), (TArea{1, 1, 1, 1024, 1, 1024}));
    ASSERT_EQ(SetImage(1, 1, 1, 100, 1, 200), 20002u);
    ASSERT_EQ(SetSensorPortMode(1), 20002u);
    EXPECT_EQ(StoredArea(Settings()), (TArea{1, 1, 1, 1024, 1, 1024}));
    ASSERT_EQ(SetSensorPortMode(0), 20002u);
    EXPECT_EQ(StoredArea(Settings()), (TArea{1, 1, 1, 100, 1, 200}));
}

TEST_F(ApiKolmXLTest, AllPortsAreaMustBeCentred) {
    ASSERT_EQ(SetSensorPortMode(1), 20002u);
    struct Case {
        const char* what;
        TArea area;
        uint32_t result;
    };
    const Case cases[] = {
        {"centred quarter-sized area", {2, 2, 257, 768, 257, 768}, 20002},
        {"parts 512 and 488 columns wide", {1, 1, 1, 1000, 1, 1024}, 20068},
        {"511-column halves not in bins of 2", {2, 1, 2, 1023, 1, 1024}, 20066},
        {"starts right of the centre", {1, 1, 600, 700, 1, 1024}, 20068},
        {"ends left of the centre", {1, 1, 100, 512, 1, 1024}, 20069},
        {"rows start above the centre", {1, 1, 1, 1024, 600, 700}, 20076},
        {"rows end below the centre", {1, 1, 1, 1024, 100, 512}, 20077},
        {"unequal row halves", {1, 1, 1, 1024, 1, 1000}, 20076},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(SetImage(c.area.hbin, c.area.vbin, c.area.hstart, c.area.hend, c.area.vstart,
                           c.area.vend),
                  c.result)
            << c.what;
    }
    EXPECT_EQ(StoredArea(Settings()), (TArea{2, 2, 257, 768, 257, 768}));
    // 1023 columns in bins of 3 are not centred: the start fault becomes a binning fault.
    EXPECT_EQ(SetFullImage(3, 1), 20066u);
    EXPECT_EQ(SetFullImage(2, 2), 20002u);
    EXPECT_EQ(StoredArea(Settings()), (TArea{2, 2, 1, 1024, 1, 1024}));
}

TEST_F(ApiKolmXLTest, SinglePortAreaNeedNotBeCentred) {
    EXPECT_EQ(SetImage(1, 1, 1, 1000, 1, 1024), 20002u);
    EXPECT_EQ(SetImage(1, 1, 600, 700, 1, 1024), 20002u);
}
