/*
 * Writes small detector.ini texts, runs TDetectorIniReader over them with a simulated PCI head
 * controller, and checks what reaches the acquisition settings, the temperature record and the
 * controller itself. Read returns 0 for a complete configuration and 1 for an incomplete one, but
 * fields are filled in either case, so many tests ignore the result. Whether the controller is a
 * classic one must be settled before reading, because it decides if the speed keys count. The last
 * test covers how the file's path is composed from a directory text.
 */
#include "api/DetectorIni.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>

#include "head/MicroSimulation.h"
#include "head/TemperatureRecord.h"
#include "settings/AcqData.h"

namespace {

using OrvelTest::MicroPciTest;

// A head section with every required key, for heads that are not EMCCD-family heads.
const std::string kCompleteHead =
    "Pixel=13.5 x 13.5\nFormat=512 x 128\nDummyPixels=1,2,3,4\nDataHShiftSpeed=1,1,0.5,0.25,0\n"
    "DataVShiftSpeed=16,10,20,0\nDummyVShiftSpeed=8\nDummyHShiftSpeed=1\n";
// The section name has to match the Controller key in [System]. Four entries are enough not to
// shorten the three speeds that kCompleteHead gives.
const std::string kController = "[KCB-019]\nReadOutSpeeds=1,2,4,8\n";

// The settings and temperature record outlive a single Read, so a test that reads twice also shows
// which values the second text resets. GoogleTest builds a new fixture for each test, so nothing
// carries over between tests.
class DetectorIniTest : public MicroPciTest {
protected:
    // Reads `text` as detector.ini with the head controller of slot 0; `classic` makes it a
    // classic PCI controller first.
    int32_t Read(const std::string& text, bool classic = false) {
        WriteIni(text);
        Micro& micro = MakeMicro();
        if (classic) {
            micro.SetClassicPCIController();
        }
        // The adapter works on the same Micro that TheMicro() returns, which is how tests see
        // changes the reader makes to the controller.
        TMicroDetectorIniHead controller(micro);
        return TDetectorIniReader(IniPath().c_str(), mAcqData, controller, mTemperature).Read();
    }

    TAcqData mAcqData;
    TTemperatureRecord mTemperature;
};

}  // namespace

// DummyPixels=1,2,3,4 shows the order of the list: the first number is the right margin, the
// second the left and the fourth the bottom.
TEST_F(DetectorIniTest, CompleteFileOfAnEMCCDFamilyHeadIsComplete) {
    EXPECT_EQ(Read("[System]\nOperation=0\nHead=DV887\n[DV887]\n" + kCompleteHead), 0);
    EXPECT_STREQ(mAcqData.szHead, "DV887");
    EXPECT_EQ(mAcqData.mHeadModel, "DV887");
    EXPECT_FLOAT_EQ(mAcqData.pixel_width, 13.5f);
    EXPECT_FLOAT_EQ(mAcqData.pixel_height, 13.5f);
    EXPECT_EQ(mAcqData.no_horizontal_pixels, 512);
    EXPECT_EQ(mAcqData.FullImageHEnd, 512);
    EXPECT_EQ(mAcqData.FullImageVEnd, 128);
    EXPECT_EQ(mAcqData.MultiTrackHEnd, 512);
    EXPECT_EQ(mAcqData.right_dummy_pixels, 1);
    EXPECT_EQ(mAcqData.bottom_dummy_pixels, 4);
    EXPECT_EQ(mAcqData.mInitialLeftDummyPixels, 2);
    EXPECT_EQ(mAcqData.set_temperature, -999);
    // Not a classic controller: an EMCCD-family head, whose speeds are not read here.
    EXPECT_EQ(mAcqData.bVexa, 1);
    // The text has no PhotonCountingCCD key: the value comes from the head being of the EMCCD
    // family.
    EXPECT_EQ(mAcqData.PhotonCountingCCD, 1);
    EXPECT_EQ(mAcqData.ChipType, 1);
    EXPECT_TRUE(TheMicro().IsEMCCDHead());
    // ERROR is what a string key reads as when the file lacks it, as with Head in the next test.
    EXPECT_EQ(mAcqData.mMasterPatternFile, "ERROR");
}

