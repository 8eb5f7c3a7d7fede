/*
 * Checks where a head record gets its structure from and how a load ends. ChooseSource picks the
 * INI file or an EEPROM, Load reads it, and ConcludeLoad turns the read's result and the structure
 * version into the final code and error text. Tests steer this through a simulated controller:
 * devices attached to its bus, demo mode, an INI path and injected refusals. What a head sends is
 * judged from the bus log, which is cleared after building the record where earlier transfers
 * could count.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "PageImage.h"
#include "SimulatedBusController.h"
#include "head/HeadData.h"
#include "settings/AcqData.h"
#include "settings/CCDVoltageAdjust.h"
#include "settings/VoltageAdjustValues.h"
#include "sim/i2c/RegisterMapDevice.h"

namespace {

using Source = THeadData::Source;
using OrvelSim::I2CTransfer;

class HeadDataLoad : public ::testing::Test {
protected:
    void Attach(uint8_t address) {
        controller.bus.Attach(address, std::make_shared<OrvelSim::RegisterMapDevice>());
    }

    // Writes the camera's INI file with `text` and points the controller at it.
    void UseIniFile(const std::string& text) {
        // The file is named after the running test, so tests do not overwrite each other's; a
        // second call in one test replaces the first text.
        const std::filesystem::path path =
            std::filesystem::path(::testing::TempDir()) /
            (std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) + ".ini");
        // The stream is a temporary, closed at the end of this statement, so the text is written
        // out before anything reads it.
        std::ofstream(path) << text;
        controller.iniPath = path.string();
    }

    // Writes a device refused are in the log too, so this counts attempts and keeps their order.
    std::vector<I2CTransfer> Writes() const {
        std::vector<I2CTransfer> writes;
        for (const auto& transfer : controller.bus.Log().Transfers()) {
            if (transfer.direction == I2CTransfer::Direction::Write) {
                writes.push_back(transfer);
            }
        }
        return writes;
    }

    SimulatedBusController controller;
    TAcqData acqData;
};

struct DetectionCase {
    bool usb;
    int32_t productId;
    std::vector<uint8_t> devices;
    uint8_t expected;
};

TEST_F(HeadDataLoad, DetectsTheStructureEEPROMOfEachMedium) {
    // A USB head's address follows from its product, 82 for 7 and 8 and 81 for 5. A PCI head takes
    // 80 when it answers, 81 when only that answers, and falls back to 80 when neither does.
    const std::vector<DetectionCase> cases{
        {true, 5, {}, 81},        {true, 7, {}, 82},    {true, 8, {}, 82},
        {false, 5, {80, 81}, 80}, {false, 5, {81}, 81}, {false, 5, {}, 80},
    };
    for (const DetectionCase& c : cases) {
        SimulatedBusController bus;
        bus.usb = c.usb;
        bus.productId = c.productId;
        for (uint8_t device : c.devices) {
            bus.bus.Attach(device, std::make_shared<OrvelSim::RegisterMapDevice>());
        }
        const THeadData head(bus, acqData);
        EXPECT_EQ(head.GetEEPROMDevice(), c.expected)
            << "usb " << c.usb << " product " << c.productId;
        EXPECT_EQ(head.GetProductID(), c.productId);
        if (c.usb) {
            EXPECT_TRUE(bus.AddressesSeen().empty()) << "a USB head is not probed";
        }
    }
}

TEST_F(HeadDataLoad, IniFileKeyMeMeMeAboveZeroChoosesTheIniFileEvenWithHardware) {
    Attach(80);
    THeadData head(controller, acqData);
    // The head exists already: ChooseSource reads the file anew on each call, so changing the key
    // changes the answer. Only values above zero count, hence EEPROM80 for both 0 and -1.
    UseIniFile("[System]\nMeMeMe=1\n");
    EXPECT_EQ(head.ChooseSource(), Source::IniFile);
    UseIniFile("[System]\nMeMeMe=0\n");
    EXPECT_EQ(head.ChooseSource(), Source::EEPROM80);
    UseIniFile("[System]\nMeMeMe=-1\n");
    EXPECT_EQ(head.ChooseSource(), Source::EEPROM80);
}

TEST_F(HeadDataLoad, DemoModeChoosesTheIniFile) {
    controller.demoMode = true;
    THeadData head(controller, acqData);
    EXPECT_EQ(head.ChooseSource(), Source::IniFile);
}

TEST_F(HeadDataLoad, UsbCameraNeverProbesDevices80And81) {
    // Both devices would answer, so an empty address list proves that they were not asked.
    Attach(80);
    Attach(81);
    controller.usb = true;
    THeadData head(controller, acqData);
    EXPECT_EQ(head.ChooseSource(), Source::USBEEPROM);
    EXPECT_TRUE(controller.AddressesSeen().empty());
}

TEST_F(HeadDataLoad, PciHeadTakesTheDeviceThatAnswers) {
    Attach(81);
    THeadData head(controller, acqData);
    EXPECT_EQ(head.GetEEPROMDevice(), 81);
    EXPECT_EQ(head.ChooseSource(), Source::EEPROM81);
    // The device goes silent after it was picked; ChooseSource asks the bus again instead of
    // relying on the remembered 81.
    controller.faults.SetI2CNack(81, true);
    EXPECT_EQ(head.ChooseSource(), Source::None);
}

TEST_F(HeadDataLoad, NoStructureEEPROMGivesTwoAndKeepsTheRecord) {
    THeadData head(controller, acqData);
    EXPECT_EQ(head.Load(true), THeadData::kNoStructureEEPROM);
    EXPECT_TRUE(head.IsRecognised()) << "a fresh record has version 0";
    EXPECT_EQ(controller.probeResets, 1);
    ASSERT_EQ(controller.headSettings.size(), 1u);
    EXPECT_EQ(controller.headSettings[0], std::make_pair(8, 0));

    // A too new structure read earlier: still 2, the version message is not written.
    ASSERT_EQ(head.DecodeIdentityBlock(IdentityPage(44)), 0);
    EXPECT_EQ(head.Load(true), THeadData::kNoStructureEEPROM);
    // Recognition follows the version in the record, which the failed load leaves at 44.
    EXPECT_FALSE(head.IsRecognised());
    EXPECT_STREQ(head.GetErrorText(), "");
    EXPECT_EQ(head.Description.EPROMVersion, 44);
}

TEST_F(HeadDataLoad, StructureVersionsFrom44AreRefusedAfterASuccessfulRead) {
    THeadData head(controller, acqData);
    // 43 is the last version accepted, and from 44 on a successful read is turned into a refusal.
    head.Description.EPROMVersion = 43;
    EXPECT_EQ(head.ConcludeLoad(THeadData::kLoaded), THeadData::kLoaded);
    EXPECT_TRUE(head.IsRecognised());

    head.Description.EPROMVersion = 44;
    EXPECT_EQ(head.ConcludeLoad(THeadData::kLoaded), THeadData::kStructureNotRecognised);
    EXPECT_FALSE(head.IsRecognised());
    EXPECT_STREQ(head.GetErrorText(), "Structure 44 Not Recognised");

    head.Description.EPROMVersion = 255;
    EXPECT_EQ(head.ConcludeLoad(THeadData::kLoaded), THeadData::kStructureNotRecognised);
    EXPECT_STREQ(head.GetErrorText(), "Structure 255 Not Recognised");
}

TEST_F(HeadDataLoad, FailedReadPassesItsResultAndWritesNoVersionMessage) {
    THeadData head(controller, acqData);
    // Version 50 would be refused by itself, so the result shows that the read's own failure comes
    // first.
    head.Description.EPROMVersion = 50;
    EXPECT_EQ(head.ConcludeLoad(THeadData::kWrongMaker), THeadData::kWrongMaker);
    EXPECT_FALSE(head.IsRecognised());
    EXPECT_STREQ(head.GetErrorText(), "");
}

TEST_F(HeadDataLoad, MissingIniFileGivesSevenWithItsPath) {
    controller.demoMode = true;
    controller.iniPath = (std::filesystem::path(::testing::TempDir()) / "absent-detector.ini");
    THeadData head(controller, acqData);
    controller.bus.Log().Clear();
    EXPECT_EQ(head.Load(true), THeadData::kIniFileUnreadable);
    EXPECT_EQ(std::string(head.GetErrorText()), controller.iniPath);
    EXPECT_TRUE(controller.AddressesSeen().empty()) << "the INI source probes no EEPROM";
}

TEST_F(HeadDataLoad, OverlongIniPathIsCutToTheErrorText) {
    const std::string longPath = "/" + std::string(400, 'd') + "/detector.ini";
    THeadData head(controller, acqData);
    EXPECT_EQ(head.LoadFromIniFile(longPath.c_str()), THeadData::kIniFileUnreadable);
    // The path has 1 + 400 + 13 = 414 characters; the error text keeps the first 259, which with
    // the NUL make 260 bytes.
    EXPECT_EQ(std::string(head.GetErrorText()), longPath.substr(0, 259));
}

TEST_F(HeadDataLoad, UsbIntensifiedHeadGetsItsTemperatureOffsetAndTrips) {
    controller.productId = 9;
    Attach(13);
    Attach(75);
    THeadData head(controller, acqData);
    head.Description.HighByteTempOffset = 0x21;
    head.Description.LowByteTempOffset = 0x43;
    controller.bus.Log().Clear();

    EXPECT_EQ(head.WriteIntensifierTempOffset(controller), 0);
    EXPECT_EQ(head.WriteIntensifierTempTrips(controller), 0);

    using Bytes = std::vector<uint8_t>;
    const std::vector<I2CTransfer> writes = Writes();
    ASSERT_EQ(writes.size(), 4u);
    EXPECT_EQ(writes[0].address, 13);
    // The first byte is the register, then the high and the low offset byte.
    EXPECT_EQ(writes[0].bytes, (Bytes{8, 0x21, 0x43}));
    EXPECT_EQ(writes[1].address, 75);
    // The three trips go to registers 5, 2 and 4 in this order, two bytes each.
    EXPECT_EQ(writes[1].bytes, (Bytes{5, 0x14, 0x00}));
    EXPECT_EQ(writes[2].bytes, (Bytes{2, 0x03, 0x00}));
    EXPECT_EQ(writes[3].bytes, (Bytes{4, 0xF3, 0x40}));
}

TEST_F(HeadDataLoad, IntensifierPushesReportFailureAndSkipOtherHeads) {
    Attach(13);
    Attach(75);
    controller.productId = 5;
    THeadData head(controller, acqData);
    controller.bus.Log().Clear();
    // Product 5 is turned away before any transfer, although devices 13 and 75 would both answer.
    EXPECT_EQ(head.WriteIntensifierTempOffset(controller), -1);
    EXPECT_EQ(head.WriteIntensifierTempTrips(controller), -1);
    EXPECT_TRUE(controller.AddressesSeen().empty());

    // A trip device that refuses: every one of the three writes is still tried.
    controller.productId = 9;
    controller.faults.SetI2CNack(75, true);
    // The record was made for product 5, so the product must be looked up at the time of the call.
    EXPECT_EQ(head.WriteIntensifierTempOffset(controller), 0);
    EXPECT_EQ(head.WriteIntensifierTempTrips(controller), -1);
    EXPECT_EQ(Writes().size(), 4u);
}

}  // namespace

namespace {

// The voltage bytes of heads with an adjustable sensor voltage reach the settings on a load.
TEST_F(HeadDataLoad, AdjustableVoltagesAreCarriedIntoTheSettings) {
    // Slot 0 takes the EM or VOD_L key and slot 1 the Conv or VOD_H key; product 17 reads the VOD
    // names.
    const struct {
        int32_t productId;
        const char* keys;
    } cases[] = {
        {5, "EMRegR2DCEM=11\nEMRegR2DCConv=22\nEMRegR2DCEnable=1\n"},
        {12, "EMRegR2DCEM=11\nEMRegR2DCConv=22\nEMRegR2DCEnable=1\n"},
        {17, "VOD_L=11\nVOD_H=22\nVOD_Enable=1\n"},
    };
    for (const auto& c : cases) {
        controller.productId = c.productId;
        // Demo mode makes the INI file the source, and Head= names the section that holds the
        // keys.
        controller.demoMode = true;
        UseIniFile(std::string("[System]\nHead=DV887\n[DV887]\n") + c.keys);
        TAcqData settings;
        // The adjustment object has to be in the settings before Load, which fills it in.
        settings.mCCDVoltageAdjust = TCCDVoltageAdjust::Create(c.productId);
        THeadData head(controller, settings);
        head.Load(true);

        const IVoltageAdjustValues* const values =
            VoltageAdjustValuesOf(settings.mCCDVoltageAdjust.get());
        ASSERT_NE(values, nullptr) << c.productId;
        EXPECT_EQ(values->GetVoltage(0), 11) << c.productId;
        EXPECT_EQ(values->GetVoltage(1), 22) << c.productId;
        EXPECT_EQ(values->GetEnable(), 1) << c.productId;
    }
}

}  // namespace
