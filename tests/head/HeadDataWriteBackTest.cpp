// Writing the head record back into simulated heads of every medium, through the head's own
// paths (mailbox commands 27 to 30 on PCI heads, the bus and the protected-access requests on USB
// heads): an edited record written and loaded again by a fresh record is the same structure; a
// refused write or a read-back that differs is reported, and the EEPROM's write access is closed
// again in every case.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "head/HeadData.h"
#include "head/HeadStructureCopiedPages.h"
#include "settings/AcqData.h"
#include "settings/HeadProducts.h"
#include "sim/head/SimulatedHead.h"
#include "sim/head/SimulatedSensitivityTable.h"
#include "support/ScopedTimeScale.h"
#include "support/SimulatedHeadController.h"

namespace {

using namespace OrvelSim;
using Bytes = std::vector<uint8_t>;
using OrvelTest::SimulatedHeadController;

constexpr std::size_t kPage = 256;
// Marks EEPROM bytes beforehand, so that bytes a write leaves alone can be told from bytes it
// writes.
constexpr uint8_t kFiller = 0xEE;

CameraDescription PciCamera(EepromMedium medium, uint8_t version) {
    CameraDescription camera;
    camera.section = "Camera1";
    camera.eepromMedium = medium;
    camera.structureVersion = version;
    camera.serialNumber = 4321;
    return camera;
}

// Products 7 and 8 keep their structure at device 82, the other USB heads here at 81, so the
// medium is chosen from the product id.
CameraDescription UsbCamera(int32_t productId, uint8_t version) {
    CameraDescription camera = PciCamera(
        productId == 7 || productId == 8 ? EepromMedium::Usb82 : EepromMedium::Usb81, version);
    camera.transport = Transport::Usb;
    camera.productId = productId;
    camera.temperature.path = TemperaturePath::Register8Bit;
    return camera;
}

bool IsUsb(const CameraDescription& camera) {
    return camera.transport == Transport::Usb;
}

// A camera's head, the controller in front of it and a head record on that controller.
struct Rig {
    // The controller refers to the head, and the record to the controller and the settings, so the
    // members' declaration order must stay: head, controller, settings, record.
    explicit Rig(const CameraDescription& camera)
        : head(std::make_unique<SimulatedHead>(camera)), controller(*head) {
        NewRecord();
    }

    // Replaces settings and record together, so a later load can only take its values from the
    // simulated EEPROM. References into the old record, its Description or its settings end here
    // and must be fetched again.
    THeadData& NewRecord() {
        acqData = std::make_unique<TAcqData>();
        acqData->SetCountConvert(
            std::make_unique<SimulatedSensitivityTable>(head->Description().productId));
        // No readout speeds means no speed-register records, which keeps pages 2 and 3 out of a
        // write unless a test describes speeds itself.
        acqData->number_readout_speeds = 0;
        record = std::make_unique<THeadData>(controller, *acqData);
        return *record;
    }

    // The record's structure loaded from the head's own medium.
    int32_t Load() {
        switch (head->Description().eepromMedium) {
            case EepromMedium::Device80Pages:
                return record->LoadFromEEPROM80(false);
            case EepromMedium::Device81Wide:
                return record->LoadFromEEPROM81(false);
            case EepromMedium::Usb81:
            case EepromMedium::Usb82:
                break;
            case EepromMedium::IntensifierPages:
                return THeadData::kStructureNotRecognised;  // an intensified head has none
        }
        return record->LoadFromUSBEEPROM(false);
    }

    // The pages the head's medium keeps, encoded from the record as a write lays them out.
    Bytes Encode() {
        THeadData& h = *record;
        if (IsUsb(head->Description())) {
            return h.EncodeUSBStructureImage();
        }
        const bool wide = head->Description().eepromMedium == EepromMedium::Device81Wide;
        // Device 81 holds ten pages and device 80 eight. The buffer starts as zeros, and pages
        // that are not encoded (2 and 3, and 8 below version 14) stay zero, which StoredPages
        // relies on.
        Bytes image((wide ? 10 : 8) * kPage, 0);
        const auto page = [&](std::size_t number) {
            return std::span<uint8_t>(image).subspan(number * kPage, kPage);
        };
        h.EncodeIdentityBlock(page(0));
        h.EncodeDescriptionBlock(page(1));
        for (int32_t gain = 0; gain < 3; ++gain) {
            h.EncodeGainTableBlock(page(4 + static_cast<std::size_t>(gain)), gain, -1);
        }
        h.EncodeHROffsetBlock(page(7), -1);
        if (wide) {
            // The same version limit stands in StoredPages; the two must change together, or page
            // 8 is compared with zeros on one side only.
            if (h.Description.EPROMVersion >= 14) {
                HeadStructureCopiedPages::WriteSpeedPAGStatePage(h.Description, page(8));
            }
            h.EncodeCDSBlock(page(9));
        }
        return image;
    }