TEST_F(DetectorIniTest, IncompleteConfigurations) {
    struct Case {
        const char* what;
        std::string text;
    };
    const Case cases[] = {
        {"Operation 1", "[System]\nOperation=1\nHead=DV887\n[DV887]\n" + kCompleteHead},
        {"no Operation", "[System]\nHead=DV887\n[DV887]\n" + kCompleteHead},
        {"no Head", "[System]\nOperation=0\n[DV887]\n" + kCompleteHead},
        {"no Pixel", "[System]\nOperation=0\nHead=H\n[H]\nFormat=1 x 1\nDummyPixels=1,1,1,1\n"},
        {"no DummyPixels", "[System]\nOperation=0\nHead=H\n[H]\nFormat=1 x 1\nPixel=1,1\n"},
    };
    for (const Case& test : cases) {
        EXPECT_EQ(Read(test.text), 1) << test.what;
    }
    // The settings still hold the head of the last case in the table, so this check depends on the
    // order of the cases.
    EXPECT_STREQ(mAcqData.szHead, "H");
    Read("[System]\nOperation=0\n[DV887]\n" + kCompleteHead);
    EXPECT_STREQ(mAcqData.szHead, "ERROR");
    EXPECT_FLOAT_EQ(mAcqData.pixel_width, 26.0f) << "head keys are looked up in section ERROR";
}

// In "512 512" only the first number is taken, and the height keeps its preset of 256. A comma
// separates as well as an x does.
TEST_F(DetectorIniTest, NumbersNeedASeparatorOtherThanBlanks) {
    Read("[System]\nHead=H\n[H]\nFormat=512 512\nPixel=16,24\n");
    EXPECT_EQ(mAcqData.no_horizontal_pixels, 512);
    EXPECT_EQ(mAcqData.no_vertical_pixels, 256);
    EXPECT_FLOAT_EQ(mAcqData.pixel_width, 16.0f);
    EXPECT_FLOAT_EQ(mAcqData.pixel_height, 24.0f);
}

TEST_F(DetectorIniTest, NumbersOutsideTheirRangeAreNotTaken) {
    // A number its field cannot hold ends the scan as a malformed one does: the field and those
    // after it keep what they had.
    Read(
        "[System]\nHead=H\n[H]\nFormat=99999999999 x 128\nPixel=1e60 x 16\n"
        "EdgeChange=99999999999999999999\nDummyPixels=1,4294967297,3,4\n");
    EXPECT_EQ(mAcqData.no_horizontal_pixels, 1024);
    // The height 128 is valid, but the scan had already ended at the width, so the preset stays.
    EXPECT_EQ(mAcqData.no_vertical_pixels, 256);
    EXPECT_FLOAT_EQ(mAcqData.pixel_width, 26.0f);
    EXPECT_FLOAT_EQ(mAcqData.pixel_height, 26.0f);
    EXPECT_EQ(mAcqData.EdgeChange, 0);
    EXPECT_EQ(mAcqData.right_dummy_pixels, 1);
    // 4294967297 is 2^32 + 1 and would wrap to 1 in 32 bits. The preset 8 shows it was refused,
    // while the 1 before it was taken.
    EXPECT_EQ(mAcqData.left_dummy_pixels, 8);

    // Numbers in range around them still read, signs included.
    Read("[System]\nHead=H\n[H]\nFormat=+2147483647 x -2147483648\nEdgeChange= -7x\n");
    EXPECT_EQ(mAcqData.no_horizontal_pixels, 2147483647);
    // Written as a subtraction because 2147483648 does not fit an int, so the negated literal
    // would have a wider type.
    EXPECT_EQ(mAcqData.no_vertical_pixels, -2147483647 - 1);
    // Leading blanks are skipped and the number ends at the x, which does no harm after a valid
    // number.
    EXPECT_EQ(mAcqData.EdgeChange, -7);
}

TEST_F(DetectorIniTest, EMCCDGeometryOnlyForPhotonCountingHeads) {
    Read("[System]\nHead=H\n[H]\nPhotonCountingCCD=1\nEMCCDRegisterSize=604\nNoOverScanRight=7\n");
    EXPECT_EQ(mAcqData.EMCCDRegisterSize, 604);
    EXPECT_EQ(mAcqData.NoOverScanRight, 7);
    EXPECT_EQ(mAcqData.BaselineCorrection, 128);
    EXPECT_EQ(mAcqData.mbEMCCDGeometry, 1);

    Read("[System]\nHead=H\n[H]\nPhotonCountingCCD=0\nEMCCDRegisterSize=604\n");
    // The key is present again but ignored, and the 604 from the first read is gone too.
    EXPECT_EQ(mAcqData.EMCCDRegisterSize, 0);
    EXPECT_EQ(mAcqData.mbEMCCDGeometry, 0);
}

