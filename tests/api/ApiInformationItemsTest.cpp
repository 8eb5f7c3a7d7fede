// The information-item and head-data entry points over shipped simulated cameras: the order of
// their checks, item copies exactly as wide as the item, the EM gain calibration record written
// to the EEPROM and read back, a refused EEPROM write reported, the reload after a commit, the
// settings rebuilt from a fresh load, and the sized item reads the head controllers use.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "api/DetectorIni.h"
#include "api/HeadDescriptionReload.h"
#include "api/InformationFixture.h"
#include "api/InformationItems.h"
#include "api/orvelsdk.h"
#include "head/MicroSlotTables.h"

namespace OrvelTest {
namespace {

using Bytes = std::vector<uint8_t>;
constexpr uint8_t kUntouched = 0xA5;

using Coefficients = std::array<std::array<float, 5>, 16>;

class ApiInformationItemsTest : public InformationPciTest {};

TEST_F(ApiInformationItemsTest, ChecksComeInTheirOrder) {
    // An uninitialised slot answers 20075 before the null buffer is looked at.
    EXPECT_EQ(ovsys_EEPRD(22, nullptr), 20075u);
    EXPECT_EQ(ovsys_SetInformationItem(22, nullptr), 20075u);
    EXPECT_EQ(ovsys_GetIntensifierItem(1, nullptr), 20075u);
    EXPECT_EQ(ovsys_CommitHeadData(), 20075u);
    EXPECT_EQ(ovsys_ReloadHeadData(), 20075u);

    // Initialize always leaves the slot its camera information; the guard is for a slot without.
    InitializeWithNothingPending();
    gSlotCameraInformation[0].reset();
    Bytes buffer(320, kUntouched);
    EXPECT_EQ(ovsys_EEPRD(22, nullptr), 20067u);
    EXPECT_EQ(ovsys_SetInformationItem(22, nullptr), 20067u);
    EXPECT_EQ(ovsys_GetIntensifierItem(1, nullptr), 20067u);
    EXPECT_EQ(ovsys_EEPRD(22, buffer.data()), 20991u);
    EXPECT_EQ(ovsys_SetInformationItem(22, buffer.data()), 20991u);
    EXPECT_EQ(ovsys_GetIntensifierItem(1, buffer.data()), 20991u);
    EXPECT_EQ(ovsys_CommitHeadData(), 20991u);
    EXPECT_EQ(ovsys_ReloadHeadData(), 20991u);
    EXPECT_EQ(buffer, Bytes(320, kUntouched));
}

TEST_F(ApiInformationItemsTest, UnknownIdsAnswer20066AndLeaveTheSettingsUnchanged) {
    PutInformationInSlot();
    Bytes buffer(8, kUntouched);
    EXPECT_EQ(ovsys_EEPRD(548, buffer.data()), 20066u);
    EXPECT_EQ(ovsys_SetInformationItem(1111, buffer.data()), 20066u);
    EXPECT_EQ(buffer, Bytes(8, kUntouched));
    EXPECT_FALSE(SettingsChanged());

    const uint16_t maxGain = 1500;
    EXPECT_EQ(ovsys_SetInformationItem(66, &maxGain), 20002u);
    EXPECT_TRUE(SettingsChanged());
    EXPECT_EQ(Description().MaxGain, 1500);
}

TEST_F(ApiInformationItemsTest, CopiesAreExactlyAsWideAsTheItem) {
    PutInformationInSlot();
    Bytes buffer(16, kUntouched);
    EXPECT_EQ(ovsys_EEPRD(7, buffer.data()), 20002u);
    EXPECT_EQ(buffer,
              (Bytes{'Q', 'U', '8', 0, 0, 0, kUntouched, kUntouched, kUntouched, kUntouched,
                     kUntouched, kUntouched, kUntouched, kUntouched, kUntouched, kUntouched}));
    // A text longer than its field is cut within the six bytes the item holds.
    const char model[] = "LONGMODELNAME";
    EXPECT_EQ(ovsys_SetInformationItem(7, model), 20002u);
    EXPECT_STREQ(Description().HeadModelPrefix, "LONGM");
}

// The calibration tool's record in a shipped camera: read, written, committed and read back.
template <class Fixture>
class CommitTest : public Fixture {
protected:
    void SetUp() override {
        Fixture::SetUp();
        this->PutInformationInSlot();
    }

