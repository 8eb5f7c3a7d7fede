// The three EEPROM sources against simulated heads, through the head's own I2C paths: the
// mailbox commands 27 to 30 on PCI heads and the bus on USB heads. Each medium loads a structure
// byte for byte; the source is chosen in the documented order; unreadable devices, time-outs and
// foreign contents give their codes without decoding anything.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "head/HeadData.h"
#include "head/HeadStructureCopiedPages.h"
#include "settings/AcqData.h"
#include "settings/SensitivityTable.h"
#include "sim/head/SimulatedHead.h"
#include "sim/head/SimulatedSensitivityTable.h"
#include "support/ScopedTimeScale.h"
#include "support/SimulatedHeadController.h"

namespace {

using namespace OrvelSim;
using Bytes = std::vector<uint8_t>;
using OrvelTest::SimulatedHeadController;

// Pages are counted in units of 256 bytes, so page n of a PCI image starts at n * kPage; page 9
// begins at byte 2304.
constexpr std::size_t kPage = 256;

// The fixed serial number 4321 is what the source-order test expects back after a load. The
// structure entries are name and text pairs that the simulated head writes into its EEPROM; an
// empty list leaves the head with its own defaults.
CameraDescription PciCamera(EepromMedium medium, uint8_t version,
                            std::vector<HeadStructureEntry> structure = {}) {
    CameraDescription camera;
    camera.section = "Camera1";
    camera.eepromMedium = medium;
    camera.structureVersion = version;
    camera.serialNumber = 4321;
    camera.structure = std::move(structure);
    return camera;
}

// Starts from the PCI description so that section, serial number and structure are set the same
// way, then overrides what differs on USB.
CameraDescription UsbCamera(int32_t productId, uint8_t version,
                            std::vector<HeadStructureEntry> structure = {}) {
    // Products 7 and 8 keep their structure on device 82 and all other products used here on
    // device 81. The source-order test relies on this when it expects device 82 for product 8.
    CameraDescription camera =
        PciCamera(productId == 7 || productId == 8 ? EepromMedium::Usb82 : EepromMedium::Usb81,
                  version, std::move(structure));
    camera.transport = Transport::Usb;
    camera.productId = productId;
    camera.temperature.path = TemperaturePath::Register8Bit;
    return camera;
}

// A camera's head, the controller in front of it and a head record on that controller.
struct Rig {
    // The controller is built from *head, so head has to stay declared before controller: members
    // are initialised in declaration order, whatever order the initialiser list has.
    explicit Rig(const CameraDescription& camera)
        : head(std::make_unique<SimulatedHead>(camera)), controller(*head) {
        NewRecord();
    }

    // Puts an empty record with its own acquisition data on the same head, so a value seen after a
    // later load cannot be left over from an earlier one. A reference returned by an earlier call,
    // and a pointer taken from the earlier acquisition data, end with the next call.
    THeadData& NewRecord() {
        acqData = std::make_unique<TAcqData>();
        acqData->SetCountConvert(
            std::make_unique<SimulatedSensitivityTable>(head->Description().productId));
        // Starts without readout speeds; the speed-register tests set their own count just before
        // they read.
        acqData->number_readout_speeds = 0;
        record = std::make_unique<THeadData>(controller, *acqData);
        return *record;
    }

