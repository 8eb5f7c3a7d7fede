// What the head controller reads from the head's records when a camera comes up, on simulated
// PCI and USB heads: the temperature circuit version and the temperature device it calls for,
// the sensor size the head structure records and the circular buffer made for it, the head's two
// texts, the frame status length handed to the device, and a USB series started through the
// shutter switch.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "acquisition/AcqMem.h"
#include "device/Device.h"
#include "head/MicroSimulation.h"
#include "head/SensorCompensation.h"
#include "support/ResultCodes.h"
#include "support/WaitUntil.h"
#include "util/ByteOrder.h"

namespace {

using Bytes = std::vector<uint8_t>;

constexpr uint32_t kNotSupported = 20991;
constexpr uint32_t kInitialisationFailed = 20990;

// A USB Kolm-XL head (its structure has the camera configuration page) of structure version 33
// with the given temperature circuit version (1: the equation temperature path, sensor 24 and
// set point 65).
OrvelSim::CameraDescription CameraWithCircuit(uint16_t circuit) {
    OrvelSim::CameraDescription camera = OrvelTest::MicroUsbCamera(22);
    camera.structureVersion = 33;
    // Version 1 comes with the choice of the equation path, while higher versions are added as a
    // field of the structure. Version 0 adds nothing, so it is the case of a head without a
    // recorded circuit.
    if (circuit == 1) {
        camera.temperature.path = OrvelSim::TemperaturePath::Equation;
    } else if (circuit > 1) {
        camera.structure.push_back({"TemperatureCircuitVersion", std::to_string(circuit)});
    }
    return camera;
}

struct CircuitCase {
    uint16_t circuit;
    uint32_t result;
    bool device;
};

// GoogleTest finds this function through the namespace of its argument, so it has to stay next to
// the type. Without it a failing case would be shown as raw bytes.
void PrintTo(const CircuitCase& c, std::ostream* out) {
    *out << "circuit " << c.circuit;
}

class ProductFlagTest : public OrvelTest::MicroUsbTest,
                        public ::testing::WithParamInterface<CircuitCase> {};

TEST_P(ProductFlagTest, CircuitVersionDecidesTheTemperatureDevice) {
    OrvelSim::UsbCameraOptions options;
    options.programmed = true;
    AttachCamera(CameraWithCircuit(GetParam().circuit), options);
    Micro& micro = MakeMicro();
    ASSERT_TRUE(micro.LoadFirmware());
    ASSERT_EQ(micro.OpenDevice(false), kSuccess);
    // Opening the device causes traffic of its own; the check on address 24 below must see only
    // what reading the flag sends.
    Head().Bus().Log().Clear();
    TAcqData& settings = Slots().Settings(0);

    EXPECT_EQ(micro.ReadHeadProductFlag(), GetParam().result);

    // The circuit is recorded whatever the result, so version 2 is stored even though it is
    // refused.
    EXPECT_EQ(settings.mAdditionalDataFlags[1], GetParam().circuit);
    EXPECT_EQ(settings.mAdditionalDataFlags[2], 1) << "the version this system drives";
    EXPECT_EQ(micro.GetTemperatureDevice() != nullptr, GetParam().device);
    const auto configured = OrvelTest::WritesTo(Traffic(), 24);
    // Building the temperature device sends one byte, 136, to the sensor. Without a device the
    // sensor must not be addressed at all.
    EXPECT_EQ(configured, GetParam().device ? std::vector<Bytes>{{136}} : std::vector<Bytes>{});
    if (GetParam().device) {
        // The second call finds the device already in place and answers "not supported", although
        // the circuit is the same one that succeeded before.
        EXPECT_EQ(micro.ReadHeadProductFlag(), kNotSupported) << "the device is built once";
    }
}

// Version 0 succeeds without a device, version 1 succeeds with one, and version 2 fails without
// one. Success alone therefore does not mean that a temperature device exists.
INSTANTIATE_TEST_SUITE_P(Circuits, ProductFlagTest,
                         ::testing::Values(CircuitCase{0, kSuccess, false},
                                           CircuitCase{1, kSuccess, true},
                                           CircuitCase{2, kNotSupported, false}));

// A PCI EMCCD head whose structure (version 33) records a 32 x 16 sensor.
class HeadRecordTest : public OrvelTest::MicroPciTest {
protected:
    OrvelSim::CameraDescription Camera() const override {
        OrvelSim::CameraDescription camera = OrvelTest::MicroPciCamera();
        camera.structureVersion = 33;
        return camera;
    }