TEST_F(DetectorIniTest, ClassicControllerReadsSpeedKeysUnlessTheHeadIsVexa) {
    const std::string file = "[System]\nOperation=0\nHead=H\nController=KCB-019\n[H]\n" +
                             kCompleteHead + "Gain=3\nStrobex=1\nQuell=1\n" + kController;
    EXPECT_EQ(Read(file, true), 0);
    EXPECT_EQ(mAcqData.bVexa, 0);
    EXPECT_TRUE(TheMicro().IsClassicPCIController());
    EXPECT_FALSE(TheMicro().IsEMCCDHead());
    EXPECT_EQ(mAcqData.mIntensifierGain, 3);
    EXPECT_EQ(mAcqData.mVudurezuviv, 1);
    EXPECT_EQ(mAcqData.Quell, 1);
    EXPECT_EQ(mAcqData.mDDGSettings.GetGateMode(), 5);
    EXPECT_EQ(mAcqData.mNumChannels, 1);

    // Vexa=1 overrides the classic setting made before the read: the controller stops being
    // classic and the channel count goes from 1 to 4.
    Read("[System]\nHead=H\n[H]\nVexa=1\n", true);
    EXPECT_EQ(mAcqData.bVexa, 1);
    EXPECT_FALSE(TheMicro().IsClassicPCIController());
    EXPECT_EQ(mAcqData.mNumChannels, 4);
}

// The first number is the selected shift time in microseconds, and the rest are the times on
// offer. Each speed is the reciprocal of its time: 1, 0.5 and 0.25 give 1, 2 and 4. The closing 0
// ends the list instead of being divided, so three speeds count. The selected time 1 matches the
// first entry, hence index 0.
TEST_F(DetectorIniTest, HorizontalShiftTimesBecomeSpeeds) {
    Read(
        "[System]\nHead=H\nController=C\n[H]\nDataHShiftSpeed=1,1,0.5,0.25,0\n[C]\n"
        "ReadOutSpeeds=1,2,4,8\n",
        true);
    EXPECT_FLOAT_EQ(mAcqData.readout_speed[0], 1.0f);
    EXPECT_FLOAT_EQ(mAcqData.readout_speed[1], 2.0f);
    EXPECT_FLOAT_EQ(mAcqData.readout_speed[2], 4.0f);
    EXPECT_FLOAT_EQ(mAcqData.readout_speed[3], 0.0f);
    EXPECT_EQ(mAcqData.number_readout_speeds, 3);
    EXPECT_EQ(mAcqData.readout_index, 0);
    EXPECT_FLOAT_EQ(mAcqData.data_h_shift_speed, 0.000001f);
    EXPECT_FLOAT_EQ(mAcqData.dummy_h_shift_speed, 0.000001f);
    EXPECT_EQ(mAcqData.mADChannel[0].mNumSpeeds, 3);
    EXPECT_FLOAT_EQ(mAcqData.mADChannel[0].mSpeeds[2], 4.0f);
}

// A negative first number is refused as well. All three shift times then stay at their preset of
// 16 microseconds.
TEST_F(DetectorIniTest, UnreadableShiftTimesKeepThePresets) {
    // A first number that is missing, zero or not a number would divide by zero.
    for (const char* value : {"abc", "0,1,2", "-1,1", ""}) {
        Read(std::string("[System]\nHead=H\n[H]\nDataHShiftSpeed=") + value +
                 "\nDataVShiftSpeed=x\nDummyVShiftSpeed=y\n",
             true);
        EXPECT_TRUE(std::isfinite(mAcqData.data_h_shift_speed)) << value;
        EXPECT_FLOAT_EQ(mAcqData.data_h_shift_speed, 0.000016f) << value;
        EXPECT_FLOAT_EQ(mAcqData.data_v_shift_speed, 0.000016f) << value;
        EXPECT_FLOAT_EQ(mAcqData.dummy_v_shift_speed, 0.000016f) << value;
    }
}