    std::unique_ptr<SimulatedHead> head;
    SimulatedHeadController controller;
    std::unique_ptr<TAcqData> acqData;
    std::unique_ptr<THeadData> record;
};

// The PCI media's pages that the sources read, encoded from a record.
Bytes EncodePCIStructure(THeadData& head, std::size_t pages) {
    // Zero-filled, because not all pages are encoded: pages 2 and 3 stay zero, and so does page 8
    // of a ten-page image before version 14. Two images from the same record therefore compare
    // equal in those pages as well.
    Bytes image(pages * kPage, 0);
    // Gives the encoders a view into the image rather than a copy. page(7), for example, covers
    // bytes 1792 to 2047.
    const auto page = [&](std::size_t number) {
        return std::span<uint8_t>(image).subspan(number * kPage, kPage);
    };
    head.EncodeIdentityBlock(page(0));
    head.EncodeDescriptionBlock(page(1));
    // The three pre-amp gains take pages 4, 5 and 6, one page for each gain.
    for (int32_t gain = 0; gain < 3; ++gain) {
        head.EncodeGainTableBlock(page(4 + static_cast<std::size_t>(gain)), gain, -1);
    }
    head.EncodeHROffsetBlock(page(7), -1);
    // An eight-page image ends at byte 2047, so asking for page 8 or 9 there would go past its
    // end. Device 80 images therefore stop after page 7.
    if (pages > 9) {
        // Page 8 carries the speed PAG states from version 14 on. Before that it stays zero here,
        // just as the load leaves those fields alone.
        if (head.Description.EPROMVersion >= 14) {
            HeadStructureCopiedPages::WriteSpeedPAGStatePage(head.Description, page(8));
        }
        head.EncodeCDSBlock(page(9));
    }
    return image;
}

// Bytes of 1 to 63 keep the top bit clear, so a random signed field comes out positive, and texts
// are not cut short by a zero byte. The seed is passed in so that a failing case can be run again
// with the same contents.
Bytes RandomBytes(std::size_t size, uint32_t seed) {
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> byte(1, 0x3F);
    Bytes bytes(size);
    for (uint8_t& b : bytes) {
        b = static_cast<uint8_t>(byte(random));
    }
    return bytes;
}

// A load recognises a structure by this text and takes the layout version from byte 10, so random
// contents without these two would be turned away or read with another layout.
void PutMaker(Bytes& image, std::size_t at, uint8_t version) {
    const char maker[] = "Orvel";
    // sizeof counts the closing NUL, so six bytes are written and the text ends at byte 5. Bytes 6
    // to 9 keep what the image held.
    std::memcpy(image.data() + at, maker, sizeof(maker));
    image[at + 10] = version;
}

struct MediumCase {
    std::string name;
    CameraDescription camera;
    uint8_t outputs;
};

// The versions are spread so that layouts with and without the later pages both occur; versions 13
// and 40 on device 81, for example, lie on either side of the speed PAG page, which starts at 14.
// The outputs column matters for the USB cases, since a PCI image is built without it.
std::vector<MediumCase> MediumCases() {
    return {
        {"device 80, version 30", PciCamera(EepromMedium::Device80Pages, 30), 2},
        {"device 80, version 4", PciCamera(EepromMedium::Device80Pages, 4), 2},
        {"device 81, version 13", PciCamera(EepromMedium::Device81Wide, 13), 2},
        {"device 81, version 40", PciCamera(EepromMedium::Device81Wide, 40), 2},
        {"USB Kolm, version 30", UsbCamera(12, 30), 2},
        {"USB Brenta, version 14 (255-byte stride)", UsbCamera(5, 14), 1},
        {"USB Tirel on device 82", UsbCamera(7, 20), 1},
        {"USB intensified head", UsbCamera(9, 20), 2},
        {"USB Quell", UsbCamera(15, 31), 2},
        {"USB Vexa Ultra", UsbCamera(17, 43), 2},
        {"USB Kolm-L, one output", UsbCamera(26, 43), 1},
        {"USB Kolm-XL", UsbCamera(22, 37), 2},
        {"USB Ysolt CCD", UsbCamera(21, 34), 1},
    };
}

// A structure full of arbitrary values for the case's medium, with the bytes that choose the
// layout set.
Bytes ArbitraryStructure(Rig& rig, const MediumCase& c, uint32_t seed) {
    const bool usb = c.camera.transport == Transport::Usb;
    const uint8_t version = c.camera.structureVersion;
    if (!usb) {
        // The sizes match what EncodePCIStructure is asked for later: 8 pages or 2048 bytes on
        // device 80, 10 pages or 2560 bytes on device 81.
        const std::size_t pages = c.camera.eepromMedium == EepromMedium::Device80Pages ? 8 : 10;
        Bytes image = RandomBytes(pages * kPage, seed);
        PutMaker(image, 0, version);
        return image;
    }
    THeadData& layout = rig.NewRecord();
    // Version and output count have to be in the record before the page count and the map are
    // asked for, because the USB layout is worked out from them and the product.
    layout.Description.EPROMVersion = version;
    layout.Description.NoSensorOutputs = c.outputs;
    Bytes image =
        RandomBytes(static_cast<std::size_t>(layout.GetStructurePageCount()) * kPage, seed);
    const THeadPageMap map = layout.MapUSBStructure();
    PutMaker(image, 0, version);
    for (const THeadPagePlace& place : map) {
        if (place.kind == THeadPageKind::Description) {
            // The load learns the output count from this byte. A random value here could make it
            // place pages elsewhere than the map used to build the image.
            image[place.offset + 64] = c.outputs;
        }
        if (place.kind == THeadPageKind::GatePoint) {
            // A random count could be as high as 63, and a count above 25 comes with no table at
            // all, so the points would drop out of the comparison. Ten is within the limit.
            image[place.offset + 1] = 10;  // a gate table of ten points
        }
    }
    return image;
}

// One value of each page kind, as the record holds it and where the page keeps it.
struct Probe {
    THeadPageKind kind;
    std::size_t offset;
    int width;  // bytes; negative: signed
    std::function<int64_t(const THeadData&)> value;
    int32_t onlyProduct = 0;  // 0: every head
    int32_t fromVersion = 0;
};

const std::vector<Probe>& Probes() {
    using K = THeadPageKind;
    // Built once and shared by all cases. The offsets count from the start of the page, not of the
    // image. A page kind without a row here, apart from the gain table, passes ExpectEveryPageRead
    // unchecked, so a new kind needs a row. The version limits keep a probe away from bytes that
    // older layouts do not carry: the intensifier gain at byte 116, for instance, is looked at
    // from version 19.
    static const std::vector<Probe> probes{
        {K::Identity, 60, 1, [](const THeadData& h) { return h.Description.Cooling; }},
        {K::Description, 8, -4, [](const THeadData& h) { return h.Description.Format[0]; }},
        {K::HROffset, 0, -2, [](const THeadData& h) { return h.Description.ChHROffset[0][0][0]; }},
        {K::Intensifier, 116, 2, [](const THeadData& h) { return h.Description.Gain[0]; }, 0, 19},
        {K::AFE, 91, 2, [](const THeadData& h) { return h.Description.AutoEMGainLevel; }},
        {K::SensorVoltage, 0, 1,
         [](const THeadData& h) { return h.Description.BrentaVoltages[0]; }},
        {K::CDS, 56, -2, [](const THeadData& h) { return h.Description.MinTemp; }},
        {K::FrontEndGain, 0, -2, [](const THeadData& h) { return h.Description.ChVGA[0][0][0]; }},
        {K::Gater, 8, 4,
         [](const THeadData& h) { return h.Description.USBQuellDDGSettings.mMaxRepRate; }, 15, 23},
        {K::GatePoint, 1, 1,
         [](const THeadData& h) { return h.Description.GateTable.NumberGatePoints; }, 15, 26},
        {K::CameraConfig, 184, 2, [](const THeadData& h) { return h.Description.TopoutValueEM; }},
        {K::XCDS, 0, 2, [](const THeadData& h) { return h.Description.XCDSSamples[0]; }},
        {K::XPAGOffset, 0, 2,
         [](const THeadData& h) { return h.Description.XDigitalPAGOffset[0]; }},
        {K::AnaloguePreAmp, 0, 1,
         [](const THeadData& h) { return h.Description.AnaloguePreAmpSetting[0]; }},
        {K::DynamicOffset, 0, 2,
         [](const THeadData& h) { return h.Description.XDigitalPAGDynamicOffsetMin[0]; }},
        {K::R2HV, 0, 2, [](const THeadData& h) { return h.Description.R2HVEnabled; }},
        {K::TimingChipRegister, 0, 4,
         [](const THeadData& h) { return h.Description.TimingChipRegister[0][0][0][0]; }},
        {K::TimingChipShorten, 0, 2,
         [](const THeadData& h) { return h.Description.TimingChipEnabled; }},
        {K::ClockConfig, 0, 2, [](const THeadData& h) { return h.Description.PreHClockEnabled; }},
        {K::PotsVoltages, 0, 1,
         [](const THeadData& h) { return h.Description.PotsVoltagesEnabled; }},
        {K::HighCapacityPAG, 0, 2, [](const THeadData& h) { return h.Description.Standard[0]; }},
    };
    return probes;
}

// Works on the raw bytes, independently of the decoders, so that a decoder's mistake cannot hide
// in the expected value. at() throws if a probe points past the image.
int64_t StoredValue(const Bytes& image, std::size_t at, int width) {
    const std::size_t bytes = static_cast<std::size_t>(width < 0 ? -width : width);
    uint64_t value = 0;
    // Runs from the highest byte down to byte 0, because the pages store the low byte first. The
    // bytes 34 12 become 0x12 and then 0x1234.
    for (std::size_t i = bytes; i-- > 0;) {
        value = (value << 8) | image.at(at + i);
    }
    // Subtracts the full range when the sign bit is set. With width -2 the bytes F6 FF give 65526,
    // and 65526 - 65536 = -10. The shift by 8 * bytes needs a width below 8; the probes go up to
    // 4.
    if (width < 0 && (value >> (8 * bytes - 1)) != 0) {
        return static_cast<int64_t>(value) - (int64_t{1} << (8 * bytes));
    }
    return static_cast<int64_t>(value);
}

// Every page the record's map places (the fixed pages on the PCI media) gave the record its
// value from where the image keeps it.
void ExpectEveryPageRead(const THeadData& record, const Bytes& image, bool usb) {
    THeadPageMap map;
    if (usb) {
        // The map comes from the record that was just loaded, so it follows the version and output
        // count found in the EEPROM and not those of the camera description.
        map = record.MapUSBStructure();
    } else {
        map = {{THeadPageKind::Identity, 0, 0},
               {THeadPageKind::Description, 256, 0},
               {THeadPageKind::HROffset, 7 * 256, 0}};
        // Page 9 exists in the 2560 bytes of a device 81 image, but not in the 2048 bytes of
        // device 80.
        if (image.size() > 9 * 256) {
            map.push_back({THeadPageKind::CDS, 9 * 256, 0});
        }
    }
    for (const THeadPagePlace& place : map) {
        for (const Probe& probe : Probes()) {
            // Both limits have to hold. A gater probe, for example, is for product 15 from version
            // 23; elsewhere the record keeps its own value and a comparison would mean nothing.
            const bool applies =
                (probe.onlyProduct == 0 || probe.onlyProduct == record.GetProductID()) &&
                record.Description.EPROMVersion >= probe.fromVersion;
            if (probe.kind == place.kind && applies) {
                EXPECT_EQ(probe.value(record),
                          StoredValue(image, place.offset + probe.offset, probe.width))
                    << "page kind " << static_cast<int>(place.kind) << " at " << place.offset;
            }
        }
        // There can be several gain tables, each going to its own ChNormal row. The first entry is
        // a signed four-byte number at the very start of the page.
        if (place.kind == THeadPageKind::GainTable) {
            EXPECT_EQ(record.Description.ChNormal[place.index][0][0],
                      StoredValue(image, place.offset, -4));
        }
    }
}

// Leaves the loaded record in rig.record, where the caller can look at it until the next call
// replaces it. The checks are EXPECT and not ASSERT, because an ASSERT can be used only in a
// function that returns void.
Bytes LoadAndEncode(Rig& rig, const CameraDescription& camera) {
    THeadData& record = rig.NewRecord();
    switch (camera.eepromMedium) {
        case EepromMedium::Device80Pages:
            EXPECT_EQ(record.LoadFromEEPROM80(false), THeadData::kLoaded);
            return EncodePCIStructure(record, 8);
        case EepromMedium::Device81Wide:
            EXPECT_EQ(record.LoadFromEEPROM81(false), THeadData::kLoaded);
            return EncodePCIStructure(record, 10);
        case EepromMedium::Usb81:
        case EepromMedium::Usb82:
            // Both USB devices share one load, which finds the device itself, so they leave the
            // switch and meet below it.
            break;
        case EepromMedium::IntensifierPages:
            ADD_FAILURE() << "an intensified head carries no structure";
            return {};
    }
    EXPECT_EQ(record.LoadFromUSBEEPROM(false), THeadData::kLoaded);
    return record.EncodeUSBStructureImage();
}

Bytes StructureBytes(SimulatedHead& head, std::size_t size) {
    // A named copy, because both iterators below have to point into the same vector. The structure
    // need not begin at byte 0 of the device, hence the offset, and size must not reach past the
    // device's end.
    const Bytes contents = head.StructureEeprom().Contents();
    const auto first = contents.begin() + static_cast<std::ptrdiff_t>(head.StructureOffset());
    return Bytes(first, first + static_cast<std::ptrdiff_t>(size));
}

// Works in two rounds. Arbitrary contents are loaded and encoded first, which drops the bytes no
// field keeps; that result is then stored, loaded and encoded again, and must come back unchanged.
// Comparing with the arbitrary bytes directly would fail on the dropped ones.
TEST(HeadDataEEPROMSources, EachMediumLoadsItsStructureByteForByte) {
    OrvelTest::ScopedTimeScale fast(1000.0);
    uint32_t seed = 100;
    for (const MediumCase& c : MediumCases()) {
        SCOPED_TRACE(c.name);
        Rig rig(c.camera);
        // Whatever an EEPROM holds, what a load takes from it encodes back into the same bytes.
        const Bytes arbitrary = ArbitraryStructure(rig, c, seed++);
        rig.head->LoadStructureImage(arbitrary);
        const Bytes structure = LoadAndEncode(rig, c.camera);
        // Has to come before the second LoadAndEncode, which replaces the record checked here. A
        // round trip alone would not notice a field that is read and written at the same wrong
        // place; these probes do.
        ExpectEveryPageRead(*rig.record, arbitrary, c.camera.transport == Transport::Usb);
        rig.head->LoadStructureImage(structure);
        EXPECT_EQ(LoadAndEncode(rig, c.camera), structure);
        // Compares the device's own contents too, so a load that altered the EEPROM would show up.
        EXPECT_EQ(StructureBytes(*rig.head, structure.size()), structure);
    }
}

TEST(HeadDataEEPROMSources, SourceIsChosenInTheDocumentedOrder) {
    OrvelTest::ScopedTimeScale fast(1000.0);
    struct Case {
        CameraDescription camera;
        THeadData::Source source;
        uint8_t device;
    };
    const std::vector<Case> cases{
        {PciCamera(EepromMedium::Device80Pages, 30), THeadData::Source::EEPROM80, 80},
        {PciCamera(EepromMedium::Device81Wide, 30), THeadData::Source::EEPROM81, 81},
        {UsbCamera(12, 30), THeadData::Source::USBEEPROM, 81},
        {UsbCamera(8, 30), THeadData::Source::USBEEPROM, 82},
    };
    for (const Case& c : cases) {
        Rig rig(c.camera);
        THeadData& record = *rig.record;
        // Device and source are asked for before anything is loaded, so they have to follow from
        // the head and not from the structure's contents.
        EXPECT_EQ(record.GetEEPROMDevice(), c.device);
        EXPECT_EQ(record.ChooseSource(), c.source);
        ASSERT_EQ(record.Load(false), THeadData::kLoaded);
        EXPECT_TRUE(record.IsRecognised());
        EXPECT_EQ(record.Description.EPROMVersion, 30);
        EXPECT_EQ(record.Description.nSerialNumber, 4321);
        EXPECT_STREQ(record.Description.Manufacturer, "Orvel");
    }
}

TEST(HeadDataEEPROMSources, IniFileKeyTakesPrecedenceOverTheEEPROM) {
    Rig rig(PciCamera(EepromMedium::Device80Pages, 30));
    const std::filesystem::path ini =
        std::filesystem::path(::testing::TempDir()) / "eeprom-sources-meme.ini";
    // The temporary stream is destroyed at the end of the statement, so the file is written out
    // and closed before ChooseSource looks for the key.
    std::ofstream(ini) << "[System]\nMeMeMe=1\n";
    rig.controller.iniPath = ini.string();
    // Cleared so that the count at the end covers just the calls below.
    rig.head->Bus().Log().Clear();
    EXPECT_EQ(rig.record->ChooseSource(), THeadData::Source::IniFile);
    // The result is left unchecked: the file has no detector data worth loading, and the point is
    // which device is left alone.
    rig.record->Load(false);
    EXPECT_EQ(rig.controller.TransfersTo(80), 0u) << "the EEPROM is not read";
}

TEST(HeadDataEEPROMSources, UnreadablePageIsNotDecodedAndFailsTheLoad) {
    Rig rig(
        PciCamera(EepromMedium::Device80Pages, 30, {{"ChNormal", "111"}, {"ChNormal1", "222"}}));
    THeadData& record = *rig.record;
    // A value that neither gain table holds (111 and 222), so an overwrite from the right page or
    // from a neighbouring one would both be seen.
    record.Description.ChNormal[0][0][0] = -5;
    rig.head->Faults().SetI2CNack(84, true);  // page 4: the gain table of pre-amp gain 0
    // On device 80 each page answers at its own address, 80 plus the page number, so one page can
    // fail while the others still read. The load carries on past it, as the 222 from page 5 shows,
    // and reports the failure at the end.
    EXPECT_EQ(record.LoadFromEEPROM80(true), THeadData::kNoStructureEEPROM);
    EXPECT_EQ(record.Description.ChNormal[0][0][0], -5) << "kept, not decoded from another page";
    EXPECT_EQ(record.Description.ChNormal[1][0][0], 222);
}

TEST(HeadDataEEPROMSources, SilentOrAbsentEEPROMIsToldApartFromAForeignOne) {
    OrvelTest::ScopedTimeScale fast(1000.0);
    {
        // Device 80 tells neither apart: an unread first page has no maker text, and the INI
        // file (here none) stands in for it.
        Rig rig(PciCamera(EepromMedium::Device80Pages, 30));
        // A marker unlike the stored version 30: it still being there afterwards shows that the
        // silent head's page was not decoded.
        rig.record->Description.EPROMVersion = 7;
        rig.head->Faults().mailboxSilent = true;
        EXPECT_EQ(rig.record->LoadFromEEPROM80(false), THeadData::kIniFileUnreadable);
        EXPECT_EQ(rig.record->Description.EPROMVersion, 7);
    }
    {
        Rig rig(PciCamera(EepromMedium::Device81Wide, 30));
        rig.head->Faults().SetI2CNack(81, true);
        EXPECT_EQ(rig.record->LoadFromEEPROM81(false), THeadData::kNoStructureEEPROM);
        // The device has to answer again before the foreign image is tried; otherwise the silence
        // would give the same code as before and the contents would not be looked at.
        rig.head->Faults().SetI2CNack(81, false);
        rig.head->LoadStructureImage(Bytes(2560, 0xFF));
        // Drops the commands of the failed load above, so that the list compared below belongs to
        // the foreign image alone: one pair, 29 and 30, for page 0.
        rig.controller.mailboxCommands.clear();
        EXPECT_EQ(rig.record->LoadFromEEPROM81(false), THeadData::kWrongMaker);
        EXPECT_EQ(rig.controller.mailboxCommands, (std::vector<uint32_t>{29, 30}))
            << "nothing after page 0";
    }
    {
        Rig rig(UsbCamera(12, 30));
        // Version 7 again serves as a marker and has to outlast both failures, the unanswered one
        // and the foreign one.
        rig.record->Description.EPROMVersion = 7;
        rig.head->Faults().SetI2CNack(81, true);
        EXPECT_EQ(rig.record->LoadFromUSBEEPROM(false), THeadData::kNoStructureEEPROM);
        rig.head->Faults().SetI2CNack(81, false);
        rig.head->LoadStructureImage(Bytes(4096, 0xFF));
        EXPECT_EQ(rig.record->LoadFromUSBEEPROM(false), THeadData::kWrongMaker);
        EXPECT_EQ(rig.record->Description.EPROMVersion, 7) << "nothing decoded";
    }
}

TEST(HeadDataEEPROMSources, Device80WithoutTheMakerFallsBackToTheIniFile) {
    Rig rig(PciCamera(EepromMedium::Device80Pages, 30));
    // Eight pages of 0xFF contain no maker text, which sends the load to the INI file. The path
    // set next does not exist, so the error code and text must come from that second attempt.
    rig.head->LoadStructureImage(Bytes(2048, 0xFF));
    rig.controller.iniPath =
        (std::filesystem::path(::testing::TempDir()) / "no-such-detector.ini").string();
    EXPECT_EQ(rig.record->LoadFromEEPROM80(true), THeadData::kIniFileUnreadable);
    EXPECT_EQ(rig.record->GetErrorText(), rig.controller.iniPath);
}

TEST(HeadDataEEPROMSources, Device81ReadsTheSpeedPAGStatePageFromVersion14) {
    OrvelTest::ScopedTimeScale fast(1000.0);
    // The last version without the page and the first one with it. The same entries are given to
    // both heads, so a difference in the result comes from the version.
    for (const uint8_t version : {uint8_t{13}, uint8_t{14}}) {
        Rig rig(PciCamera(EepromMedium::Device81Wide, version,
                          {{"SpeedPAGState", "1.5,2.5"}, {"BaselineTempCalibration", "0.25"}}));
        THeadData& record = *rig.record;
        ASSERT_EQ(record.LoadFromEEPROM81(false), THeadData::kLoaded);
        const bool carried = version >= 14;
        // The second number of the list lands at state index 1. 2.5 and 0.25 have exact binary
        // forms, so comparing floats for equality is sound here.
        EXPECT_EQ(record.Description.SpeedPAGState[0][0][1], carried ? 2.5f : 0.0f);
        EXPECT_EQ(record.Description.BaselineTempCalibration, carried ? 0.25f : 0.0f);
    }
}

TEST(HeadDataEEPROMSources, UsbPatternPrefixesMustStartWithALetter) {
    // Four candidates: one starting with a digit, an empty one, a proper one and one starting with
    // an underscore. A refused prefix becomes empty but keeps its place, so Abc stays at index 2.
    Rig rig(UsbCamera(12, 30, {{"PatternPrefix", "1AB,,Abc,_x"}}));
    ASSERT_EQ(rig.record->LoadFromUSBEEPROM(false), THeadData::kLoaded);
    const auto& prefixes = rig.record->Description.PatternPrefix;
    EXPECT_STREQ(prefixes[0], "");
    EXPECT_STREQ(prefixes[1], "");
    EXPECT_STREQ(prefixes[2], "Abc");
    EXPECT_STREQ(prefixes[3], "");
}

// --- The count-conversion table of a Kolm-L head's CDS page ---

constexpr std::size_t kCDSTableByte = 146;
// 8 rows, 3 gains and 2 states make 48 floats or 192 bytes. From byte 146 the table ends before
// byte 338 counted from the CDS page's start.
constexpr int kKolmLTableEntries = 8 * 3 * 2;

// The record must have been loaded, or given its version and output count, since the map depends
// on them. Without a CDS page the test is marked as failed and 0 is returned, which lets the
// caller run on.
std::size_t CDSPageOffset(const THeadData& record) {
    for (const THeadPagePlace& place : record.MapUSBStructure()) {
        if (place.kind == THeadPageKind::CDS) {
            return place.offset;
        }
    }
    ADD_FAILURE() << "no CDS page";
    return 0;
}

float StoredFloat(const Bytes& image, std::size_t at) {
    float value = 0.0f;
    // Copied and not read through a pointer, because byte 146 of a page is not a multiple of four
    // and a float pointer there would be misaligned.
    std::memcpy(&value, image.data() + at, sizeof value);
    return value;
}

// Entries are numbered as row * 6 + gain * 2 + state. Entry 27 is row 4, gain 1, state 1, and
// entry 30 is row 5, gain 0, state 0. Without a table the answer is -1, which none of the tests
// store.
float TableEntry(const TAcqData& acqData, int entry) {
    const ISensitivityTable* table = SensitivityTableOf(acqData.GetCountConvert());
    return table == nullptr ? -1.0f : table->GetSensitivity(entry / 6, entry / 2 % 3, entry % 2);
}

// Before the sensitivity page (version 30), the CDS page carries the table from byte 146; a
// Kolm-L head's 192 bytes run on for 82 bytes into the front-end gain page that follows.
TEST(HeadDataEEPROMSources, KolmLTableOfTheCDSPageRunsOnIntoTheNextPage) {
    OrvelTest::ScopedTimeScale fast(1000.0);
    for (const uint8_t version : {uint8_t{28}, uint8_t{29}}) {
        SCOPED_TRACE(static_cast<int>(version));
        Rig rig(UsbCamera(26, version));
        ASSERT_EQ(rig.record->LoadFromUSBEEPROM(false), THeadData::kLoaded);
        const std::size_t cds = CDSPageOffset(*rig.record);
        // 33 pages is the whole structure of this head. The size matters, because the final
        // comparison with the encoded image also fails on a different length.
        Bytes image = StructureBytes(*rig.head, 33 * kPage);
        for (int entry = 0; entry < kKolmLTableEntries; ++entry) {
            const float value = 0.5f + static_cast<float>(entry);
            // Entry 27 starts at byte 146 + 108 = 254 and so has two bytes on each page. Its value
            // 27.5 is stored as 00 00 DC 41, and the next page's first signed field therefore
            // reads DC 41, or 16860.
            std::memcpy(image.data() + cds + kCDSTableByte + 4 * entry, &value, sizeof value);
        }
        rig.head->LoadStructureImage(image);

        THeadData& record = rig.NewRecord();
        ASSERT_EQ(record.LoadFromUSBEEPROM(false), THeadData::kLoaded);
        for (int entry = 0; entry < kKolmLTableEntries; ++entry) {
            EXPECT_EQ(TableEntry(*rig.acqData, entry), 0.5f + static_cast<float>(entry))
                << "entry " << entry;
        }
        // The page that follows still gives its own fields from the same bytes.
        EXPECT_EQ(record.Description.ChVGA[0][0][0], StoredValue(image, cds + kPage, -2));
        // Both pages encode into the bytes they share, so the image comes back unchanged only if
        // the table and the front-end gain fields agree on them.
        EXPECT_EQ(record.EncodeUSBStructureImage(), image);
    }
}

// The head's own writer lays the table out the same way: the entries whose bytes the front-end
// gain page leaves free (its bytes 8 to 15) come back from the page after the CDS page.
TEST(HeadDataEEPROMSources, KolmLTableIsWrittenOnIntoThePageAfterTheCDSPage) {
    OrvelTest::ScopedTimeScale fast(1000.0);
    std::string values;
    for (int entry = 0; entry < kKolmLTableEntries; ++entry) {
        // Entry n gets the value n + 1, so a table shifted by one entry would show at once. Whole
        // numbers of this size are exact as floats.
        values += (entry == 0 ? "" : ",") + std::to_string(entry + 1);
    }
    Rig rig(UsbCamera(26, 29, {{"Sensitivities", values}}));
    THeadData& record = *rig.record;
    ASSERT_EQ(record.LoadFromUSBEEPROM(false), THeadData::kLoaded);
    const Bytes image = StructureBytes(*rig.head, 33 * kPage);
    const std::size_t cds = CDSPageOffset(record);
    // Entry 30: bytes 10 to 13 of the next page.
    EXPECT_EQ(StoredFloat(image, cds + kPage + 10), 31.0f);
    EXPECT_EQ(TableEntry(*rig.acqData, 30), 31.0f);
    // Entry 26 fills bytes 250 to 253. Entry 27 would begin at 254 and share its upper half with
    // the front-end gain page.
    EXPECT_EQ(TableEntry(*rig.acqData, 26), 27.0f) << "the last entry wholly on the CDS page";
}

// What the head's writer puts down as the sensitivity table the load reads back as it was: the
// whole table where the image keeps its bytes for the table alone (a page of its own from version
// 30, or the CDS page where the table fits on it), and on a Kolm-L head before version 30 every
// entry that the front-end gain page after the CDS page leaves to it (its bytes 8 to 15).
TEST(HeadDataEEPROMSources, SensitivityTableWrittenByTheHeadsWriterReadsBackTheSame) {
    OrvelTest::ScopedTimeScale fast(1000.0);
    std::vector<int> kolmLEntriesOfTheTable;
    for (int entry = 0; entry <= 26; ++entry) {
        kolmLEntriesOfTheTable.push_back(entry);
    }
    // Entry 30 lies on bytes 10 to 13 of the next page, inside the free bytes 8 to 15. Its
    // neighbours do not fit: entry 29 covers bytes 6 to 9 and entry 31 bytes 14 to 17, so each
    // shares two bytes with other fields.
    kolmLEntriesOfTheTable.push_back(30);
    struct Case {
        const char* name;
        int32_t productId;
        uint8_t version;
        int entries;                // the table's size
        std::vector<int> readBack;  // none: every entry
    };
    const std::vector<Case> cases{
        {"Kolm, version 29: on the CDS page", 12, 29, 24, {}},
        {"Kolm, version 30: a page of its own", 12, 30, 24, {}},
        {"Kolm-L, version 30: a page of its own", 26, 30, kKolmLTableEntries, {}},
        {"Kolm-L, version 29: on into the next page", 26, 29, kKolmLTableEntries,
         kolmLEntriesOfTheTable},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig(UsbCamera(c.productId, c.version));
        ASSERT_EQ(rig.record->LoadFromUSBEEPROM(false), THeadData::kLoaded);
        ISensitivityTable* table = SensitivityTableOf(rig.acqData->GetCountConvert());
        ASSERT_NE(table, nullptr);
        const TSensitivityShape shape = table->GetSensitivityShape();
        // Guards the index arithmetic below: a Kolm table is 4 rows of 3 by 2, or 24 entries, and
        // a Kolm-L table has twice the rows. The 96 bytes of the smaller one end at byte 241 and
        // fit on the CDS page.
        ASSERT_EQ(shape.rows * shape.gains * shape.states, c.entries);
        for (int entry = 0; entry < c.entries; ++entry) {
            ASSERT_EQ(table->SetSensitivity(0.5f + static_cast<float>(entry), entry / 6,
                                            entry / 2 % 3, entry % 2),
                      0);
        }
        // The encoder takes the sensitivities from the table in the acquisition data, so the
        // values just set reach the image without touching the record.
        rig.head->LoadStructureImage(rig.record->EncodeUSBStructureImage());

        // The acquisition data are replaced along with the record, so table points to nothing from
        // here on. TableEntry fetches the new table instead.
        THeadData& again = rig.NewRecord();
        ASSERT_EQ(again.LoadFromUSBEEPROM(false), THeadData::kLoaded);
        std::vector<int> readBack = c.readBack;
        if (readBack.empty()) {
            for (int entry = 0; entry < c.entries; ++entry) {
                readBack.push_back(entry);
            }
        }
        for (const int entry : readBack) {
            EXPECT_EQ(TableEntry(*rig.acqData, entry), 0.5f + static_cast<float>(entry))
                << "entry " << entry;
        }
    }
}

// --- Speed-register records of the PCI media ---

std::vector<HeadStructureEntry> SpeedRecords(int speeds, int amplifiers) {
    std::vector<HeadStructureEntry> entries{
        {"ReadoutSpeeds", std::to_string(speeds)},
        {"Amplifiers", std::to_string(amplifiers)},
        {"SpeedRegisterNames", "EM10,EM5,EM3,EM1,EM0.1,EM0.05,C3,C1,C0.1,LONGNAM"}};
    // Rows are numbered through all amplifiers: with 6 speeds, row 6 is the second amplifier's
    // first speed. The first byte of a row is row + 1 and its third is 100 + row, which lets a
    // test tell which record ended up where.
    for (int row = 0; row < speeds * amplifiers; ++row) {
        entries.push_back({"SpeedRegisters" + std::to_string(row),
                           std::to_string(row + 1) + ",0," + std::to_string(100 + row)});
    }
    return entries;
}

class SpeedRegisterRecords : public ::testing::TestWithParam<EepromMedium> {
protected:
    // The readers take the numbers of speeds and amplifiers from the acquisition data, so both are
    // set first. They may differ from what the head was written with, which the last test uses.
    int32_t Read(Rig& rig, int speeds, int amplifiers) {
        rig.acqData->number_readout_speeds = speeds;
        rig.acqData->mNumAmplifiers = amplifiers;
        return GetParam() == EepromMedium::Device80Pages ? rig.record->ReadSpeedRegisters80()
                                                         : rig.record->ReadSpeedRegisters81();
    }