    // The head's EEPROM from the start of the structure on.
    Bytes Stored(std::size_t size) const {
        const Bytes contents = head->StructureEeprom().Contents();
        // Skips whatever lies before the structure, such as 8 bytes on the product 12 head, so
        // tests count from the structure's first byte on each medium.
        const auto first = contents.begin() + static_cast<std::ptrdiff_t>(head->StructureOffset());
        return Bytes(first, first + static_cast<std::ptrdiff_t>(size));
    }

    // The pages Encode() covers: on the PCI media not the speed-register pages, nor page 8
    // below version 14.
    Bytes StoredPages(const Bytes& encoded) const {
        Bytes stored = Stored(encoded.size());
        if (IsUsb(head->Description())) {
            return stored;
        }
        // Pages 2 and 3 hold speed-register records, which Encode does not produce; clearing them
        // here matches its zeros.
        std::fill_n(stored.begin() + 2 * kPage, 2 * kPage, uint8_t{0});
        // Only the ten-page image passes the size test (2560 > 2304); the eight-page one has 2048
        // bytes and no page 8.
        if (stored.size() > 9 * kPage && record->Description.EPROMVersion < 14) {
            std::fill_n(stored.begin() + 8 * kPage, kPage, uint8_t{0});
        }
        return stored;
    }

    bool WriteAccessClosed() {
        // USB heads show closed access through the write-protect state, PCI heads through the
        // controller's write-enable register, which must read 0.
        if (IsUsb(head->Description())) {
            return head->WriteProtect().IsSet();
        }
        return head->Controller().RegisterByte(SimulatedHead::kRegisterEepromWriteEnable) == 0;
    }