TEST_F(DetectorIniTest, VerticalAndFastKineticsSpeeds) {
    Read("[System]\nHead=H\n[H]\nDataVShiftSpeed=16,10,20,0.0000001,40\nFKVShiftSpeed=4,1,2\n",
         true);
    EXPECT_FLOAT_EQ(mAcqData.data_v_shift_speed, 0.000016f);
    EXPECT_FLOAT_EQ(mAcqData.vertical_horizontal_time, 0.000016f);
    // The list after the selected 16 ends at the near-zero entry, so 10 and 20 count and the 40
    // behind it does not. Unlike horizontal speeds, these stay as times.
    EXPECT_EQ(mAcqData.number_v_readout_speeds, 2);
    EXPECT_FLOAT_EQ(mAcqData.v_readout_speed[1], 20.0f);
    EXPECT_FLOAT_EQ(mAcqData.FKVerticalShift, 0.000004f);
    EXPECT_EQ(mAcqData.number_fkv_readout_speeds, 2);

    Read("[System]\nHead=H\n[H]\nDataVShiftSpeed=8\n", true);
    EXPECT_EQ(mAcqData.number_fkv_readout_speeds, 0);
    // Without an FKVShiftSpeed key the fast kinetics shift takes the data shift time, here 8
    // microseconds, and offers no speeds of its own.
    EXPECT_FLOAT_EQ(mAcqData.FKVerticalShift, 0.000008f);
}

// The head offers three speeds. A controller list of two replaces them and is read as times too,
// so its 2 becomes 0.5; a list of four leaves the head's speeds alone.
TEST_F(DetectorIniTest, ShorterControllerListReplacesTheHeadList) {
    struct Case {
        const char* readOutSpeeds;
        const char* pipeLine;  // null: no key
        int32_t speeds;
        float firstSpeed;
        int32_t firstPipeLine;
    };
    const Case cases[] = {
        {"2,4", nullptr, 2, 0.5f, 0},
        {"1,2,4,8", nullptr, 3, 1.0f, 3},
        {"1,2,4,8", "5,6", 3, 1.0f, 5},
    };
    for (const Case& test : cases) {
        std::string file =
            "[System]\nHead=H\nController=C\n[H]\nDataHShiftSpeed=1,1,0.5,0.25\n"
            "[C]\nReadOutSpeeds=" +
            std::string(test.readOutSpeeds) + "\n";
        if (test.pipeLine != nullptr) {
            file += std::string("PipeLine=") + test.pipeLine + "\n";
        }
        Read(file, true);
        EXPECT_EQ(mAcqData.number_readout_speeds, test.speeds) << test.readOutSpeeds;
        EXPECT_FLOAT_EQ(mAcqData.readout_speed[0], test.firstSpeed) << test.readOutSpeeds;
        EXPECT_EQ(mAcqData.PipeLine[0], test.firstPipeLine) << test.readOutSpeeds;
        EXPECT_EQ(mAcqData.PipeLine[7], 0) << test.readOutSpeeds;
    }
}

// The head selects its fourth speed; the controller lists three, so the first is selected.
TEST_F(DetectorIniTest, ASelectedSpeedPastTheControllersShorterListFallsToTheFirst) {
    // The selected time 2 is the fourth of 1, 16, 10, 2, which is index 3 and outside a list of
    // three.
    Read("[System]\nHead=H\nController=C\n[H]\nDataHShiftSpeed=2,1,16,10,2\nVexa=0\n"
         "[C]\nReadOutSpeeds=1,4,8\n",
         true);
    ASSERT_EQ(mAcqData.number_readout_speeds, 3);
    EXPECT_EQ(mAcqData.readout_index, 0);
    EXPECT_EQ(mAcqData.mADChannel[0].mNumSpeeds, 3);
}

TEST_F(DetectorIniTest, DummyHShiftSpeedIsRequiredButNotKept) {
    const std::string head = "[System]\nOperation=0\nHead=H\nController=KCB-019\n[H]\n";
    EXPECT_EQ(Read(head + kCompleteHead + kController, true), 0);
    std::string withoutDummyH = kCompleteHead;
    // Erases to the end of the text, which removes just this key only while it is the last one in
    // kCompleteHead.
    withoutDummyH.erase(withoutDummyH.find("DummyHShiftSpeed"));
    EXPECT_EQ(Read(head + withoutDummyH + kController, true), 1);
    EXPECT_FLOAT_EQ(mAcqData.dummy_h_shift_speed, mAcqData.data_h_shift_speed);
}

