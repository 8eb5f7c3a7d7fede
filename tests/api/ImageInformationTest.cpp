// The image record of the current acquisition: image counts, tracks and orientation from the
// settings, and the header values the filling takes from the settings and the head controller of
// a simulated PCI camera brought up by Initialize; the temperature fields of a cooled USB camera.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "api/ImageInformation.h"
#include "api/InitializedCameraFixture.h"
#include "api/ShippedCameraFixture.h"
#include "api/orvelsdk.h"
#include "support/ScopedTimeScale.h"
#include "support/WaitUntil.h"

namespace {

bool Bit0Set(uint8_t flag) {
    return (flag & 1u) != 0;
}

// default.ini's PCI camera with a 40 x 30 sensor, brought up by Initialize, reading its whole
// sensor as one image: the detector size and the region are the camera's and the API's.
class ImageInformationTest : public OrvelTest::InitializedPciCameraTest {
protected:
    OrvelSim::CameraDescription Camera() const override {
        OrvelSim::CameraDescription camera = OrvelTest::ShippedCamera("default.ini");
        camera.sensor.width = 40;
        camera.sensor.height = 30;
        return camera;
    }
    void SetUp() override {
        OrvelTest::InitializedPciCameraTest::SetUp();
        InitializeCamera();
        int width = 0;
        int height = 0;
        ASSERT_EQ(GetDetector(&width, &height), 20002u);
        ASSERT_EQ(width, 40);
        ASSERT_EQ(height, 30);
        ASSERT_EQ(SetReadMode(4), 20002u);
        ReadImage(1, 1, 1, 40, 1, 30);
    }

    // The image area as a user sets it, its region built as the API builds it.
    static void ReadImage(int hbin, int vbin, int hstart, int hend, int vstart, int vend) {
        ASSERT_EQ(SetImage(hbin, vbin, hstart, hend, vstart, vend), 20002u);
        float exposure = 0.0f;
        float accumulate = 0.0f;
        float kinetic = 0.0f;
        ASSERT_EQ(GetAcquisitionTimings(&exposure, &accumulate, &kinetic), 20002u);
    }