    std::unique_ptr<SimulatedHead> head;
    SimulatedHeadController controller;
    std::unique_ptr<TAcqData> acqData;
    std::unique_ptr<THeadData> record;
};

// What the calibration engine changes before a commit, and a gain table entry.
void Edit(THeadData& record) {
    // The floats are exact in binary and come back bit for bit, so tests can compare them with
    // EXPECT_EQ. The SpeedPar entries lie in the four by four corner that the identity page
    // stores.
    THeadDescription& d = record.Description;
    d.SpeedPar[1][2] = 2.5f;
    d.SpeedPar[3][0] = -0.125f;
    d.MaxGain = 1000;
    d.EMFitTemp = -61;
    d.BrixelWrites[0] = 7;
    d.ChNormal[2][1][1] = 12345;
}

struct MediumCase {
    std::string name;
    CameraDescription camera;
};

// UnknownStructureVersionWritesNothing picks entries 0 and 4 by index, so new cases belong at the
// end. Versions 13 and 40 on device 81 lie on either side of version 14, where page 8 comes into
// use.
std::vector<MediumCase> MediumCases() {
    return {
        {"device 80, version 30", PciCamera(EepromMedium::Device80Pages, 30)},
        {"device 80, version 43", PciCamera(EepromMedium::Device80Pages, 43)},
        {"device 81, version 13", PciCamera(EepromMedium::Device81Wide, 13)},
        {"device 81, version 40", PciCamera(EepromMedium::Device81Wide, 40)},
        {"USB Kolm, version 30", UsbCamera(12, 30)},
        {"USB Brenta, version 14 (255-byte stride)", UsbCamera(5, 14)},
        {"USB intensified head", UsbCamera(9, 20)},
        {"USB Vexa Ultra", UsbCamera(17, 43)},
        {"USB Kolm-L, version 43", UsbCamera(26, 43)},
    };
}

class HeadDataWriteBack : public ::testing::Test {
protected:
    OrvelTest::ScopedTimeScale fast{1000.0};
};

TEST_F(HeadDataWriteBack, EditedRecordIsLoadedBackFromEachMedium) {
    for (const MediumCase& c : MediumCases()) {
        SCOPED_TRACE(c.name);
        Rig rig(c.camera);
        ASSERT_EQ(rig.Load(), THeadData::kLoaded);
        Edit(*rig.record);
        // Encoded before the write, so the comparison is with the edited record and not with
        // anything the write does to it.
        const Bytes expected = rig.Encode();

        ASSERT_EQ(rig.record->WriteStructureToEEPROM(), THeadData::kWritten)
            << rig.record->GetErrorText();
        EXPECT_TRUE(rig.WriteAccessClosed());
        EXPECT_EQ(rig.StoredPages(expected), expected);

        rig.NewRecord();
        ASSERT_EQ(rig.Load(), THeadData::kLoaded);
        // Encoding the reloaded record again compares the whole stored image at once, beyond the
        // few fields named below.
        EXPECT_EQ(rig.Encode(), expected);
        const THeadDescription& d = rig.record->Description;
        EXPECT_EQ(d.SpeedPar[1][2], 2.5f);
        EXPECT_EQ(d.SpeedPar[3][0], -0.125f);
        EXPECT_EQ(d.BrixelWrites[0], 7);
        // Vexa Ultra has another gain table form, so this entry is left out there; the image
        // comparison above still covers its pages.
        if (!HeadProducts::IsVexaUltra(rig.record->GetProductID())) {
            EXPECT_EQ(d.ChNormal[2][1][1], 12345) << "the standard gain table form";
        }
        EXPECT_EQ(d.nSerialNumber, 4321);
    }
}

TEST_F(HeadDataWriteBack, Device80MediumLeavesTheRecordHoldingWhatTheEEPROMHolds) {
    Rig rig(PciCamera(EepromMedium::Device80Pages, 30));
    ASSERT_EQ(rig.Load(), THeadData::kLoaded);
    rig.record->Description.EMFitTemp = -61;
    ASSERT_EQ(rig.record->WriteToEEPROM80(), THeadData::kWritten);
    EXPECT_EQ(rig.record->Description.EMFitTemp, -61);
    EXPECT_STREQ(rig.record->Description.Manufacturer, "Orvel");
}

TEST_F(HeadDataWriteBack, InjectedFailuresAreReportedAndWriteAccessIsClosed) {
    struct Fault {
        std::string name;
        void (*inject)(FaultSwitches&);
        const char* errorText;  // null: any message
    };
    const std::vector<Fault> faults{
        {"write refused", [](FaultSwitches& f) { f.eepromWriteFails = true; }, nullptr},
        {"read-back differs", [](FaultSwitches& f) { f.eepromReadBackDiffers = true; },
         "Error at byte 0"},
    };
    for (const MediumCase& c : MediumCases()) {
        for (const Fault& fault : faults) {
            SCOPED_TRACE(c.name + ", " + fault.name);
            Rig rig(c.camera);
            ASSERT_EQ(rig.Load(), THeadData::kLoaded);
            Edit(*rig.record);
            // Injected after the load, which needs a working EEPROM, so only the write meets the
            // fault.
            fault.inject(rig.head->Faults());
            // Both faults give the same code, so the error text is checked as well. A read-back
            // that differs from the first byte is reported as byte 0 on all the media listed.
            EXPECT_EQ(rig.record->WriteStructureToEEPROM(), THeadData::kWriteNotVerified);
            EXPECT_TRUE(rig.WriteAccessClosed());
            if (fault.errorText != nullptr) {
                EXPECT_STREQ(rig.record->GetErrorText(), fault.errorText);
            } else {
                EXPECT_STRNE(rig.record->GetErrorText(), "");
            }
        }
    }
}

TEST_F(HeadDataWriteBack, FailedWriteIsNotDerivedAndNotPassedOffAsSuccess) {
    Rig rig(UsbCamera(12, 30));
    ASSERT_EQ(rig.Load(), THeadData::kLoaded);
    rig.head->Faults().eepromWriteFails = true;
    EXPECT_EQ(rig.record->WriteToEEPROM(), THeadData::kWriteNotVerified);
}

TEST_F(HeadDataWriteBack, Device80StopsAtTheFirstPageThatDoesNotReadBack) {
    Rig rig(PciCamera(EepromMedium::Device80Pages, 30));
    ASSERT_EQ(rig.Load(), THeadData::kLoaded);
    rig.head->Faults().eepromReadBackDiffers = true;
    rig.controller.mailboxCommands.clear();
    ASSERT_EQ(rig.record->WriteToEEPROM80(), THeadData::kWriteNotVerified);
    // Write enable, page 0's sixteen rows, its read-back, then straight to the write enable.
    std::vector<uint32_t> expected{27};
    // Sixteen rows of 16 bytes make the 256-byte page. A second page would add sixteen more 29s,
    // so the list of twenty commands shows that writing stopped after page 0.
    expected.insert(expected.end(), 16, 29);
    expected.insert(expected.end(), {28, 30, 27});
    EXPECT_EQ(rig.controller.mailboxCommands, expected);
}

TEST_F(HeadDataWriteBack, NothingIsWrittenWhenNoStructureEEPROMAnswers) {
    Rig rig(PciCamera(EepromMedium::Device80Pages, 30));
    ASSERT_EQ(rig.Load(), THeadData::kLoaded);
    const Bytes before = rig.Stored(8 * kPage);
    // Both possible addresses go silent after the load, so the write has to probe again: one 28
    // for each, and no 27 that would open write access.
    rig.head->Faults().SetI2CNack(80, true);
    rig.head->Faults().SetI2CNack(81, true);
    rig.controller.mailboxCommands.clear();
    EXPECT_EQ(rig.record->WriteStructureToEEPROM(), THeadData::kNoStructureEEPROM);
    EXPECT_EQ(rig.controller.mailboxCommands, (std::vector<uint32_t>{28, 28})) << "probes only";
    EXPECT_EQ(rig.Stored(8 * kPage), before);
    EXPECT_STRNE(rig.record->GetErrorText(), "");
}

TEST_F(HeadDataWriteBack, UnknownStructureVersionWritesNothing) {
    // One PCI head and one USB head, so the two empty logs below each cover the medium that uses
    // them.
    for (const MediumCase& c : {MediumCases()[0], MediumCases()[4]}) {
        SCOPED_TRACE(c.name);
        Rig rig(c.camera);
        ASSERT_EQ(rig.Load(), THeadData::kLoaded);
        // 44 is set in the record only; the EEPROM still holds a known version. The check uses the
        // record, whose layout would be written.
        rig.record->Description.EPROMVersion = 44;
        rig.head->Bus().Log().Clear();
        rig.controller.mailboxCommands.clear();
        EXPECT_EQ(rig.record->WriteToEEPROM(), THeadData::kStructureNotRecognised);
        EXPECT_STREQ(rig.record->GetErrorText(), "Structure 44 Not Recognised");
        // Not even a probe or a write enable goes out before the version is refused.
        EXPECT_TRUE(rig.controller.mailboxCommands.empty());
        EXPECT_TRUE(rig.head->Bus().Log().Transfers().empty());
    }
}

TEST_F(HeadDataWriteBack, Device81KeepsTheSpeedPAGStatePageFromVersion14) {
    for (const uint8_t version : {uint8_t{13}, uint8_t{14}}) {
        SCOPED_TRACE(version);
        Rig rig(PciCamera(EepromMedium::Device81Wide, version));
        ASSERT_EQ(rig.Load(), THeadData::kLoaded);
        // Done after the load, so page 8 holds only marker bytes when the write starts.
        rig.head->StructureEeprom().Load(Bytes(kPage, kFiller), 8 * kPage);
        rig.record->Description.SpeedPAGState[1][2][1] = 0.75f;
        rig.record->Description.BaselineTempCalibration = 1.5f;
        ASSERT_EQ(rig.record->WriteToEEPROM81(), THeadData::kWritten);

        const Bytes stored = rig.Stored(9 * kPage);
        const Bytes page8(stored.begin() + 8 * kPage, stored.end());
        // At version 13 the page must stay all marker bytes. From 14 on, the same page writer is
        // laid over the markers and covers the first 100 bytes, so the other 156 must keep 0xEE.
        Bytes expected(kPage, kFiller);
        if (version >= 14) {
            HeadStructureCopiedPages::WriteSpeedPAGStatePage(rig.record->Description, expected);
        }
        EXPECT_EQ(page8, expected) << "bytes past the page's 100 are never written";
    }
}

// --- Speed-register records of the PCI media ---

class SpeedRegisterWriteBack : public ::testing::TestWithParam<EepromMedium> {
protected:
    // Three speeds on two amplifiers, named from their channels, each row marked.
    static void DescribeSpeeds(TAcqData& acq, int32_t speeds, int32_t amplifiers) {
        acq.number_readout_speeds = speeds;
        acq.mNumAmplifiers = amplifiers;
        std::strcpy(acq.mADChannel[0].mChannelName, "EM");
        std::strcpy(acq.mADChannel[1].mChannelName, "Conventional");
        const float rates[] = {10.0f, 0.05f, 3.0f, 1.0f, 0.5f, 0.25f};
        for (int32_t i = 0; i < speeds; ++i) {
            acq.readout_speed[i] = rates[i % 6];
            // Only the third speed uses the long channel name, which does not fit the seven stored
            // characters.
            acq.readout_channel[i] = i == 2 ? 1 : 0;
        }
        // Row r, byte k holds r * 16 + k, so a record's first register byte names its row: 48
        // means row 3.
        for (int32_t row = 0; row < speeds * amplifiers; ++row) {
            for (int32_t k = 0; k < 43; ++k) {
                acq.SpeedRegisterTable[row * 43 + k] = static_cast<uint8_t>(row * 16 + k);
            }
        }
    }