// The shutdown temperature is held to -50..10 and the rate to 1..50, so -80 becomes -50 and 99
// becomes 50.
TEST_F(DetectorIniTest, TemperatureLimitsAreClamped) {
    struct Case {
        const char* keys;
        int32_t shutdown;
        uint32_t rate;
    };
    const Case cases[] = {
        {"TemperatureShutdown=-80\nTemperatureRate=0\n", -50, 1},
        {"TemperatureShutdown=30\nTemperatureRate=99\n", 10, 50},
        {"TemperatureShutdown=-30\nTemperatureRate=7\n", -30, 7},
        {"", -50, 10},  // an EMCCD-family head's default
    };
    for (const Case& test : cases) {
        Read(std::string("[System]\nHead=H\n[H]\n") + test.keys);
        EXPECT_EQ(mAcqData.TemperatureRateControl.TemperatureShutdown, test.shutdown) << test.keys;
        EXPECT_EQ(mAcqData.TemperatureRateControl.TemperatureRate, test.rate) << test.keys;
    }
    // With a classic controller the default shutdown temperature is -20 instead of -50.
    Read("[System]\nHead=H\n[H]\n", true);
    EXPECT_EQ(mAcqData.TemperatureRateControl.TemperatureShutdown, -20);
}

// The Cooling key of the head names an entry in the [Cooling] section, whose numbers are maximum,
// minimum, head maximum and head minimum.
TEST_F(DetectorIniTest, CoolingKindChoosesTheTemperatureLimits) {
    Read(
        "[System]\nHead=H\n[H]\nCooling=Water\n[Cooling]\nWater=10,-80,20,-90\nVacuum=0,-50,5,-"
        "60\n");
    EXPECT_EQ(mTemperature.miMaxTemperature, 10);
    EXPECT_EQ(mTemperature.miMinTemperature, -80);
    EXPECT_EQ(mTemperature.miHeadMaxTemperature, 20);
    EXPECT_EQ(mTemperature.miHeadMinTemperature, -90);

    // With no Cooling key in the head section, the Vacuum entry applies.
    Read("[System]\nHead=H\n[H]\n[Cooling]\nVacuum=0,-50,5,-60\n");
    EXPECT_EQ(mTemperature.miMinTemperature, -50);

    // Without a [Cooling] section the defaults return, replacing the limits left by the previous
    // read.
    Read("[System]\nHead=H\n[H]\n");
    EXPECT_EQ(mTemperature.miMaxTemperature, 20);
    EXPECT_EQ(mTemperature.miMinTemperature, -100);
    EXPECT_EQ(mTemperature.miHeadMaxTemperature, 28);
    EXPECT_EQ(mTemperature.miHeadMinTemperature, -100);
}

TEST_F(DetectorIniTest, MissingFileMakesAnEMCCDFamilyHeadWithDefaults) {
    // Set up by hand because the fixture's Read would create the file. The controller starts as
    // classic so that the last check proves the reader changed it.
    Micro& micro = MakeMicro();
    micro.SetClassicPCIController();
    const std::string missing = (Directory() / "absent.ini").string();
    TMicroDetectorIniHead controller(micro);
    EXPECT_EQ(TDetectorIniReader(missing.c_str(), mAcqData, controller, mTemperature).Read(), 1);
    EXPECT_STREQ(mAcqData.szHead, "ERROR");
    EXPECT_EQ(mAcqData.bVexa, 1);
    EXPECT_EQ(mAcqData.PhotonCountingCCD, 1);
    EXPECT_EQ(mAcqData.ChipType, 1);
    EXPECT_FALSE(micro.IsClassicPCIController());
}

// Only a text ending in .ini is taken as the file itself; another extension, as in /cam.old, still
// counts as a directory. A trailing slash is not doubled, and a backslash path gets a forward
// slash before the file name.
TEST(DetectorIniPath, ComposedFromTheDirectoryText) {
    struct Case {
        const char* directory;
        const char* path;
    };
    const Case cases[] = {
        {"/x", "/x/detector.ini"},
        {"/x/", "/x/detector.ini"},
        {"/x/y.ini", "/x/y.ini"},
        {"/cam.old", "/cam.old/detector.ini"},
        {"cam", "cam/detector.ini"},  // relative: to the working directory
        {"C:\\cam", "C:\\cam/detector.ini"},
    };
    for (const Case& test : cases) {
        ComposeDetectorIniPath(test.directory);
        EXPECT_STREQ(GetDetectorIniPath(), test.path) << test.directory;
    }
    // A null or empty directory falls back to the folder of the running program, found here
    // through Linux's /proc/self/exe link.
    const std::string program =
        (std::filesystem::read_symlink("/proc/self/exe").parent_path() / "detector.ini").string();
    // The cast gives both list elements the type const char*; a bare nullptr beside "" would leave
    // the loop's list without a common type.
    for (const char* none : {static_cast<const char*>(nullptr), ""}) {
        ComposeDetectorIniPath(none);
        EXPECT_EQ(GetDetectorIniPath(), program);
    }
}