    static Coefficients ReadCoefficients() {
        Coefficients rows{};
        EXPECT_EQ(ovsys_EEPRD(22, rows.data()), 20002u);
        return rows;
    }
    template <class T>
    static T Read(unsigned int id) {
        T value{};
        EXPECT_EQ(ovsys_EEPRD(id, &value), 20002u) << id;
        return value;
    }
    // The four-by-four block every structure version stores.
    static Coefficients NewCoefficients(const Coefficients& old) {
        Coefficients rows = old;
        for (std::size_t r = 0; r < 4; ++r) {
            for (std::size_t c = 0; c < 4; ++c) {
                rows[r][c] = static_cast<float>(r * 10 + c) + 0.5f;
            }
        }
        return rows;
    }
    static void WriteRecord(const Coefficients& rows, uint16_t maxGain, int8_t fitTemperature,
                            uint8_t writes) {
        EXPECT_EQ(ovsys_SetInformationItem(22, rows.data()), 20002u);
        EXPECT_EQ(ovsys_SetInformationItem(66, &maxGain), 20002u);
        EXPECT_EQ(ovsys_SetInformationItem(23, &fitTemperature), 20002u);
        EXPECT_EQ(ovsys_SetInformationItem(542, &writes), 20002u);
    }
};

using CommitCameras = ::testing::Types<InformationPciTest, InformationUsbTest>;
TYPED_TEST_SUITE(CommitTest, CommitCameras);

TYPED_TEST(CommitTest, CalibrationRecordIsWrittenAndReadBack) {
    const Coefficients stored = this->ReadCoefficients();
    const std::unique_ptr<THeadData> eepromData = this->LoadFreshHeadData();
    const THeadDescription& eeprom = eepromData->Description;
    for (std::size_t r = 0; r < 16; ++r) {
        for (std::size_t c = 0; c < 5; ++c) {
            EXPECT_EQ(stored[r][c], eeprom.SpeedPar[r][c]) << r << "," << c;
        }
    }
    EXPECT_EQ(this->template Read<uint16_t>(66), 1000);
    EXPECT_EQ(this->template Read<int8_t>(23), -65);
    EXPECT_EQ(this->template Read<uint8_t>(542), 0);

    const Coefficients fresh = this->NewCoefficients(stored);
    this->WriteRecord(fresh, 1234, -70, 1);
    EXPECT_EQ(ovsys_CommitHeadData(), 20002u);

    // The settings follow what the head now holds.
    TAcqData& settings = this->Settings();
    EXPECT_EQ(settings.mEMGainCoefficients[3][2], fresh[3][2]);
    EXPECT_EQ(settings.mEMGainCoefficients[0][0], fresh[0][0]);
    EXPECT_EQ(settings.mEMFitTemperature, -70);

    // Changes not committed are replaced by what the EEPROM holds when the head data reloads.
    const uint16_t uncommitted = 5;
    EXPECT_EQ(ovsys_SetInformationItem(66, &uncommitted), 20002u);
    EXPECT_EQ(ovsys_ReloadHeadData(), 20002u);
    EXPECT_EQ(this->template Read<uint16_t>(66), 1234);
    EXPECT_EQ(this->template Read<int8_t>(23), -70);
    EXPECT_EQ(this->template Read<uint8_t>(542), 1);
    EXPECT_EQ(this->ReadCoefficients()[2][3], fresh[2][3]);

    const std::unique_ptr<THeadData> reloaded = this->LoadFreshHeadData();
    const THeadDescription& written = reloaded->Description;
    EXPECT_EQ(written.MaxGain, 1234);
    EXPECT_EQ(written.EMFitTemp, -70);
    EXPECT_EQ(written.BrixelWrites[0], 0xEB);
    EXPECT_EQ(written.BrixelWrites[1], 1);
}

TYPED_TEST(CommitTest, RefusedWriteIsReportedAndTheCameraStillReloads) {
    const TCameraCapabilities* const before = gSlotCapabilities[0].get();
    this->Head().Faults().eepromWriteFails = true;
    this->WriteRecord(this->ReadCoefficients(), 1234, -70, 1);
    EXPECT_EQ(ovsys_CommitHeadData(), 20001u);
    EXPECT_NE(gSlotCapabilities[0].get(), before) << "the reload ran";
    this->Head().Faults().eepromWriteFails = false;
    EXPECT_EQ(this->LoadFreshHeadData()->Description.MaxGain, 1000);
}

// A write that reads back wrong (a passing fault: one corrupted write) is reported; the camera
// gets back what it held and still loads, and the loaded head data agree with it.
TYPED_TEST(CommitTest, WriteThatReadsBackWrongLeavesCameraAndHeadDataAsTheyWere) {
    const std::unique_ptr<THeadData> before = this->LoadFreshHeadData();
    const std::string model = before->Description.HeadModelPrefix;
    this->WriteRecord(this->NewCoefficients(this->ReadCoefficients()), 1234, -70, 1);
    this->Head().Faults().eepromCorruptedWrites = 1;
    EXPECT_EQ(ovsys_CommitHeadData(), 20001u);
    EXPECT_EQ(this->Head().Faults().eepromCorruptedWrites.load(), 0u) << "the fault was met";

    EXPECT_EQ(this->template Read<uint16_t>(66), 1000) << "the head data as the camera holds it";
    EXPECT_EQ(ovsys_ReloadHeadData(), 20002u);
    EXPECT_EQ(this->template Read<uint16_t>(66), 1000);
    const std::unique_ptr<THeadData> after = this->LoadFreshHeadData();
    EXPECT_EQ(std::string(after->Description.HeadModelPrefix), model);
    EXPECT_EQ(after->Description.MaxGain, 1000);
    EXPECT_EQ(after->Description.EMFitTemp, before->Description.EMFitTemp);
}

// What a USB device asks once its link is back: the head data of its own slot, whichever slot
// is current.
TEST_F(ApiInformationItemsTest, HeadControllerReloadsItsOwnSlot) {
    PutInformationInSlot();
    Description().MaxGain = 5;
    gCurrentSlot.store(1);
    EXPECT_EQ(gSlotMicro[0]->ReloadHeadData(), 20002u);
    gCurrentSlot.store(0);
    EXPECT_EQ(Description().MaxGain, 1000);
}

TEST_F(ApiInformationItemsTest, ReloadFailsWhenTheHeadDataCannotBeRead) {
    PutInformationInSlot();
    for (uint8_t device = 80; device <= 87; ++device) {
        Head().Faults().SetI2CNack(device, true);
    }
    EXPECT_EQ(ovsys_ReloadHeadData(), 20075u);
}

// default.ini's camera with speed-register records: the first amplifier's on EEPROM page 2
// (device 82), the second's on page 3 (device 83).
class SpeedRegisterNamesTest : public InformationPciTest {
protected:
    OrvelSim::CameraDescription Camera() const override {
        OrvelSim::CameraDescription camera = ShippedCamera("default.ini");
        camera.structure.push_back({"ReadoutSpeeds", "4"});
        camera.structure.push_back({"Amplifiers", "2"});
        camera.structure.push_back({"SpeedRegisterNames", "EM10,EM5,EM3,EM1,C3,C1,C0.1,C0.05"});
        return camera;
    }
};

// A reload that cannot read the first amplifier's page keeps the names the start-up read there.
TEST_F(SpeedRegisterNamesTest, NamesOfAPageThatDoesNotAnswerAReloadStayAsTheyWere) {
    PutInformationInSlot();
    const TAcqData& settings = Settings();
    const std::vector<std::string> names(std::begin(settings.SpeedRegisterNames),
                                         std::end(settings.SpeedRegisterNames));
    ASSERT_EQ(names[0], "EM10");
    Head().Faults().SetI2CNack(82, true);
    EXPECT_EQ(ovsys_ReloadHeadData(), 20002u);
    EXPECT_EQ(std::vector<std::string>(std::begin(settings.SpeedRegisterNames),
                                       std::end(settings.SpeedRegisterNames)),
              names);
}

class HeadDescriptionReloadTest : public InformationPciTest {
protected:
    void SetUp() override {
        InformationPciTest::SetUp();
        PutInformationInSlot();
        Settings().MultiTrackHEnd = 7;
        gSlotTemperature[0].miTargetTemperature = -42;
    }
    void TearDown() override {
        ComposeDetectorIniPath(mPreviousIniPath.c_str());
        InformationPciTest::TearDown();
    }

