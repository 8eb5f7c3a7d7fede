// Head structures built from simulation descriptions with the SDK's page encoders: the shipped
// systems' heads load what their descriptions say, the structure section's keys fill their
// fields, and bad keys or values are refused with the section and key named.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "head/HeadData.h"
#include "settings/AcqData.h"
#include "sim/config/SimulationDescriptionReader.h"
#include "sim/head/HeadStructureImageBuilder.h"
#include "sim/head/SimulatedSensitivityTable.h"
#include "sim/system/SimulatedSystem.h"
#include "support/ScopedTimeScale.h"
#include "support/SimulatedHeadController.h"
#include "support/SourceTree.h"

namespace {

using namespace OrvelSim;
namespace fs = std::filesystem;

fs::path ShippedSystems() {
    return OrvelTest::ShippedSystems();
}

SimulationDescription Read(const std::string& text) {
    return SimulationDescriptionReader::ReadText(text, fs::temp_directory_path());
}

// Loads the head structure of a simulated head the way a camera does.
struct LoadedHead {
    // The sensitivity table goes into acqData before Load runs, so the tests can read what the
    // load put there through GetCountConvert. The record is built from controller and acqData,
    // which is why both are declared above it: they exist before it and are destroyed after it.
    explicit LoadedHead(SimulatedHead& head) : controller(head) {
        acqData.SetCountConvert(
            std::make_unique<SimulatedSensitivityTable>(head.Description().productId));
        record = std::make_unique<THeadData>(controller, acqData);
        result = record->Load(false);
    }