    Micro& Open(bool vexa) {
        Micro& micro = MakeMicro();
        EXPECT_EQ(micro.OpenDevice(false), kSuccess);
        micro.SetEMCCDHead(vexa);
        // The settings start at 64 x 64, unlike the recorded 32 x 16, so a test can tell whether
        // the size was taken from the head or left alone.
        Settings().no_horizontal_pixels = 64;
        Settings().no_vertical_pixels = 64;
        return micro;
    }
    TAcqData& Settings() { return Slots().Settings(0); }
    // Overwrites the Format pair of the structure's description page (page 1, bytes 8 to 15).
    void RecordFormat(int32_t width, int32_t height) {
        std::array<uint8_t, 8> bytes{};
        OrvelUtility::StoreLittleEndian32(bytes.data(), static_cast<uint32_t>(width));
        OrvelUtility::StoreLittleEndian32(bytes.data() + 4, static_cast<uint32_t>(height));
        // Pages are 256 bytes long, so page 1 starts at 256 and the pair at 264. The width fills
        // the first four bytes and the height the next four, both lowest byte first.
        Head().StructureEeprom().Load(bytes, Head().StructureOffset() + 256 + 8);
    }
};

TEST_F(HeadRecordTest, SensorSizeComesFromTheHeadStructure) {
    Open(true);

    EXPECT_EQ(TheMicro().LoadHeadRecord(), kSuccess);

    EXPECT_EQ(Settings().no_horizontal_pixels, 32);
    EXPECT_EQ(Settings().no_vertical_pixels, 16);
}

// The head holds the same 32 x 16 record as in the test above. Only the flag decides whether it
// replaces the size in the settings, and loading succeeds either way.
TEST_F(HeadRecordTest, WithoutTheVexaFlagTheSettingsKeepTheirSize) {
    Open(false);

    EXPECT_EQ(TheMicro().LoadHeadRecord(), kSuccess);

    EXPECT_EQ(Settings().no_horizontal_pixels, 64);
    EXPECT_EQ(Settings().no_vertical_pixels, 64);
}

TEST_F(HeadRecordTest, RecordedSizeThatMakesNoFrameIsRefused) {
    // The last two pairs catch checks made on the product alone: -4 times -4 is a positive 16, and
    // 70000 times 70000 is 4900000000, which no longer fits 32 bits and would wrap to 605032704.
    const std::pair<int32_t, int32_t> sizes[] = {{0, 16}, {32, -1}, {-4, -4}, {70000, 70000}};
    for (const auto& [width, height] : sizes) {
        // Opened again for each pair, which also puts the settings back to 64 x 64 for the checks
        // at the end of the loop.
        Open(true);
        RecordFormat(width, height);

        EXPECT_EQ(TheMicro().LoadHeadRecord(), kInitialisationFailed) << width << " x " << height;

        EXPECT_EQ(Settings().no_horizontal_pixels, 64);
        EXPECT_EQ(Settings().no_vertical_pixels, 64);
    }
}

TEST_F(HeadRecordTest, HeadTextsGoToRegisters170And171WhenFlagged) {
    Micro& micro = Open(true);
    std::memcpy(Settings().mVClockConfig, "ABCDEFGHIJKLMNOPQR", 18);
    std::memcpy(Settings().mHClockConfig, "0123456789", 10);
    Head().Bus().Log().Clear();

    micro.WriteHeadStrings(Settings());
    EXPECT_TRUE(OrvelTest::WritesTo(Traffic(), 112).empty()) << "flag clear";

    Settings().mClockConfigsEnabled = 1;
    micro.WriteHeadStrings(Settings());
    const auto writes = OrvelTest::WritesTo(Traffic(), 112);
    ASSERT_EQ(writes.size(), 2u);
    // 0xAA is register 170 and 0xAB is 171. The register byte and the text are separate literals
    // because a hex escape takes in all hex digits that follow it, and here "ABCDEF" or
    // "0123456789" would become part of it.
    EXPECT_EQ(std::string(writes[0].begin(), writes[0].end()),
              "\xAA"
              "ABCDEFGHIJKLMNOPQR");
    EXPECT_EQ(std::string(writes[1].begin(), writes[1].end()),
              "\xAB"
              "0123456789");
}

class UsbHeadRecordTest : public OrvelTest::MicroUsbTest {
protected:
    Micro& Open(const OrvelSim::CameraDescription& camera) {
        OrvelSim::UsbCameraOptions options;
        options.programmed = true;
        AttachCamera(camera, options);
        Micro& micro = MakeMicro();
        EXPECT_TRUE(micro.LoadFirmware());
        EXPECT_EQ(micro.OpenDevice(false), kSuccess);
        return micro;
    }
};

// The shipped Kolm-XL: its compensation table is loaded and switched on, and its sensor size
// comes from its head structure.
TEST_F(UsbHeadRecordTest, KolmXLLoadsAndEnablesItsCompensationTable) {
    Micro& micro = Open(OrvelSim::SimulationDescriptionReader::ReadFile(
                            OrvelTest::ShippedSystems() / "usb-kolm-xl.ini")
                            .cameras.at(0));
    micro.SetEMCCDHead(true);
    Head().Bus().Log().Clear();

    EXPECT_EQ(micro.LoadHeadRecord(), kSuccess);

    const auto enables = OrvelTest::WritesTo(Traffic(), 112);
    // The two enable writes show that the table was switched on but not that it holds anything, so
    // a lookup at -60 follows, which has to succeed and give 16 words.
    EXPECT_EQ(enables, (std::vector<Bytes>{{236, 255}, {237, 255}}));
    std::vector<uint32_t> words;
    EXPECT_EQ(micro.GetSensorCompensation()->GetCoefficients(-60, 0, 0, 0, 0, words),
              TSensorCompensation::kOk);
    EXPECT_EQ(words.size(), 16u);
    EXPECT_EQ(Slots().Settings(0).no_horizontal_pixels, 1024);
    EXPECT_EQ(Slots().Settings(0).no_vertical_pixels, 1024);
}

// The frame status length by head family, as the USB device is told it.
TEST_F(UsbHeadRecordTest, HeadFamiliesAnnounceTheirFrameStatusBlock) {
    struct Case {
        int32_t productId;
        uint8_t boardRevision;
        uint32_t length;
    };
    // For product 5 the length follows the board revision: 24 gives 0, 26 gives 72 and 27 gives
    // 82. At the same revision 25, product 14 announces 40 and product 12 announces 72, so both
    // inputs matter.
    const Case cases[] = {{5, 26, 72}, {5, 24, 0}, {5, 27, 82}, {14, 25, 40}, {12, 25, 72}};
    for (const Case& c : cases) {
        OrvelSim::CameraDescription camera = OrvelTest::MicroUsbCamera(c.productId);
        camera.boardRevision = c.boardRevision;
        Micro& micro = Open(camera);
        // The length depends on the board revision, so the board number has to be read from the
        // head before the timing code is set.
        micro.ReadFrontEndBoardId();

        micro.SetDeviceTimingCode();

        EXPECT_EQ(micro.GetDevice()->GetMetaDataBlockSize(), c.length)
            << "product " << c.productId << ", revision " << int{c.boardRevision};
    }
}

// The USB EMCCD camera of usb-emccd.ini acquiring a prepared kinetic series: its shutter switch
// lets the start through and the frames reach the store.
class UsbAcquisitionTest : public OrvelTest::MicroUsbTest {};

TEST_F(UsbAcquisitionTest, StartedSeriesDeliversItsFrames) {
    constexpr uint32_t kImages = 3;
    constexpr uint32_t kPixels = 32 * 16;
    OrvelSim::UsbCameraOptions options;
    options.programmed = true;
    AttachCamera(OrvelTest::MicroUsbCamera(), options);
    Micro& micro = MakeMicro();
    ASSERT_TRUE(micro.LoadFirmware());
    ASSERT_EQ(micro.OpenDevice(false), kSuccess);
    micro.SetEMCCDHead(true);
    // The buffer, the settings and the image size must agree: 32 x 16 is 512 pixels, the same
    // number given to SetImageSize below.
    ASSERT_EQ(micro.AllocateAcquisitionBuffer(kPixels, 16), kSuccess);
    micro.StartEventThread();
    TAcqData& settings = Slots().Settings(0);
    settings.no_horizontal_pixels = 32;
    settings.no_vertical_pixels = 16;
    settings.sub_images = {TTrackArea{1, 16, 32, 1, 1, 1}};
    settings.mode = 3;
    settings.number_in_series = kImages;
    settings.no_of_accumulations = 1;
    settings.exposure_time = 0.01f;
    settings.kinetic_cycle_time = 0.1f;
    settings.shutter.mode = 4;
    micro.ApplyShutterSettings(settings);
    micro.SetImageSize(0, kPixels);
    // Preparation comes first, then the memory for the series, then the start. The log is cleared
    // after both, so the shutter writes counted below come from the start alone.
    ASSERT_EQ(micro.PrepareAcquisition(settings, true), kSuccess);
    ASSERT_EQ(micro.PrepareAcquisitionMemory(), kSuccess);
    Head().Bus().Log().Clear();

    EXPECT_EQ(micro.StartAcquisition(), kSuccess);
    std::size_t shutterWrites = 0;
    for (const Bytes& write : OrvelTest::WritesTo(Traffic(), 112)) {
        // Counts two-byte writes to register 54. Exactly one is expected, so a start that wrote
        // the shutter twice would fail as well.
        shutterWrites += write.size() == 2 && write[0] == 54 ? 1 : 0;
    }
    EXPECT_EQ(shutterWrites, 1u) << "the shutter opened by the start";

    auto* const store = micro.GetAcqMem()->GetStore32Handle()->mp_store;
    uint32_t first = 0;
    uint32_t last = 0;
    // Frames arrive while the test goes on, so the range in the store is asked for repeatedly
    // until the third image is there. If the wait runs out, the check after it reports the last
    // image reached.
    OrvelTest::WaitUntil([&] {
        AcqMemStoreGetImageRange32(store, first, last);
        return last >= kImages;
    });
    // The wait accepts three or more, while this check demands exactly three: the series must not
    // deliver images beyond its length.
    EXPECT_EQ(last, kImages);
    micro.AbortAcquisition();
}

}  // namespace