    // The slot's settings after `prepare`, which sets the inputs the cases vary. The acquisition
    // mode, store type, fast kinetics modes, image orientation and tracks are set there: some
    // have no entry point, and a mode set through SetAcquisitionMode would drop the region until
    // the next preparation, which builds the fast kinetics area instead.
    TAcqData& PutSettings(const std::function<void(TAcqData&)>& prepare = nullptr) {
        if (prepare) {
            prepare(Settings());
        }
        return Settings();
    }
};

TEST_F(ImageInformationTest, ImageCountFollowsModeStoreTypeAndFastKineticsModes) {
    struct Case {
        const char* name;
        uint8_t mode;
        uint16_t storeType;
        int32_t timeScan;
        int32_t fkStorage;
        int32_t fkTimeScan;
        uint32_t expected;
    };
    const Case cases[] = {
        {"kinetic series", 3, 0, 1, 0, -1, 7},
        {"kinetic series stored as type 1", 3, 1, 1, 0, -1, 1},
        {"kinetic series stored as type 2", 3, 2, 1, 0, -1, 1},
        {"mode 6 as a series", 6, 0, 1, 0, -1, 7},
        {"mode 6 as an accumulation", 6, 0, 0, 0, -1, 1},
        {"single scan", 1, 0, 1, 0, -1, 1},
        {"fast kinetics, time-scan mode as constructed", 4, 0, 1, 0, -1, 5},
        {"fast kinetics stored apart", 4, 0, 1, 1, 0, 5},
        {"fast kinetics, both modes 0", 4, 0, 1, 0, 0, 1},
    };
    for (const Case& c : cases) {
        TAcqData& settings = PutSettings([&](TAcqData& s) {
            s.mode = c.mode;
            s.TimeScanAcqMode = c.timeScan;
            s.miFastKineticsStorageMode = c.fkStorage;
            s.miFastKineticsTimeScanMode = c.fkTimeScan;
            s.number_in_series = 7;
            s.FKTracks = 5;
        });
        const auto image = CreateImageInformation(c.storeType, false);
        EXPECT_EQ(image->GetNumberOfFrames(), c.expected) << c.name;
        EXPECT_EQ(settings.store_type, c.storeType) << c.name;
        EXPECT_EQ(ValuesPerImage(*image), 1200u) << c.name;
        EXPECT_EQ(ValuesPerSeries(*image), 1200u * c.expected) << c.name;
    }
}

TEST_F(ImageInformationTest, StoreTypesOneAndTwoSelectTheirDataTypes) {
    for (const int16_t storeType : {int16_t{1}, int16_t{2}, int16_t{0}}) {
        PutSettings([&](TAcqData& s) {
            s.mode = 3;
            s.number_in_series = 4;
            s.store_type = storeType;
            s.data_type = 5;
        });
        const auto image = CreateImageInformation(static_cast<uint16_t>(storeType), false);
        FillImageInformation(*image);
        EXPECT_EQ(int{image->mDataQuantity}, storeType == 0 ? 5 : int{storeType});
    }
}

TEST_F(ImageInformationTest, OrientationOfTheImageTrack) {
    struct Case {
        const char* name;
        uint8_t flipX, flipY, clock, anticlock;
        TTrackArea expected;
    };
    // Region columns 3..10, rows 5..20 of a 40 x 30 sensor, binning 2 x 1.
    const Case cases[] = {
        {"none", 0, 0, 0, 0, {3, 20, 10, 5, 2, 1}},
        {"flip x", 1, 0, 0, 0, {31, 20, 38, 5, 2, 1}},
        {"flip y", 0, 1, 0, 0, {3, 26, 10, 11, 2, 1}},
        {"flip x only bit 0", 2, 0, 0, 0, {3, 20, 10, 5, 2, 1}},
        {"clockwise, flips discarded", 1, 1, 1, 0, {5, 38, 20, 31, 2, 1}},
        {"anticlockwise", 0, 0, 0, 1, {11, 10, 26, 3, 2, 1}},
        {"both rotations: anticlockwise", 0, 0, 1, 1, {11, 10, 26, 3, 2, 1}},
    };
    for (const Case& c : cases) {
        ReadImage(1, 2, 3, 10, 5, 20);
        TAcqData& settings = PutSettings([&](TAcqData& s) {
            s.mbImageFlipX = c.flipX;
            s.mbImageFlipY = c.flipY;
            s.mbImageClock = c.clock;
            s.mbImageAntiClock = c.anticlock;
        });
        const TTrackArea track = OrientTrack(settings.sub_images.front(), settings);
        const TTrackArea& e = c.expected;
        EXPECT_EQ(std::vector<int32_t>({track.left, track.top, track.right, track.bottom,
                                        track.vertical_bin, track.horizontal_bin}),
                  std::vector<int32_t>(
                      {e.left, e.top, e.right, e.bottom, e.vertical_bin, e.horizontal_bin}))
            << c.name;
        const auto image = CreateImageInformation(0, false);
        const bool turned = Bit0Set(c.clock) || Bit0Set(c.anticlock);
        EXPECT_EQ(image->GetImageArea().right, turned ? 30 : 40) << c.name;
        EXPECT_EQ(image->GetImageArea().top, turned ? 40 : 30) << c.name;
        EXPECT_EQ(image->mSubImages.at(0).left, e.left) << c.name;
    }
}

TEST_F(ImageInformationTest, TracksAreEveryRegionOnlyForTheMultiTrackModes) {
    const std::vector<TTrackArea> regions{{1, 10, 40, 1, 10, 1}, {1, 30, 40, 21, 5, 2}};
    for (const uint8_t readMode : {uint8_t{1}, uint8_t{2}, uint8_t{3}, uint8_t{0}}) {
        PutSettings([&](TAcqData& s) {
            s.readout_mode = readMode;
            s.sub_images = regions;
            s.no_subimages = 2;
        });
        const auto image = CreateImageInformation(0, true);
        const bool many = readMode == 1 || readMode == 2;
        EXPECT_EQ(image->GetNumberOfSubImages(), many ? 2u : 1u) << int{readMode};
        EXPECT_EQ(ValuesPerImage(*image), many ? 40u + 40u : 40u) << int{readMode};
    }
}

TEST_F(ImageInformationTest, MissingRegionsAreRefusedNotRead) {
    // Settings no preparation leaves: no region, or fewer held than counted.
    PutSettings([](TAcqData& s) { s.sub_images.clear(); });
    EXPECT_THROW(CreateImageInformation(0, false), std::invalid_argument);
    ReadImage(1, 1, 1, 40, 1, 30);
    PutSettings([](TAcqData& s) {
        s.readout_mode = 1;
        s.no_subimages = 3;
    });
    EXPECT_THROW(CreateImageInformation(0, false), std::invalid_argument)
        << "three tracks counted, one held";
}

TEST_F(ImageInformationTest, FillingCopiesTheSettingsHeaderValues) {
    TAcqData& settings = Settings();
    ASSERT_EQ(settings.SystemOperation, 4) << "detector.ini's operation";
    ASSERT_EQ(SetEMCCDGain(150), 20002u);
    ASSERT_EQ(SetOutputAmplifier(1), 20002u);
    ASSERT_EQ(SetBaselineClamp(1), 20002u);
    ASSERT_EQ(SetBaselineOffset(-200), 20002u);
    ASSERT_EQ(SetTemperature(-60), 20002u);
    // The averaging values, the prescans, the track and fast kinetics inputs, the flip, the
    // delay-generator record and the port mode have no entry point of their own.
    // EM gain mode 3 is not offered by this camera's entry point (20991): it is set here.
    PutSettings([](TAcqData& s) {
        s.mEMGainMode = 3;
        s.mEMGainActive = 0;
        s.mSavedImageValues[0] = 7;
        s.mSavedImageValues[1] = 8;
        s.mSavedImageValues[2] = 9;
        s.mImageInformationValue = 6;
        s.center_row = 12;
        s.track_offset = 3;
        s.FKRows = 4;
        s.mbImageFlipY = 3;
        s.mDDGRecordValue = 2.5f;
        s.mbDDGRecordFlag = 1;
        s.mPortMode.Set(TPortMode::kAllPorts);
        // This head has no structure to name it, so Initialize leaves the name empty: the copy
        // is checked with a name of its own.
        std::snprintf(s.szHead, sizeof s.szHead, "%s", "DU888");
    });
    const auto image = CreateImageInformation(0, false);
    const int32_t before = image->miTimeStamp;
    FillImageInformation(*image);
    EXPECT_EQ(std::string(image->mHeadModel), "DU888");
    EXPECT_EQ(std::string(image->mTitle), "Acquisition");
    EXPECT_EQ(image->miGain, 0) << "EM gain inactive outside operation 5";
    EXPECT_EQ(image->miEMTrueMultGain, 1);
    EXPECT_EQ(image->miOutputAmplifier, 1);
    EXPECT_EQ(image->miBaselineOffset, -200);
    EXPECT_EQ(image->miAveragingFilterMode, 7);
    EXPECT_EQ(image->miAveragingFactor, 9);
    EXPECT_EQ(image->miAveragingFrameCount, 8);
    EXPECT_EQ(image->miPrescans, 6);
    EXPECT_EQ(image->miCentreRow, 12);
    EXPECT_EQ(image->miTrackOffset, 3);
    EXPECT_EQ(image->miFastKineticsHeight, 4);
    EXPECT_EQ(image->miFlipY, 1);
    EXPECT_EQ(image->miFlipX, 0);
    EXPECT_EQ(image->miReadMode6Parameter1, 0);
    EXPECT_EQ(image->miReadMode6Parameter2, 1);
    EXPECT_EQ(image->miPreCropValue, -1);
    EXPECT_EQ(image->GetReadoutPort(), -1) << "not a Kolm-XL, whatever the port settings";
    EXPECT_EQ(image->miMetaDataPresent, 0) << "no metadata kept";
    EXPECT_GE(image->miTimeStamp, before);
    EXPECT_FLOAT_EQ(image->mDDGRecord.mSettingsFloat, 2.5f);
    EXPECT_TRUE(image->mDDGRecord.mbSettingsFlag);
    EXPECT_EQ(image->mDDGRecord.miValid, 0) << "only a USB Quell head copies its settings";
    EXPECT_EQ(image->GetFastKineticsTimeScanMode(), -1);
    // The cooler is off: the reading goes to the unstabilised field.
    EXPECT_FLOAT_EQ(image->mTemperature, -999.0f);
    EXPECT_NE(image->mUnstabilisedTemperature, -999.0f);

    // Operation 5 is another detector.ini's; Initialize over it would set up the slot again.
    settings.SystemOperation = 5;
    FillImageInformation(*image);
    EXPECT_EQ(image->miGain, 150) << "operation 5 shows the gain";
    EXPECT_EQ(image->miTypeOfSystem, 5);
}

}  // namespace