    static std::vector<int> RowMarks(const TAcqData& acqData, int rows) {
        std::vector<int> marks;
        for (int row = 0; row < rows; ++row) {
            // A row of the table is 43 bytes, and its first byte tells the rows apart. A row that
            // was not read still shows the initial 8.
            marks.push_back(acqData.SpeedRegisterTable[row * 43]);
        }
        return marks;
    }

    OrvelTest::ScopedTimeScale fast{1000.0};
};

TEST_P(SpeedRegisterRecords, OneAmplifierOfFourSpeeds) {
    Rig rig(PciCamera(GetParam(), 30, SpeedRecords(4, 1)));
    Read(rig, 4, 1);
    const TAcqData& acq = *rig.acqData;
    EXPECT_STREQ(acq.SpeedRegisterNames[0], "EM10");
    EXPECT_STREQ(acq.SpeedRegisterNames[3], "EM1");
    EXPECT_STREQ(acq.SpeedRegisterNames[4], "") << "no fifth record";
    EXPECT_EQ(RowMarks(acq, 5), (std::vector<int>{1, 2, 3, 4, 8}));
    EXPECT_EQ(acq.SpeedRegisterTable[3 * 43 + 2], 103);
    EXPECT_EQ(acq.SpeedRegisterTable[3 * 43 + 42], 8) << "a described row keeps its other bytes";
}

TEST_P(SpeedRegisterRecords, PagesHoldFiveRecordsAndTheNamesTenEntries) {
    // Six speeds on two amplifiers: the sixth record of each amplifier has no place on its page,
    // and the second amplifier's fifth record would be the eleventh name.
    Rig rig(PciCamera(GetParam(), 30, SpeedRecords(6, 2)));
    Read(rig, 6, 2);
    const TAcqData& acq = *rig.acqData;
    // The expected 8s are not all alike: row 7 really holds 7 + 1, while rows 5, 10 and 11 show
    // the initial value because their records were not read.
    EXPECT_EQ(RowMarks(acq, 12), (std::vector<int>{1, 2, 3, 4, 5, 8, 7, 8, 9, 10, 8, 8}));
    EXPECT_STREQ(acq.SpeedRegisterNames[4], "EM0.1");
    EXPECT_STREQ(acq.SpeedRegisterNames[5], "") << "not on the page";
    EXPECT_STREQ(acq.SpeedRegisterNames[9], "LONGNAM");
}

TEST_P(SpeedRegisterRecords, MoreSpeedsThanTheTablesHoldStayInside) {
    Rig rig(PciCamera(GetParam(), 30, SpeedRecords(4, 1)));
    // The head was written for 4 speeds on one amplifier, but the reader is told of the largest
    // count on two. Its own limits have to keep it within the page and the table.
    Read(rig, TAcqData::kMaxCombinedSpeeds, 2);
    const TAcqData& acq = *rig.acqData;
    // A page's five records are read (the fifth was never written); the second amplifier's
    // rows would start past the table.
    EXPECT_EQ(RowMarks(acq, 5), (std::vector<int>{1, 2, 3, 4, 0}));
    // 1008 / 43 gives 23 whole rows, with 19 bytes left over. Rows 5 to 22 must still hold the
    // initial value.
    for (int row = 5; row < 1008 / 43; ++row) {
        EXPECT_EQ(acq.SpeedRegisterTable[row * 43], 8) << "row " << row;
    }
}

// Runs each test above once per medium, so both readers must give the same table from the same
// entries.
INSTANTIATE_TEST_SUITE_P(PCIMedia, SpeedRegisterRecords,
                         ::testing::Values(EepromMedium::Device80Pages,
                                           EepromMedium::Device81Wide));

}  // namespace