    OrvelTest::SimulatedHeadController controller;
    TAcqData acqData;
    std::unique_ptr<THeadData> record;
    // Stays -1 until the constructor stores the return value of Load; tests compare it with
    // kLoaded before they look at the record.
    int32_t result = -1;
};

TEST(HeadStructureImage, ShippedSystemsCarryTheHeadsTheyDescribe) {
    OrvelTest::ScopedTimeScale fast(1000.0);
    for (const char* file : {"default.ini", "usb-emccd.ini"}) {
        SCOPED_TRACE(file);
        auto system = SimulatedSystem::FromFile(ShippedSystems() / file);
        SimulatedHead& head = system->Camera(0);
        LoadedHead loaded(head);
        // A failed load ends the whole test here, including the files still to come, because the
        // fields below mean nothing without a loaded record.
        ASSERT_EQ(loaded.result, THeadData::kLoaded);
        const THeadDescription& d = loaded.record->Description;
        EXPECT_EQ(d.EPROMVersion, head.Description().structureVersion);
        EXPECT_EQ(d.nSerialNumber, static_cast<int32_t>(head.Description().serialNumber));
        // The structure holds the model in three fields while the description has it as one
        // string, so the parts are joined with an underscore before the suffix. The leading
        // std::string makes each + a concatenation.
        EXPECT_EQ(std::string(d.HeadModelPrefix) + d.HeadModelNumber + "_" + d.HeadModelSuffix,
                  head.Description().headModel);
        // From here the expected numbers are literals shared by both shipped heads, so a change to
        // either description's format, gain or temperature fit has to be made here too.
        EXPECT_EQ(d.Format[0], 512);
        EXPECT_EQ(d.Format[1], 512);
        EXPECT_EQ(d.GainDAC, 12);
        EXPECT_EQ(d.MaxGain, 1000);
        EXPECT_EQ(d.EMFitTemp, -65);
        EXPECT_STREQ(d.HellMaster, head.Description().masterFile.c_str());
    }
}

TEST(HeadStructureImage, UsbHeadCarriesItsCDSPageAndSensitivities) {
    auto system = SimulatedSystem::FromFile(ShippedSystems() / "usb-emccd.ini");
    LoadedHead loaded(system->Camera(0));
    ASSERT_EQ(loaded.result, THeadData::kLoaded);
    EXPECT_EQ(loaded.record->Description.MinTemp, -100);
    // GetCountConvert hands out the converter set by LoadedHead. The cast gives null if it is of
    // another type, and the assertion below stops the test before that null is used.
    const auto* table = dynamic_cast<SimulatedSensitivityTable*>(loaded.acqData.GetCountConvert());
    ASSERT_NE(table, nullptr);
    // Every speed row: 40, 20 and 10 electrons per count at the pre-amp gains 1x, 2x and 4x.
    EXPECT_EQ(table->GetSensitivity(0, 2, 1), 10.0f);
    // The arguments are speed row, pre-amp gain and amplifier. Row 3 is the last one filled, and
    // asking for row 4 gives 0 instead of failing.
    EXPECT_EQ(table->GetSensitivity(3, 0, 0), 40.0f);
    EXPECT_EQ(table->GetSensitivity(3, 1, 1), 20.0f);
    EXPECT_EQ(table->GetSensitivity(4, 0, 0), 0.0f) << "past the table's four speed rows";
}

// Without a Sensitivities key the table follows ElectronsPerCount (at the highest pre-amp gain)
// and the pre-amp gains' factors, in every speed row for both amplifiers, except on a head whose
// gain select bytes carry per-speed codes (product 22), which converts every gain alike; a head
// whose table differs gives its own, which starts from 0.
TEST(HeadStructureImage, SensitivitiesDeriveFromElectronsPerCountUnlessGiven) {
    struct Case {
        const char* name;
        const char* product;
        const char* keys;
        // Read at speed row 0 and amplifier 0.
        float expected[3];  // pre-amp gains 0, 1, 2
        // Read at speed row 3, gain 2 and amplifier 1, the far corner of the table, to show
        // whether the values reach every row or stop early.
        float lastRowConventional;
    };
    // A derived value is ElectronsPerCount times the highest factor, divided by the gain's own
    // factor. With 8 and factors 1, 1.6, 8 that is 64, 40 and 8. Given values run through the
    // amplifiers first and then the gains, so 1,2,3,4,5,6 puts 1, 3, 5 at amplifier 0 of row 0 and
    // leaves row 3 at 0.
    const Case cases[] = {
        {"derived", "12", "PreAmpMult=1,2,4\n", {32.0f, 16.0f, 8.0f}, 8.0f},
        {"derived, other factors", "12", "PreAmpMult=1,1.6,8\n", {64.0f, 40.0f, 8.0f}, 8.0f},
        {"derived, no factors", "12", "", {8.0f, 8.0f, 8.0f}, 8.0f},
        {"derived, per-speed gain codes", "22", "PreAmpMult=1,2,4\n", {8.0f, 8.0f, 8.0f}, 8.0f},
        {"given", "12", "PreAmpMult=1,2,4\nSensitivities=1,2,3,4,5,6\n", {1.0f, 3.0f, 5.0f}, 0.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // ElectronsPerCount must stand before the structure header because it belongs to the
        // camera section. The case's keys come last and may be empty, which leaves a structure
        // section without entries.
        const SimulationDescription description = Read(
            std::string("[Camera1]\nTransport=usb\nEepromMedium=usb81\nProductId=") + c.product +
            "\nEepromStructureVersion=30\nElectronsPerCount=8\n[Camera1.Structure]\n" + c.keys);
        // This table comes straight from the builder, with no head or bus between, and serves as
        // the reference for the one loaded below.
        const BuiltHeadStructure built =
            HeadStructureImageBuilder::BuildFrom(description.cameras.at(0));
        for (int32_t gain = 0; gain < 3; ++gain) {
            EXPECT_EQ(built.sensitivities->GetSensitivity(0, gain, 0), c.expected[gain]) << gain;
        }
        EXPECT_EQ(built.sensitivities->GetSensitivity(3, 2, 1), c.lastRowConventional);
        // What the SDK reads from the EEPROM is the same table.
        SimulatedHead head(description.cameras.at(0));
        // A new head and a new converter are used for each case, so no value from an earlier case
        // can make the comparison pass.
        LoadedHead loaded(head);
        ASSERT_EQ(loaded.result, THeadData::kLoaded);
        const auto* table =
            dynamic_cast<SimulatedSensitivityTable*>(loaded.acqData.GetCountConvert());
        ASSERT_NE(table, nullptr);
        // Compares all values, including the rows and amplifier cells that the spot checks above
        // do not touch.
        EXPECT_EQ(table->Values(), built.sensitivities->Values());
    }
}

TEST(HeadStructureImage, KeysFillTheirFieldsInIndexOrder) {
    const SimulationDescription description = Read(
        "[Camera1]\nTransport=pci\nEepromStructureVersion=30\nSerialNumber=77\n"
        "[camera1.structure]\n"
        "speedpar1=1.5,2.5,3.5,4.5\n"
        "ChNormal=1,2,3\n"
        "ChNormal2=9\n"
        "ADChannelType=,B\n"
        "TemperatureOffset=-3,4\n"
        "CCDSerialNumber=SN-1\n");
    // Only keys under the structure header count here: SerialNumber sits in the camera section and
    // is not one of the six. The header and speedpar1 are in lower case on purpose, as names match
    // regardless of case.
    ASSERT_EQ(description.cameras[0].structure.size(), 6u);
    SimulatedHead head(description.cameras[0]);
    LoadedHead loaded(head);
    ASSERT_EQ(loaded.result, THeadData::kLoaded);
    const THeadDescription& d = loaded.record->Description;
    // A number at the end of a key picks the first index and the listed values run along the last
    // one, so speedpar1 fills SpeedPar[1][0] to SpeedPar[1][3].
    EXPECT_EQ(d.SpeedPar[1][0], 1.5f);
    EXPECT_EQ(d.SpeedPar[1][3], 4.5f);
    // Without a number the first index is 0. ChNormal=1,2,3 therefore fills [0][0][0] to
    // [0][0][2], and ChNormal2=9 starts at [2][0][0].
    EXPECT_EQ(d.ChNormal[0][0][1], 2);
    EXPECT_EQ(d.ChNormal[0][0][2], 3);
    EXPECT_EQ(d.ChNormal[2][0][0], 9);
    // An empty item keeps its place in the list: the first name stays empty and B lands at index
    // 1, not 0.
    EXPECT_STREQ(d.ADChannelType[0], "");
    EXPECT_STREQ(d.ADChannelType[1], "B");
    EXPECT_EQ(d.TemperatureOffset[0], -3);
    EXPECT_EQ(d.TemperatureOffset[1], 4);
    EXPECT_STREQ(d.CCDSerialNumber, "SN-1");
    // The numeric serial comes from the camera section, independent of the CCDSerialNumber text in
    // the structure.
    EXPECT_EQ(d.nSerialNumber, 77);
}

TEST(HeadStructureImage, AnImageFileWinsOverTheDescribedStructure) {
    CameraDescription camera;
    camera.section = "Camera1";
    camera.structureVersion = 30;
    camera.eepromImage = {'O', 'r', 'v', 'e', 'l', 0, 0, 0, 0, 0, 12};
    camera.structure = {{"MaxGain", "77"}};
    SimulatedHead head(camera);
    // Byte 10 is the last of the eleven image bytes, so its value shows that the image reached the
    // memory.
    EXPECT_EQ(head.StructureEeprom().Contents()[10], 12);
    // Offset 373 lies past the end of the image. It stays blank because the MaxGain entry is not
    // laid over an image that was given.
    EXPECT_EQ(head.StructureEeprom().Contents()[256 + 117], EepromMemory::kBlank);
}

TEST(HeadStructureImage, BadStructureSectionsAreRefusedNamingTheProblem) {
    const std::string camera = "[Camera1]\nTransport=pci\n";
    struct Case {
        std::string text;
        std::string mentions;
    };
    // Each text holds one mistake after a valid camera section: an unknown key, a value too long,
    // too large or not fully numeric, an index or item count out of range, or a structure section
    // for a camera that is not described.
    const Case cases[] = {
        {camera + "[Camera1.Structure]\nColour=blue\n", "Colour"},
        {camera + "[Camera1.Structure]\nHeadModelPrefix=TOOLONG\n", "HeadModelPrefix"},
        {camera + "[Camera1.Structure]\nMaxGain=70000\n", "MaxGain"},
        {camera + "[Camera1.Structure]\nMaxGain=12x\n", "MaxGain"},
        {camera + "[Camera1.Structure]\nSpeedPar16=1\n", "SpeedPar16"},
        {camera + "[Camera1.Structure]\nPixel=1,2,3\n", "Pixel"},
        {camera + "[Camera1.Structure]\nSpeedRegisters23=1\n", "SpeedRegisters23"},
        {camera + "[Camera1.Structure]\nSpeedRegisters=1\n", "SpeedRegisters"},
        {camera + "[Camera1.Structure]\nSensitivities=1,-2\n", "Sensitivities"},
        {camera + "[Camera1.Structure]\nAmplifiers=3\n", "Amplifiers"},
        {camera + "[Camera1.Structure]\nSpeedRegisterNames=EIGHTCHR\n", "SpeedRegisterNames"},
        {camera + "[Camera2.Structure]\nMaxGain=1\n", "[Camera2.Structure]"},
    };
    for (const Case& test : cases) {
        // A plain EXPECT_THROW would not look at the message, which must name the offending key or
        // section. ADD_FAILURE does not stop the loop, so the remaining cases still run.
        try {
            Read(test.text);
            ADD_FAILURE() << "accepted:\n" << test.text;
        } catch (const SimulationDescriptionError& error) {
            EXPECT_NE(std::string(error.what()).find(test.mentions), std::string::npos)
                << error.what();
        }
    }
}

}  // namespace