    int32_t Write(Rig& rig) {
        return GetParam() == EepromMedium::Device80Pages ? rig.record->WriteSpeedRegisters80()
                                                         : rig.record->WriteSpeedRegisters81();
    }

    int32_t Read(Rig& rig) {
        return GetParam() == EepromMedium::Device80Pages ? rig.record->ReadSpeedRegisters80()
                                                         : rig.record->ReadSpeedRegisters81();
    }

    static Bytes RecordAt(const Rig& rig, int32_t page, int32_t record) {
        const Bytes stored = rig.Stored(4 * kPage);
        // A record is 50 bytes, a seven-byte name and 43 register bytes, and five of them take 250
        // of a page's 256 bytes.
        const auto first = stored.begin() + page * 256 + record * 50;
        return Bytes(first, first + 50);
    }

    // WriteStructureToEEPROM opens and closes write access itself; tests that call the
    // speed-register writers directly have to open it first.
    static void OpenWriteAccess(Rig& rig) {
        rig.controller.I2CWrite(SimulatedHead::kControllerAddress,
                                SimulatedHead::kRegisterEepromWriteEnable, 1);
    }

    OrvelTest::ScopedTimeScale fast{1000.0};
};

TEST_P(SpeedRegisterWriteBack, RecordsAreNamedFromTheirChannelsAndReadBack) {
    Rig rig(PciCamera(GetParam(), 30));
    DescribeSpeeds(*rig.acqData, 3, 2);
    OpenWriteAccess(rig);
    ASSERT_EQ(Write(rig), THeadData::kWritten) << rig.record->GetErrorText();

    const Bytes first = RecordAt(rig, 2, 0);
    // The name is the channel name followed by the rate, EM and 10, filled up with NULs to seven
    // bytes.
    EXPECT_EQ(std::string(first.begin(), first.begin() + 7), std::string("EM10\0\0\0", 7));
    EXPECT_EQ(first[7], 0);
    EXPECT_EQ(first[49], 42);
    const Bytes sixCharacters = RecordAt(rig, 2, 1);
    EXPECT_EQ(std::string(sixCharacters.begin(), sixCharacters.begin() + 7),
              std::string("EM0.05\0", 7));
    const Bytes longName = RecordAt(rig, 2, 2);
    EXPECT_EQ(std::string(longName.begin(), longName.begin() + 7), "Convent")
        << "a longer name keeps seven characters and no terminator";
    // The second amplifier's rows (3 to 5) start again at the top of page 3.
    EXPECT_EQ(RecordAt(rig, 3, 0)[7], 3 * 16);
    EXPECT_EQ(RecordAt(rig, 3, 2)[7], 5 * 16);

    // Copied now, since NewRecord destroys the settings that own the table.
    const Bytes table(rig.acqData->SpeedRegisterTable, rig.acqData->SpeedRegisterTable + 6 * 43);
    rig.NewRecord();
    // The reader takes the number of records from the settings, and NewRecord has set the speeds
    // back to 0.
    rig.acqData->number_readout_speeds = 3;
    rig.acqData->mNumAmplifiers = 2;
    Read(rig);
    EXPECT_EQ(Bytes(rig.acqData->SpeedRegisterTable, rig.acqData->SpeedRegisterTable + 6 * 43),
              table);
    EXPECT_STREQ(rig.acqData->SpeedRegisterNames[1], "EM0.05");
    // Stored without a terminator, the name must still be terminated once it is read back.
    EXPECT_STREQ(rig.acqData->SpeedRegisterNames[5], "Convent");
}

TEST_P(SpeedRegisterWriteBack, OneAmplifierLeavesPage3AndAPageKeepsFiveRecords) {
    Rig rig(PciCamera(GetParam(), 30));
    rig.head->StructureEeprom().Load(Bytes(2 * kPage, kFiller), 2 * kPage);
    // Six speeds on one amplifier make six rows, one more than a page holds; the sixth is left out
    // and the write still succeeds.
    DescribeSpeeds(*rig.acqData, 6, 1);
    OpenWriteAccess(rig);
    ASSERT_EQ(Write(rig), THeadData::kWritten);
    const Bytes stored = rig.Stored(4 * kPage);
    EXPECT_EQ(RecordAt(rig, 2, 4)[7], 4 * 16) << "the fifth record";
    EXPECT_TRUE(std::all_of(stored.begin() + 2 * kPage + 250, stored.end(), [](uint8_t b) {
        return b == kFiller;
    })) << "no sixth record, nothing on page 3";
}

TEST_P(SpeedRegisterWriteBack, RefusedRecordIsReported) {
    Rig rig(PciCamera(GetParam(), 30));
    DescribeSpeeds(*rig.acqData, 2, 1);
    // With access open, the failure can only come from the injected fault.
    OpenWriteAccess(rig);
    rig.head->Faults().eepromWriteFails = true;
    EXPECT_EQ(Write(rig), THeadData::kWriteNotVerified);
}

TEST_P(SpeedRegisterWriteBack, WholeWriteClosesWriteEnableWithOrWithoutRecords) {
    for (const int32_t speeds : {0, 2}) {
        SCOPED_TRACE(speeds);
        Rig rig(PciCamera(GetParam(), 30));
        ASSERT_EQ(rig.Load(), THeadData::kLoaded);
        rig.head->StructureEeprom().Load(Bytes(2 * kPage, kFiller), 2 * kPage);
        DescribeSpeeds(*rig.acqData, speeds, 1);
        ASSERT_EQ(rig.record->WriteStructureToEEPROM(), THeadData::kWritten);
        EXPECT_TRUE(rig.WriteAccessClosed());
        // With two speeds, record 1 starts its registers with 1 * 16 = 16; with none, the marker
        // byte is still there.
        EXPECT_EQ(RecordAt(rig, 2, 1)[7], speeds == 2 ? 16 : kFiller);
    }
}

// Each test of the suite runs once per PCI medium. Write and Read treat a value other than
// Device80Pages as device 81, so a further medium needs its own branch there.
INSTANTIATE_TEST_SUITE_P(PCIMedia, SpeedRegisterWriteBack,
                         ::testing::Values(EepromMedium::Device80Pages,
                                           EepromMedium::Device81Wide));

TEST_F(HeadDataWriteBack, Device80RecordPageThatRefusesFailsTheWholeWrite) {
    Rig rig(PciCamera(EepromMedium::Device80Pages, 30));
    ASSERT_EQ(rig.Load(), THeadData::kLoaded);
    rig.acqData->number_readout_speeds = 2;
    rig.acqData->readout_speed[0] = 10.0f;
    rig.acqData->readout_speed[1] = 5.0f;
    // Only device 82, where the records go, refuses. Devices 80 and 81 are left as they were, so
    // detection succeeds and the failure comes from the record page.
    rig.head->Faults().SetI2CNack(82, true);
    EXPECT_EQ(rig.record->WriteStructureToEEPROM(), THeadData::kWriteNotVerified);
    EXPECT_TRUE(rig.WriteAccessClosed());
}

// --- USB medium ---

TEST_F(HeadDataWriteBack, UsbMediumReceivesTheWholeImageFromByte8) {
    Rig rig(UsbCamera(12, 30));
    ASSERT_EQ(rig.Load(), THeadData::kLoaded);
    const Bytes expected = rig.Encode();
    const std::size_t end = 8 + expected.size();
    // The structure starts at byte 8. The EEPROM is overwritten with 0xAA, including eight bytes
    // on each side of the image, so matching bytes must come from this write, and bytes 7 and end
    // show whether it strays.
    rig.head->StructureEeprom().Load(Bytes(end + 8, 0xAA));
    ASSERT_EQ(rig.record->WriteToUSBEEPROM(), THeadData::kWritten);
    const Bytes contents = rig.head->StructureEeprom().Contents();
    EXPECT_EQ(Bytes(contents.begin() + 8, contents.begin() + static_cast<std::ptrdiff_t>(end)),
              expected)
        << "every byte of the structure, its last page's end included";
    EXPECT_EQ(contents[7], 0xAA);
    EXPECT_EQ(contents[end], 0xAA);
}

TEST_F(HeadDataWriteBack, UsbProtectedAccessIsOpenedWithTheUnlockTextAndClosedAgain) {
    Rig rig(UsbCamera(12, 30));
    ASSERT_EQ(rig.Load(), THeadData::kLoaded);
    rig.controller.vendorRequests.clear();
    ASSERT_EQ(rig.record->WriteToUSBEEPROM(), THeadData::kWritten);
    std::vector<std::pair<uint8_t, std::size_t>> requests;
    for (const auto& request : rig.controller.vendorRequests) {
        requests.emplace_back(request.request, request.length);
    }
    // One 16-byte request 193 opens access and one 16-byte request 194 closes it; the comparison
    // also fixes their order and that nothing is sent twice.
    EXPECT_EQ(requests, (std::vector<std::pair<uint8_t, std::size_t>>{{193, 16}, {194, 16}}));
    EXPECT_TRUE(rig.head->WriteProtect().IsSet());
}

TEST_F(HeadDataWriteBack, VexaUltraProtectionIsOpenedAtDevice47) {
    Rig rig(UsbCamera(17, 43));
    ASSERT_EQ(rig.Load(), THeadData::kLoaded);
    rig.head->Bus().Log().Clear();
    ASSERT_EQ(rig.record->WriteToUSBEEPROM(), THeadData::kWritten);
    std::vector<Bytes> protection;
    for (const I2CTransfer& transfer : rig.head->Bus().Log().Transfers()) {
        if (transfer.address == 47) {
            protection.push_back(transfer.bytes);
        }
    }
    // The first write to device 47 opens the protection and the second, with 0xFF, closes it
    // again.
    EXPECT_EQ(protection, (std::vector<Bytes>{{0x00, 0x00}, {0x00, 0xFF}}));
    // Request 193, which opens access on the product 12 head, must not be sent to this one.
    EXPECT_TRUE(std::none_of(rig.controller.vendorRequests.begin(),
                             rig.controller.vendorRequests.end(),
                             [](const auto& r) { return r.request == 193; }));
}

TEST_F(HeadDataWriteBack, TirelHeadIsWrittenToDevice82) {
    Rig rig(UsbCamera(7, 20));
    ASSERT_EQ(rig.Load(), THeadData::kLoaded);
    Edit(*rig.record);
    const Bytes expected = rig.Encode();
    // These heads need no unlocking: their structure EEPROM is taken as open.
    rig.head->SetProtectedAccess(true);
    rig.head->Bus().Log().Clear();
    ASSERT_EQ(rig.record->WriteToUSBEEPROM(), THeadData::kWritten);
    EXPECT_GT(rig.controller.TransfersTo(82), 0u);
    EXPECT_EQ(rig.controller.TransfersTo(81), 0u);
    EXPECT_EQ(rig.Stored(expected.size()), expected);
}

}  // namespace
