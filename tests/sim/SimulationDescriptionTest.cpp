// Simulation descriptions: the shipped systems, checked values with clear errors, EEPROM images,
// fault switches, and the process's shared system named by ORVEL_SIMULATION.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>

#include "sim/config/HexImage.h"
#include "sim/config/SimulationDescriptionReader.h"
#include "sim/system/SimulatedSystem.h"
#include "support/ScopedEnvironment.h"
#include "support/ScopedTimeScale.h"
#include "support/SourceTree.h"
#include "support/TempDirectory.h"
#include "util/Clock.h"

namespace {

using namespace OrvelSim;
namespace fs = std::filesystem;

fs::path ShippedSystems() {
    return OrvelTest::ShippedSystems();
}

// Writes `text` as the file `name` of `directory` and returns the file's path.
fs::path WriteFile(const OrvelTest::TempDirectory& directory, const std::string& name,
                   const std::string& text) {
    const fs::path file = directory / name;
    // The stream is a temporary that closes at the end of this statement, so the file is complete
    // before its path is handed to a reader.
    std::ofstream(file) << text;
    return file;
}

// Reads a description held in a string. The temporary folder takes the place of the folder a
// description file lies in, the one its relative file names refer to.
SimulationDescription Read(const std::string& text) {
    return SimulationDescriptionReader::ReadText(text, fs::temp_directory_path());
}

// Ends with a line break inside the [Camera1] section, so keys appended to it belong to this
// camera.
const std::string kMinimalPci = "[Camera1]\nTransport=pci\n";

TEST(SimulationDescription, DefaultSystemIsAnAgedPciEmccdCameraTheCalibrationAccepts) {
    const SimulationDescription description =
        SimulationDescriptionReader::ReadFile(ShippedSystems() / "default.ini");
    ASSERT_EQ(description.cameras.size(), 1u);
    const CameraDescription& camera = description.cameras[0];
    EXPECT_EQ(camera.transport, Transport::Pci);
    // -1 stands for no product id, a key the reader refuses for a PCI camera.
    EXPECT_EQ(camera.productId, -1);
    EXPECT_NE(camera.headModel.find("QU8"), std::string::npos);
    EXPECT_NE(camera.deviceText.find("97"), std::string::npos);
    EXPECT_NE(camera.masterFile.find("mstr+"), std::string::npos);
    EXPECT_GE(camera.structureVersion, 15);
    EXPECT_LE(camera.structureVersion, 43);
    EXPECT_EQ(camera.sensor.width, 512);
    EXPECT_GE(camera.sensor.height, 448);
    // Its compensation DAC holds the channel an LED DAC would use: it has none.
    EXPECT_FALSE(camera.hasLeds);
    EXPECT_EQ(camera.temperature.path, TemperaturePath::Register8Bit)
        << "an EMCCD head cools through its 8-bit controller";

    // Aged: at the fit temperature the gain a new register gives near 1000 is far off.
    EmGainParameters unaged = camera.emGain;
    // Only the ageing is changed in the copy, so the two laws differ in nothing else and the ratio
    // of their gains is the effect of ageing alone.
    unaged.ageing = 0.0;
    const double fresh = EmGainLaw(unaged).Gain(3300, camera.emGain.referenceCelsius);
    const double aged = EmGainLaw(camera.emGain).Gain(3300, camera.emGain.referenceCelsius);
    EXPECT_NEAR(fresh, 1000.0, 100.0);
    // The aged register must have lost over 30 percent: with a fresh gain of 1000, the aged one
    // has to stay under 700.
    EXPECT_LT(aged, 0.7 * fresh);
    // Reading checks keys and values; two devices on one address show up only when the system is
    // built, so a file that reads well is built too.
    EXPECT_NO_THROW(SimulatedSystem system(description));
}

TEST(SimulationDescription, UsbSystemIsAUsbEmccdCamera) {
    const SimulationDescription description =
        SimulationDescriptionReader::ReadFile(ShippedSystems() / "usb-emccd.ini");
    ASSERT_EQ(description.cameras.size(), 1u);
    const CameraDescription& camera = description.cameras[0];
    EXPECT_EQ(camera.transport, Transport::Usb);
    EXPECT_EQ(camera.productId, 12);
    EXPECT_EQ(camera.eepromMedium, EepromMedium::Usb81);
    EXPECT_EQ(camera.temperature.path, TemperaturePath::Register8Bit);
    EXPECT_FALSE(camera.emDac.enableChannel.has_value());
    SimulatedSystem system(description);
    EXPECT_EQ(system.CamerasOn(Transport::Usb).size(), 1u);
    EXPECT_TRUE(system.CamerasOn(Transport::Pci).empty());
    // 0x57 is 87, the last page of a device-80 structure EEPROM; on the usb81 medium the address
    // is free for a data EEPROM.
    EXPECT_NE(system.Camera(0).AdditionalDataEeprom(0x57), nullptr);
}

// Systems 0 and 1 are the USB cameras (USB cameras are counted first), both without firmware and
// alike but for their place, serial number and noise; system 2 is two-cameras.ini's PCI camera.
TEST(SimulationDescription, TwoUsbCameraSystemAddsASecondUsbCameraOfTheSameKind) {
    // two-cameras.ini is the reference: a serial number, or the USB camera's port or structure,
    // changed in only one of the two files fails the comparisons below.
    const SimulationDescription pair =
        SimulationDescriptionReader::ReadFile(ShippedSystems() / "two-cameras.ini");
    const SimulationDescription description =
        SimulationDescriptionReader::ReadFile(ShippedSystems() / "two-usb-cameras.ini");
    ASSERT_EQ(description.cameras.size(), 3u);
    const CameraDescription& first = description.cameras[0];
    const CameraDescription& second = description.cameras[1];
    EXPECT_EQ(first.serialNumber, pair.cameras[0].serialNumber);
    EXPECT_EQ(first.usbPort, pair.cameras[0].usbPort);
    EXPECT_EQ(first.structure, pair.cameras[0].structure);
    EXPECT_EQ(description.cameras[2].transport, Transport::Pci);
    EXPECT_EQ(description.cameras[2].serialNumber, pair.cameras[1].serialNumber);
    for (const CameraDescription* usb : {&first, &second}) {
        EXPECT_EQ(usb->transport, Transport::Usb);
        EXPECT_FALSE(usb->usbFirmwareLoaded);
        EXPECT_TRUE(usb->usbIdsBeforeFirmware);
        EXPECT_EQ(usb->productId, first.productId);
        EXPECT_EQ(usb->headModel, first.headModel);
    }
    // Same kind, but two separate cameras: the reader refuses two USB cameras that start in one
    // slot, equal serial numbers would not tell them apart, and equal seeds could give both the
    // same noise.
    EXPECT_NE(second.serialNumber, first.serialNumber);
    EXPECT_NE(second.usbPort, first.usbPort);
    EXPECT_NE(second.noiseSeed, first.noiseSeed);
    EXPECT_NO_THROW(SimulatedSystem system(description));
}

TEST(SimulationDescription, TwoCameraSystemHasAUsbCameraWithoutFirmwareAndAPciCamera) {
    const SimulationDescription description =
        SimulationDescriptionReader::ReadFile(ShippedSystems() / "two-cameras.ini");
    ASSERT_EQ(description.cameras.size(), 2u);
    const CameraDescription& usb = description.cameras[0];
    EXPECT_EQ(usb.transport, Transport::Usb);
    EXPECT_FALSE(usb.usbFirmwareLoaded);
    EXPECT_TRUE(usb.usbIdsBeforeFirmware);
    EXPECT_EQ(usb.usbMaxPacketSize, 512);
    const CameraDescription& pci = description.cameras[1];
    EXPECT_EQ(pci.transport, Transport::Pci);
    EXPECT_EQ(pci.cardType, 0u);
    EXPECT_EQ(pci.cardConfiguration, 64);
    EXPECT_NO_THROW(SimulatedSystem system(description));
}

TEST(SimulationDescription, TransportKeysDescribeCardAndLink) {
    const SimulationDescription description = Read(
        "[Camera1]\nTransport=pci\nCardType=2\nDriverBuild=1023\nCardConfiguration=66\n"
        "[Camera2]\nTransport=usb\nProductId=12\nUsbFirmwareLoaded=1\nUsbMaxPacketSize=64\n");
    const CameraDescription& pci = description.cameras[0];
    EXPECT_EQ(pci.cardType, 2u);
    EXPECT_EQ(pci.driverBuild, 1023);
    EXPECT_EQ(pci.cardConfiguration, 66);
    const CameraDescription& usb = description.cameras[1];
    EXPECT_TRUE(usb.usbFirmwareLoaded);
    EXPECT_EQ(usb.usbMaxPacketSize, 64);
    // Set only in [Camera2]: a key must not reach the camera of another section.
    EXPECT_FALSE(description.cameras[0].usbFirmwareLoaded);
}

// A USB camera's slot is its bus, hubs and port together: one port number of two busses or of two
// hubs places two cameras.
TEST(SimulationDescription, UsbCamerasSharePortNumbersOnOtherBussesAndHubs) {
    // Port 3 three times in three slots: bus 1 directly, bus 2 directly, and bus 1 behind hub
    // ports 4 and 2. Were bus and hubs equal too, the reader would refuse the text.
    const SimulationDescription description = Read(
        "[CameraA]\nTransport=usb\nProductId=5\nUsbPort=3\n"
        "[CameraB]\nTransport=usb\nProductId=5\nUsbPort=3\nUsbBus=2\n"
        "[CameraC]\nTransport=usb\nProductId=5\nUsbPort=3\nUsbHubPorts=4, 2\n");
    ASSERT_EQ(description.cameras.size(), 3u);
    EXPECT_EQ(description.cameras[0].usbBus, 1) << "the default bus";
    EXPECT_TRUE(description.cameras[0].usbHubPorts.empty());
    EXPECT_EQ(description.cameras[1].usbBus, 2);
    EXPECT_EQ(description.cameras[2].usbHubPorts, (std::vector<uint8_t>{4, 2}));
}

// A camera whose cable goes in later is out at start and may have the place of a camera that is
// in: it is plugged in there once that one's cable came out. A replug place given in part takes
// the defaults of the camera's own place keys.
TEST(SimulationDescription, TimedUsbEventsAndACameraOutAtStart) {
    // CameraA and CameraB both name bus 2, port 3. That is accepted because CameraB has a plug-in
    // time and so starts unplugged; CameraC is on bus 1 by default and out by its own key.
    const SimulationDescription description = Read(
        "[CameraA]\nTransport=usb\nProductId=5\nUsbPort=3\nUsbBus=2\nFaultUsbUnplugAfterMs=100\n"
        "FaultUsbReplugAfterMs=50\nFaultUsbReplugPort=4\nFaultUsbLinkBlipAfterMs=7\n"
        "[CameraB]\nTransport=usb\nProductId=5\nUsbPort=3\nUsbBus=2\nFaultUsbPlugInAfterMs=200\n"
        "FaultUsbPowerLostAfterMs=0\n"
        "[CameraC]\nTransport=usb\nProductId=5\nUsbPort=3\nUsbPluggedInAtStart=0\n");
    ASSERT_EQ(description.cameras.size(), 3u);
    const UsbEventSettings& a = description.cameras[0].usbEvents;
    EXPECT_TRUE(a.pluggedInAtStart);
    EXPECT_EQ(a.unplugAfterMs, 100);
    EXPECT_EQ(a.linkBlipAfterMs, 7);
    // -1 means that the event has no time and does not come, while 0 is a real time, as the power
    // loss of CameraB shows below.
    EXPECT_EQ(a.plugInAfterMs, -1);
    EXPECT_TRUE(a.replugElsewhere);
    EXPECT_EQ(a.replugBus, 1) << "not the camera's bus: a place is given whole";
    EXPECT_EQ(a.replugPort, 4);
    const UsbEventSettings& b = description.cameras[1].usbEvents;
    // Follows from the plug-in time alone; the text does not set UsbPluggedInAtStart for CameraB.
    EXPECT_FALSE(b.pluggedInAtStart);
    EXPECT_EQ(b.plugInAfterMs, 200);
    EXPECT_EQ(b.powerLostAfterMs, 0);
    EXPECT_FALSE(b.replugElsewhere);
    EXPECT_FALSE(description.cameras[2].usbEvents.pluggedInAtStart);
    // Out at start with no time for going in: no timed event plugs this camera in.
    EXPECT_EQ(description.cameras[2].usbEvents.plugInAfterMs, -1);
}

TEST(SimulationDescription, CamerasComeInFileOrderWithTheirTransportDefaults) {
    // CameraB stands before CameraA, so an order by section name would fail the checks on
    // cameras[0].
    const SimulationDescription description = Read(
        "[Simulation]\nTimeScale=250\n"
        "[CameraB]\nTransport=usb\nProductId=5\n"
        "[CameraA]\ntransport=PCI\ncardindex=1\n");
    EXPECT_DOUBLE_EQ(description.timeScale, 250.0);
    ASSERT_EQ(description.cameras.size(), 2u);
    EXPECT_EQ(description.cameras[0].section, "CameraB");
    EXPECT_EQ(description.cameras[0].temperature.path, TemperaturePath::Register8Bit);
    EXPECT_EQ(description.cameras[0].eepromMedium, EepromMedium::Usb81);
    EXPECT_EQ(description.cameras[1].cardIndex, 1) << "keys are not case-sensitive";
    EXPECT_EQ(description.cameras[1].eepromMedium, EepromMedium::Device80Pages);
}

// The 8-bit controller codes degrees as the host decodes them for the head: Tirel and Pemrin
// heads without the 285 front end by their own formula, the others by the 285 one.
TEST(SimulationDescription, EightBitControllerCodesAsTheHeadFamilyReads) {
    // codeAtZero is the controller's code at 0 degrees and codesPerDegree how far the code falls
    // for each degree of warming: code = codeAtZero - codesPerDegree * degrees.
    struct Case {
        const char* keys;
        double codeAtZero;
        double codesPerDegree;
    };
    // Both the product id and the head model count. Products 7 and 8 with the QU8C97 head use the
    // first formula; product 7 with the other heads here, or product 12 with that same QU8C97,
    // gets the 285 one, whose figures come from degrees = 26.54 - 0.649 * code.
    const Case cases[] = {
        {"ProductId=7\nHeadModel=QU8C97_UB\n", 153.56, 3.4222},
        {"ProductId=8\nHeadModel=QU8C97_UB\n", 153.56, 3.4222},
        {"ProductId=7\nHeadModel=DV285_BV\n", 26.54 / 0.649, 1 / 0.649},
        {"ProductId=7\nHeadModel=QU8C04_UB\n", 26.54 / 0.649, 1 / 0.649},
        {"ProductId=12\nHeadModel=QU8C97_UB\n", 26.54 / 0.649, 1 / 0.649},
    };
    for (const Case& c : cases) {
        // The codec is copied out, because the description it belongs to is a temporary that is
        // gone after this statement.
        const TemperatureCodec codec = Read(std::string("[Camera1]\nTransport=usb\n") + c.keys)
                                           .cameras.at(0)
                                           .temperature.codec;
        // Code 0 solves the formula for degrees: 153.56 / 3.4222 is about 44.87 for the first pair
        // of figures, and the 285 pair gives 26.54.
        EXPECT_NEAR(codec.Decode(0), c.codeAtZero / c.codesPerDegree, 1e-9) << c.keys;
        EXPECT_NEAR(codec.slope, -1.0 / c.codesPerDegree, 1e-9) << c.keys;
    }
    const CameraDescription tirel =
        SimulationDescriptionReader::ReadFile(ShippedSystems() / "usb-tirel.ini").cameras.at(0);
    EXPECT_EQ(tirel.productId, 7);
    // The sum 187.782 is rounded to the nearest code, 188.
    EXPECT_EQ(tirel.temperature.codec.Encode(-10.0), 188u) << "153.56 + 34.222";
}

// The error must name the key, section or value at fault. An exception of another type escapes the
// catch and ends the test; an accepted text or a wrong message is recorded and the loop goes on to
// the next case.
TEST(SimulationDescription, BadDescriptionsAreRefusedNamingTheProblem) {
    struct Case {
        std::string text;
        std::string mentions;
    };
    // Several rows lie just outside what is accepted: EmAgeing=0.1x has text after a valid number,
    // HardwareVersion=1,38,178 is one number short, seven hub ports exceed the limit of six, and
    // -2 lies below the -1 that stands for no event. The two PCI cameras clash without naming a
    // card, since both start from card index 0. StoredFiles needs a data EEPROM to hold the files,
    // so it is refused without AdditionalDataEeproms.
    const Case cases[] = {
        {"[Camera1]\nHeadModel=X\n", "Transport"},
        {"[Camera1]\nTransport=firewire\n", "pci, usb"},
        {kMinimalPci + "Colour=blue\n", "Colour"},
        {"[Cameras]\nTransport=pci\n[Extra]\nA=1\n", "[Extra]"},
        {kMinimalPci + "ProductId=5\n", "ProductId"},
        {"[Camera1]\nTransport=usb\n", "ProductId"},
        {kMinimalPci + "EmAgeing=2\n", "EmAgeing"},
        {kMinimalPci + "EmAgeing=0.1x\n", "EmAgeing"},
        {kMinimalPci + "SensorWidth=0\n", "SensorWidth"},
        {kMinimalPci + "HardwareVersion=1,38,178\n", "HardwareVersion"},
        {kMinimalPci + "HardwareVersion=1,38,300,178\n", "HardwareVersion"},
        {kMinimalPci + "GainDacBits=10\n", "GainDacBits"},
        {kMinimalPci + "EepromMedium=usb81\n", "EepromMedium"},
        {kMinimalPci + "TemperatureScaleMaximum=-100\nTemperatureScaleMinimum=-50\n",
         "TemperatureScaleMinimum"},
        {kMinimalPci + "FaultI2CNack=0x70,200\n", "FaultI2CNack"},
        {kMinimalPci + "FaultMailboxSilent=maybe\n", "FaultMailboxSilent"},
        {kMinimalPci + "FaultUsbReplugAfterMs=-2\n", "FaultUsbReplugAfterMs"},
        {kMinimalPci + "FaultUsbUnplugAfterMs=-2\n", "FaultUsbUnplugAfterMs"},
        {kMinimalPci + "FaultUsbLinkBlipAfterMs=x\n", "FaultUsbLinkBlipAfterMs"},
        {"[Camera1]\nTransport=usb\nProductId=5\nFaultUsbReplugHubPorts=1,2,3,4,5,6,7\n",
         "FaultUsbReplugHubPorts"},
        {"[Camera1]\nTransport=usb\nProductId=5\nFaultUsbReplugBus=0\n", "FaultUsbReplugBus"},
        {kMinimalPci + "NoiseSeed=-3\n", "NoiseSeed"},
        {kMinimalPci + "CardType=3\n", "CardType"},
        {kMinimalPci + "CardConfiguration=256\n", "CardConfiguration"},
        {kMinimalPci + "EepromImage=no-such-file.hex\n", "EepromImage"},
        {kMinimalPci + "StoredFiles=a.txt:default.ini\n", "AdditionalDataEeproms"},
        {kMinimalPci + "AdditionalDataEeproms=0x52\nStoredFiles=a.txt\n", "name:file"},
        {kMinimalPci + "AdditionalDataEeproms=0x52\nStoredFiles=a.txt:no-such-file\n",
         "no-such-file"},
        {kMinimalPci + "AdditionalDataEeproms=0x52\nStoredFiles=a.txt:archive:NO_SUCH.txt\n",
         "archive holds no NO_SUCH.txt"},
        {"[Camera1]\nTransport=usb\nProductId=5\nTemperaturePath=mailbox\n", "TemperaturePath"},
        {kMinimalPci + "[Camera2]\nTransport=pci\n", "card index 0"},
        {"[Camera1]\nTransport=usb\nProductId=5\nUsbBus=0\n", "UsbBus"},
        {"[Camera1]\nTransport=usb\nProductId=5\nUsbHubPorts=1,0\n", "UsbHubPorts"},
        {"[Camera1]\nTransport=usb\nProductId=5\nUsbHubPorts=1,2,3,4,5,6,7\n", "at most 6 hubs"},
        {"[CameraA]\nTransport=usb\nProductId=5\nUsbPort=3\nUsbBus=2\nUsbHubPorts=1\n"
         "[CameraB]\nTransport=usb\nProductId=5\nUsbPort=3\nUsbBus=2\nUsbHubPorts=1\n",
         "USB port 3"},
    };
    for (const Case& test : cases) {
        try {
            Read(test.text);
            ADD_FAILURE() << "accepted:\n" << test.text;
        } catch (const SimulationDescriptionError& error) {
            EXPECT_NE(std::string(error.what()).find(test.mentions), std::string::npos)
                << error.what();
        }
    }
}

// A folder where a file belongs (a stored file, the EEPROM image, the description itself) is the
// description's own error naming the key and the path, for PCI and USB cameras alike.
TEST(SimulationDescription, AFolderWhereAFileBelongsIsRefusedNamingKeyAndPath) {
    const OrvelTest::TempDirectory scratch("orvelsim-");
    fs::create_directory(scratch / "folder");
    const std::string folder = (scratch / "folder").string();
    struct Case {
        std::string keys;
        std::string mentions;
    };
    const Case cases[] = {
        {"Transport=usb\nProductId=1\nAdditionalDataEeproms=6\nStoredFiles=n:folder\n",
         "[Camera1] StoredFiles: \"" + folder + "\" is a folder, not a file"},
        {"Transport=pci\nAdditionalDataEeproms=0x52\nStoredFiles=n:folder\n",
         "[Camera1] StoredFiles: \"" + folder + "\" is a folder, not a file"},
        {"Transport=pci\nEepromImage=folder\n",
         "[Camera1] EepromImage: cannot read hex image: \"" + folder + "\" is a folder"},
    };
    for (const Case& c : cases) {
        // Every case overwrites the same system.ini. It lies beside the folder, so the relative
        // name in the keys resolves to the full path that the message must quote.
        const fs::path file = WriteFile(scratch, "system.ini", "[Camera1]\n" + c.keys);
        try {
            SimulationDescriptionReader::ReadFile(file);
            ADD_FAILURE() << "accepted: " << c.keys;
        } catch (const SimulationDescriptionError& error) {
            EXPECT_NE(std::string(error.what()).find(c.mentions), std::string::npos)
                << error.what();
        }
    }
    // The folder itself is passed as the description, so there is no section or key to name and
    // the check asks for the path alone.
    try {
        SimulationDescriptionReader::ReadFile(scratch / "folder");
        ADD_FAILURE() << "a folder was read as a description";
    } catch (const SimulationDescriptionError& error) {
        EXPECT_NE(std::string(error.what()).find("\"" + folder + "\" is a folder"),
                  std::string::npos)
            << error.what();
    }
}

TEST(SimulationDescription, MissingFileIsReported) {
    EXPECT_THROW(SimulationDescriptionReader::ReadFile("/nonexistent/simulation.ini"),
                 SimulationDescriptionError);
}

// 0x52 is 82 = 80 + 2. Reading accepts the text, as the clash concerns built devices; building the
// system reports it as a description error, where a head built directly throws
// std::invalid_argument.
TEST(SimulationDescription, DevicesSharingAnAddressAreRefusedWhenBuilt) {
    const SimulationDescription description =
        Read(kMinimalPci + "AdditionalDataEeproms=0x52\n");  // page 2 of the device-80 medium
    EXPECT_THROW(SimulatedSystem system(description), SimulationDescriptionError);
}

TEST(SimulationDescription, EepromImageFileFillsTheStructure) {
    const OrvelTest::TempDirectory scratch("orvelsim-");
    // Text from # or ; to the end of the line is a comment, and blanks and line breaks only
    // separate bytes. 4F 72 76 65 6C 00 is "Orvel" with its closing zero, and 01 02 follow it
    // across the line break.
    WriteFile(scratch, "head.hex", "# identity page\n4F 72 76 65 6C 00 ; maker\n  01 02\n");
    const SimulationDescription description = SimulationDescriptionReader::ReadFile(
        WriteFile(scratch, "system.ini", kMinimalPci + "EepromImage=head.hex\n"));
    SimulatedSystem system(description);
    const auto contents = system.Camera(0).StructureEeprom().Contents();
    EXPECT_EQ(std::vector<uint8_t>(contents.begin(), contents.begin() + 8),
              (std::vector<uint8_t>{'O', 'r', 'v', 'e', 'l', 0, 1, 2}));
}

TEST(SimulationDescription, EepromImageLargerThanTheEepromIsRefused) {
    const OrvelTest::TempDirectory scratch("orvelsim-");
    std::string text;
    // Eight pages of 256 bytes are 2048; this writes 2049, one byte too many, so the limit itself
    // is tested. Reading still succeeds, and the size is refused on building.
    for (int i = 0; i < 8 * 256 + 1; ++i) {
        text += "00 ";
    }
    WriteFile(scratch, "large.hex", text);
    const SimulationDescription description = SimulationDescriptionReader::ReadFile(
        WriteFile(scratch, "system.ini", kMinimalPci + "EepromImage=large.hex\n"));
    EXPECT_THROW(SimulatedSystem system(description), SimulationDescriptionError);
}

// The shipped description of a head keeping its pattern file reads the same from any folder, as
// the installed copy does: the file comes from the configuration archive, not from beside it.
TEST(SimulationDescription, StoredFileFromTheArchiveReadsTheSameFromAnyFolder) {
    // The copy stands in a new folder without the pattern file beside it, so a reader that looked
    // there would fail.
    const OrvelTest::TempDirectory scratch("orvelsim-");
    const fs::path copy = scratch / "usb-vexa-ultra-stored-pattern.ini";
    fs::copy_file(ShippedSystems() / "usb-vexa-ultra-stored-pattern.ini", copy);
    const CameraDescription camera = SimulationDescriptionReader::ReadFile(copy).cameras.at(0);
    ASSERT_EQ(camera.storedFiles.size(), 1u);
    // The name the head stores differs from that of the source file, vexc97_2n.txt; only the
    // contents have to agree.
    EXPECT_EQ(camera.storedFiles[0].name, "STOC97_2N.txt");
    // Binary mode keeps line ends as they are, for a comparison byte by byte.
    std::ifstream archived(OrvelTest::ResourcesFolder() / "vexc97_2n.txt", std::ios::binary);
    EXPECT_EQ(camera.storedFiles[0].content,
              std::vector<uint8_t>(std::istreambuf_iterator<char>(archived), {}));
}

// Calls `visit` with each camera of each shipped description and a text naming it.
template <class Visit>
void ForEachShippedCamera(Visit visit) {
    // The order of a directory_iterator is unspecified, so a visitor must reach the same verdict
    // whichever file comes first. The camera passed on lives only until the next description is
    // read; a visitor that keeps anything must copy it.
    for (const auto& entry : fs::directory_iterator(ShippedSystems())) {
        if (!entry.is_regular_file() || entry.path().extension() != ".ini") {
            continue;  // a folder of detector.ini files, not a description
        }
        const SimulationDescription description =
            SimulationDescriptionReader::ReadFile(entry.path());
        for (const CameraDescription& camera : description.cameras) {
            visit(camera, entry.path().filename().string() + " [" + camera.section + "]");
        }
    }
}

// One camera described by two descriptions (the same serial number, transport, place and head):
// the descriptions stand for one machine in two set-ups, as two-usb-cameras.ini adds a camera to
// two-cameras.ini's. Any other camera is another camera.
std::string CameraIdentity(const CameraDescription& camera) {
    // Builds a text such as "42 bus 1 port 3 hub 4 hub 2 QU8C97_UB", so two cameras count as the
    // same only if serial number, whole place and head model agree.
    std::string place =
        camera.transport == Transport::Pci
            ? "card " + std::to_string(camera.cardIndex)
            : "bus " + std::to_string(camera.usbBus) + " port " + std::to_string(camera.usbPort);
    for (const uint8_t hub : camera.usbHubPorts) {
        place += " hub " + std::to_string(hub);
    }
    return std::to_string(camera.serialNumber) + " " + place + " " + camera.headModel;
}

// Two programs on two shipped descriptions run at once only when their USB cameras sit at
// addresses of their own: every USB camera of every description has a port of its own among
// those that place it (1 to 63), which only the same camera in another description shares.
TEST(SimulationDescription, ShippedUsbCamerasEachHaveAPortOfTheirOwn) {
    // Maps a port number to the identity and name of its first user. The bus and hubs are left out
    // of the key, so this is stricter than the reader, which allows one port number on two busses.
    std::map<int32_t, std::pair<std::string, std::string>> users;
    ForEachShippedCamera([&](const CameraDescription& camera, const std::string& user) {
        if (camera.transport != Transport::Usb) {
            return;
        }
        EXPECT_GE(camera.usbPort, 1) << user;
        EXPECT_LE(camera.usbPort, 63) << user;
        // emplace does not overwrite: for a port already taken it returns the earlier entry and
        // false. The first user therefore stays on record, and later ones are compared with it.
        const auto [earlier, added] =
            users.emplace(camera.usbPort, std::pair(CameraIdentity(camera), user));
        EXPECT_TRUE(added || earlier->second.first == CameraIdentity(camera))
            << user << " and " << earlier->second.second << " share port " << camera.usbPort;
    });
}

// A user who calibrates one shipped camera and then tries another keeps the calibration, and the
// SDK tells the cameras apart: no two shipped cameras share a serial number (one camera in two
// descriptions keeps its own).
TEST(SimulationDescription, ShippedCamerasEachHaveASerialNumberOfTheirOwn) {
    // Works as the port check does, but over PCI and USB cameras together, since a serial number
    // has to be unique across both transports.
    std::map<uint32_t, std::pair<std::string, std::string>> users;
    ForEachShippedCamera([&](const CameraDescription& camera, const std::string& user) {
        const auto [earlier, added] =
            users.emplace(camera.serialNumber, std::pair(CameraIdentity(camera), user));
        EXPECT_TRUE(added || earlier->second.first == CameraIdentity(camera))
            << user << " and " << earlier->second.second << " share serial " << camera.serialNumber;
    });
}

TEST(HexImage, RefusesTokensThatAreNotBytes) {
    EXPECT_EQ(ParseHexImage("ab CD\n0f"), (std::vector<uint8_t>{0xAB, 0xCD, 0x0F}));
    // A token is exactly two hex digits: one digit, three digits, letters outside a to f and a 0x
    // prefix are refused, while upper or lower case and blank or line break make no difference.
    for (const char* bad : {"1", "abc", "zz", "0x1"}) {
        EXPECT_THROW(ParseHexImage(bad), std::runtime_error) << bad;
    }
}

TEST(SimulationDescription, FaultSwitchesStartAsDescribed) {
    const SimulationDescription description =
        Read(kMinimalPci +
             "FaultI2CNack=0x70\nFaultOverTemperature=1\nFaultUsbUnplugAfterFrames=12\n"
             "FaultMailboxWrongEcho=yes\nFaultUsbReplugAfterMs=250\nFaultUsbReplugPowerLost=1\n");
    SimulatedSystem system(description);
    // A reference, not a copy: Clear() below must change the fault switches that the head itself
    // looks at.
    SimulatedHead& head = system.Camera(0);
    // 0x70 is 112, the controller's address, so the fault hits the bus write below but not a
    // device at 0x71.
    EXPECT_TRUE(head.Faults().IsI2CNack(0x70));
    EXPECT_FALSE(head.Faults().IsI2CNack(0x71));
    EXPECT_TRUE(head.Faults().overTemperature);
    EXPECT_TRUE(head.Faults().mailboxWrongEcho);
    EXPECT_EQ(head.Faults().usbUnplugAfterFrames, 12);
    EXPECT_EQ(head.Faults().usbReplugAfterMs, 250);
    EXPECT_TRUE(head.Faults().usbReplugPowerLost);
    const uint8_t bytes[] = {59, 1};
    EXPECT_EQ(head.Bus().Write(112, bytes), I2CResult::AddressNack);

    head.Faults().Clear();
    // The same bytes now pass: the description sets only the starting state of the switches, and a
    // test can change them later.
    EXPECT_EQ(head.Bus().Write(112, bytes), I2CResult::Ack);
}

// The environment names the description; its time scale then drives the SDK clock.
TEST(SimulatedSystem, FromEnvironmentReadsTheNamedDescription) {
    // Loading the system sets the process-wide SDK clock. This guard is declared first, so it is
    // destroyed last and puts the time scale back for the tests that follow.
    OrvelTest::ScopedTimeScale restore(1.0);
    const OrvelTest::TempDirectory scratch("orvelsim-");
    const fs::path file =
        WriteFile(scratch, "system.ini", "[Simulation]\nTimeScale=500\n" + kMinimalPci);
    OrvelTest::ScopedEnvironment description(SimulatedSystem::kDescriptionVariable, file.c_str());
    const auto system = SimulatedSystem::FromEnvironment();
    // The variable is read when FromEnvironment is called, so the loaded system outlives it; the
    // last check calls again with it unset and gets a null pointer.
    description.Unset();
    ASSERT_NE(system, nullptr);
    EXPECT_EQ(system->CameraCount(), 1u);
    EXPECT_DOUBLE_EQ(OrvelUtility::SdkClock::TimeScale(), 500.0);
    EXPECT_EQ(SimulatedSystem::FromEnvironment(), nullptr) << "unset: real hardware only";
}

TEST(SimulatedSystem, SharedSystemCanBeReplaced) {
    auto system = std::make_unique<SimulatedSystem>(Read(kMinimalPci));
    // Kept as a plain pointer for comparing, because ownership moves to the shared slot in the
    // next statement.
    SimulatedSystem* const installed = system.get();
    SimulatedSystem::ReplaceShared(std::move(system));
    EXPECT_EQ(SimulatedSystem::Shared(), installed);
    EXPECT_EQ(SimulatedSystem::Shared(), installed) << "one object for the whole process";
    // Gives up the installed system, so its plain pointer must not be used after this, and leaves
    // no shared system behind for later tests.
    SimulatedSystem::ReplaceShared(nullptr);
    EXPECT_EQ(SimulatedSystem::Shared(), nullptr);
    EXPECT_TRUE(SimulatedSystem::SharedLoadError().empty());
}

}  // namespace