namespace {

// usb-emccd.ini's camera as a USB Vexa Ultra (product 17) cooled through its 16-bit converter,
// brought up by Initialize, so the temperature status can be brought to 20037 and then to 20036.
class ImageInformationCoolingTest : public OrvelTest::ApiShippedUsbTest {
protected:
    OrvelSim::CameraDescription UsbCamera() const override {
        OrvelSim::CameraDescription camera = OrvelTest::MicroUsbCamera(17);
        camera.temperature.path = OrvelSim::TemperaturePath::Adc16Bit;
        camera.temperature.codec = OrvelSim::TemperatureCodec{-100.0, 0.01, 65535};
        return camera;
    }
    void SetUp() override {
        OrvelTest::ApiShippedUsbTest::SetUp();
        InitializeShippedCamera();
        ASSERT_EQ(SetReadMode(4), 20002u);
        ASSERT_EQ(SetImage(1, 1, 1, 512, 1, 512), 20002u);
        float exposure = 0.0f;
        float accumulate = 0.0f;
        float kinetic = 0.0f;
        ASSERT_EQ(GetAcquisitionTimings(&exposure, &accumulate, &kinetic), 20002u);
    }

    static std::unique_ptr<TInstaImage> Filled() {
        auto image = CreateImageInformation(0, false);
        FillImageInformation(*image);
        return image;
    }
};

TEST_F(ImageInformationCoolingTest, TemperatureFieldsFollowTheStatus) {
    float reading = 0.0f;
    {
        // Camera time at real time: the monitor thread Initialize started cannot find the sensor
        // in the band while the record is filled.
        const OrvelTest::ScopedTimeScale realTime{1.0};
        ASSERT_EQ(CoolerON(), 20002u);
        ASSERT_EQ(SetTemperature(-60), 20002u);
        ASSERT_EQ(GetTemperatureF(&reading), 20037u);
        const auto image = Filled();
        EXPECT_FLOAT_EQ(image->mTemperature, -999.0f) << "not reached: no temperature";
        // Some reading on the way from the room to the set point.
        EXPECT_GT(image->mUnstabilisedTemperature, -60.0f);
        EXPECT_LE(image->mUnstabilisedTemperature, 20.1f);
    }

    // Ten minutes of camera time in 30 ms of real time; the monitor judges on its own.
    const OrvelTest::ScopedTimeScale fast{20000.0};
    ASSERT_TRUE(OrvelTest::WaitUntil([&reading] { return GetTemperatureF(&reading) == 20036u; }));
    const auto image = Filled();
    EXPECT_FLOAT_EQ(image->mTemperature, -60.0f) << "stable: the set point";
    EXPECT_FLOAT_EQ(image->mUnstabilisedTemperature, -999.0f);
}

}  // namespace