    void MakeHeadDataUnreadable() {
        for (uint8_t device = 80; device <= 87; ++device) {
            Head().Faults().SetI2CNack(device, true);
        }
    }
    void SetDebug(int debug) {
        WriteIni("[System]\nDebug=" + std::to_string(debug) + "\n");
        ComposeDetectorIniPath(IniPath().c_str());
    }

private:
    const std::string mPreviousIniPath = GetDetectorIniPath();
};

TEST_F(HeadDescriptionReloadTest, DerivesTheSettingsAndKeepsTheTarget) {
    const TCameraCapabilities* const before = gSlotCapabilities[0].get();
    EXPECT_EQ(ReloadHeadDescription(), 20002u);
    EXPECT_EQ(Settings().MultiTrackHEnd, Settings().no_horizontal_pixels);
    EXPECT_EQ(Settings().MultiTrackHEnd, 512);
    EXPECT_EQ(gSlotTemperature[0].miTargetTemperature, -42);
    EXPECT_NE(gSlotCapabilities[0].get(), before);
    ASSERT_NE(gSlotCapabilities[0], nullptr);
    EXPECT_FALSE(SettingsChanged()) << "applied to the head at once";
}

TEST_F(HeadDescriptionReloadTest, DuringAnAcquisitionOnlyFlagsTheSettings) {
    StartAcquiring();
    EXPECT_EQ(ReloadHeadDescription(), 20002u);
    EXPECT_TRUE(SettingsChanged());
    EXPECT_EQ(Settings().MultiTrackHEnd, 512);
    StopAcquiring();
}

TEST_F(HeadDescriptionReloadTest, UnreadableDescriptionChangesNothingUnlessDebugging) {
    MakeHeadDataUnreadable();
    SetDebug(0);
    const TCameraCapabilities* const before = gSlotCapabilities[0].get();
    EXPECT_EQ(ReloadHeadDescription(), 20002u);
    EXPECT_EQ(gSlotCapabilities[0].get(), before);
    EXPECT_EQ(Settings().MultiTrackHEnd, 7);

    // Debugging, the settings are derived from the unread description: its maker is not ours,
    // so the derivation fails and the head is left alone, but the capability record is rebuilt.
    SetDebug(1);
    EXPECT_EQ(ReloadHeadDescription(), 20002u);
    EXPECT_NE(gSlotCapabilities[0].get(), before);
    EXPECT_EQ(Settings().MultiTrackHEnd, 7);
}

// The slowest vertical shift speed the API lists.
float SlowestVSSpeed() {
    int count = 0;
    EXPECT_EQ(GetNumberVSSpeeds(&count), 20002u);
    float slowest = 0.0f;
    for (int index = 0; index < count; ++index) {
        float speed = 0.0f;
        EXPECT_EQ(GetVSSpeed(index, &speed), 20002u);
        slowest = std::max(slowest, speed);
    }
    return slowest;
}

TEST_F(ApiInformationItemsTest, SlowestVerticalSpeedIsSetAndResetFromAFreshLoad) {
    PutInformationInSlot();
    // The list holds the pattern's candidate speeds up to the slowest time: 40 us admits
    // slower ones than the head's 13 us.
    EXPECT_EQ(ovsys_SetSlowestVSSpeed(40.0f), 20002u);
    EXPECT_GT(SlowestVSSpeed(), 13.0f);
    EXPECT_LE(SlowestVSSpeed(), 40.0f);
    EXPECT_EQ(ovsys_EEReset(), 20002u);
    EXPECT_FLOAT_EQ(SlowestVSSpeed(), 13.0f);
    EXPECT_EQ(ovsys_SetSlowestVSSpeed(0.0f), 20002u);
}

TEST_F(ApiInformationItemsTest, SlowestVerticalSpeedRefusesBadTimes) {
    PutInformationInSlot();
    for (const float time :
         {-0.5f, std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
          -std::numeric_limits<float>::infinity(), 1e30f}) {
        EXPECT_EQ(ovsys_SetSlowestVSSpeed(time), 20066u) << time;
    }
    EXPECT_FLOAT_EQ(SlowestVSSpeed(), 13.0f);
    const auto records = Log().RecordsOf("ovsys_SetSlowestVSSpeed");
    ASSERT_FALSE(records.empty());
    EXPECT_EQ(records.front(), "Params: f_timeus[ -0.500000 ]");
    EXPECT_EQ(records.back(), "Result: ui ret[ 20066 ]");
}

TEST_F(ApiInformationItemsTest, ResetOnAnUninitialisedSlotStillWritesItsResult) {
    EXPECT_EQ(ovsys_EEReset(), 20075u);
    EXPECT_EQ(Log().RecordsOf("ovsys_EEReset"),
              std::vector<std::string>{"Result: ui ret[ 20075 ]"});
}

TEST_F(ApiInformationItemsTest, SizedItemReadsCopyNothingIntoAShortBuffer) {
    PutInformationInSlot();
    ICameraItemSource& items = SlotCameraItems(0);
    Bytes shortBuffer(319, kUntouched);
    EXPECT_EQ(items.GetHeadItem(22, shortBuffer), 20067u);
    EXPECT_EQ(shortBuffer, Bytes(319, kUntouched));
    Bytes buffer(330, kUntouched);
    EXPECT_EQ(items.GetHeadItem(22, buffer), 20002u);
    EXPECT_EQ(buffer[320], kUntouched);
    EXPECT_EQ(items.GetHeadItem(548, buffer), 20066u);

    EXPECT_EQ(items.GetIntensifierItem(1, buffer), 20991u) << "no intensifier record";
    gSlotIntensifierAccessor[0] = std::make_unique<TIntensifierRecordAccessor>(nullptr);
    EXPECT_EQ(items.GetIntensifierItem(1, buffer), 20066u) << "record not valid";
    EXPECT_EQ(ovsys_GetIntensifierItem(1, buffer.data()), 20066u);
}

TEST_F(ApiInformationItemsTest, HeadControllersReadTheirSlotsItems) {
    PutInformationInSlot();
    IMicroSlotTables* const tables = GetMicroSlotTables();
    ASSERT_NE(tables, nullptr);
    EXPECT_EQ(tables->GetHeadData(0), Information().GetHeadData());
    ICameraItemSource* const items = tables->GetCameraItemSource(0);
    ASSERT_NE(items, nullptr);
    int32_t version = 0;
    EXPECT_EQ(items->GetHeadItem(2, {reinterpret_cast<uint8_t*>(&version), sizeof version}),
              20002u);
    EXPECT_EQ(version, 30);
    EXPECT_EQ(items->GetCameraType(), gSlotCapabilities[0]->GetCameraType());
    double converted = 0.0;
    EXPECT_TRUE(gSlotMicro[0]->ConvertIntensifierGain(1000.0, converted));
}

}  // namespace
}  // namespace OrvelTest
