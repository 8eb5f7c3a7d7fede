// The head controller's construction (transport choice, INI switches, companions, the outdated
// driver warning) and destruction (the close-time writes of EMCCD heads), against simulated
// cameras.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "acquisition/AcqMem.h"
#include "device/DevicePCI.h"
#include "device/DeviceTables.h"
#include "device/DeviceUSB.h"
#include "head/MicroSimulation.h"
#include "head/ReadoutAreaRecord.h"
#include "sim/system/SimulatedDeviceManager.h"
#include "util/OrvelException.h"

namespace {

using OrvelTest::MicroPciTest;
using OrvelTest::MicroTest;
using OrvelTest::MicroUsbTest;
using OrvelTest::WritesTo;
using Bytes = std::vector<uint8_t>;

// The tests build a head controller through the fixture, with the INI text, slot settings and
// simulated devices prepared beforehand, because the constructor is where they take effect.
// Construction tests then compare its getters with that setup, and failed constructions are turned
// into a plain code. Destruction tests open the device, set the EMCCD flag and cooler mode, call
// DestroyMicro, and read the outcome from the simulated bus, card and slot, which outlive the
// controller. User messages go through a static recorder that a scope object installs and removes.
constexpr uint8_t kControlDevice = 112;

// What the user was shown in place of a message box.
struct Notices {
    // Joins the caption in front of the text, so a case compares one string such as "USB Status:
    // Please install ...". The views are copied into an owned string, because they need not
    // outlive the call.
    static void Record(std::string_view text, std::string_view caption) {
        shown.push_back(std::string(caption) + ": " + std::string(text));
    }
    // Static because Record has no object to write to. The list therefore survives from one test
    // to the next until a new NoticeCapture clears it.
    static inline std::vector<std::string> shown;
};

// Must be constructed before the controller whose messages are wanted, since the driver warning
// comes during construction. The destructor removes the recorder but leaves the list as it is.
class NoticeCapture {
public:
    NoticeCapture() {
        Notices::shown.clear();
        Micro::SetUserNotifier(&Notices::Record);
    }
    ~NoticeCapture() { Micro::SetUserNotifier(nullptr); }
};

// Gives the code of a refused construction, or 0 when the constructor completes. The controller
// lives only inside the try block, and exceptions of other types pass on to the test framework.
int32_t CodeOfConstruction(const std::string& iniPath, int32_t slot) {
    try {
        Micro micro(iniPath.c_str(), slot, nullptr);
    } catch (const TOrvelException& error) {
        return error.GetCode();
    }
    return 0;
}

TEST_F(MicroPciTest, PciCameraGetsAClosedPciDeviceThatTheAcquisitionMemoryAllocatesFrom) {
    Micro& micro = MakeMicro();

    EXPECT_FALSE(micro.IsUSB());
    ASSERT_NE(dynamic_cast<DevicePCI*>(micro.GetDevice()), nullptr);
    EXPECT_FALSE(micro.IsDeviceOpen());
    EXPECT_EQ(Driver().OpenHandles(), 0u);
    ASSERT_NE(micro.GetAcqMem(), nullptr);
    uint32_t deviceMB = 0;
    micro.GetDevice()->GetMemorySizeMB(deviceMB);
    // One frame is 1024 pixels of 4 bytes, 4096 bytes in all, so each megabyte of device memory
    // must yield 256 frames. The 64-bit product in the expectation keeps a size of 4096 MB or more
    // from wrapping.
    ASSERT_EQ(micro.GetAcqMem()->CreateCircularStore32(1024, 1, &micro), TAcqMem::kCreated);
    EXPECT_EQ(micro.GetAcqMem()->GetCircularBuffer()->GetCapacity(),
              uint64_t{deviceMB} * 1048576 / (1024 * 4))
        << "the ring is laid over the device's acquisition memory";
    uint8_t value = 0;
    // Construction alone does not open the device, so a read must come back with this code instead
    // of a value.
    EXPECT_EQ(micro.I2CRead(kControlDevice, 0, value), 20013u)
        << "the mailbox needs the open device";
}

TEST_F(MicroUsbTest, UsbCameraInItsSlotGetsAUsbDevice) {
    AttachProgrammedCamera();
    Micro& micro = MakeMicro(0);

    EXPECT_TRUE(micro.IsUSB());
    EXPECT_NE(dynamic_cast<DeviceUSB*>(micro.GetDevice()), nullptr);
}

// The single attached camera takes slot 0, so index 1 finds no USB camera and falls back to PCI
// instead of failing.
TEST_F(MicroUsbTest, SlotBeyondTheAttachedUsbCamerasBecomesAPciCamera) {
    AttachProgrammedCamera();
    Micro& micro = MakeMicro(1);

    EXPECT_FALSE(micro.IsUSB());
    EXPECT_NE(dynamic_cast<DevicePCI*>(micro.GetDevice()), nullptr);
}

// Probes the first index beyond each end of the valid range, 0 to kCameraCount - 1. Both give the
// same code.
TEST_F(MicroTest, CameraIndexOutsideTheSlotsIsRefused) {
    EXPECT_EQ(CodeOfConstruction(IniPath(), -1), 101);
    EXPECT_EQ(CodeOfConstruction(IniPath(), Micro::kCameraCount), 101);
}

// Only slot 2 loses its record. Slot 3 still constructs, which shows that the check looks at the
// requested slot alone.
TEST_F(MicroTest, SlotWithoutSettingsRecordIsRefused) {
    Slots().RemoveSettings(2);

    EXPECT_EQ(CodeOfConstruction(IniPath(), 2), 100);
    EXPECT_EQ(CodeOfConstruction(IniPath(), 3), 0);
}

TEST_F(MicroPciTest, CoolerModeStartsFromBitOneOfDebug) {
    // The mode is (Debug >> 1) & 1: 6 is binary 110 and gives 1, while 4 is binary 100 and gives
    // 0. The other bits must not matter.
    const struct {
        int debug;
        int32_t coolerMode;
    } cases[] = {{0, 0}, {1, 0}, {2, 1}, {3, 1}, {6, 1}, {4, 0}};
    for (const auto& c : cases) {
        WriteIni("[System]\nDebug=" + std::to_string(c.debug) + "\n");
        EXPECT_EQ(MakeMicro().GetCoolerMode(), c.coolerMode) << "Debug=" << c.debug;
    }
}

TEST_F(MicroPciTest, DemoModeAndMetadataComeFromTheIni) {
    EXPECT_FALSE(MakeMicro().IsDemoMode());
    EXPECT_FALSE(TheMicro().IsMetaDataEnabled());

    WriteIni("[System]\nDemoMode=1\nMSTimings=1\n");
    // A second controller is built because the switches are expected to be picked up at
    // construction. MSTimings is the key behind the metadata flag.
    EXPECT_TRUE(MakeMicro().IsDemoMode());
    EXPECT_TRUE(TheMicro().IsMetaDataEnabled());
}

TEST_F(MicroPciTest, OutdatedDriverWarningIsShownOncePerHeadControllerWithoutUsbCamera) {
    // The outdated description stands second, so the search has to go past the first entry. Both
    // this list and the capture must exist before MakeMicro.
    const OrvelSim::SimulatedDeviceManager devices({"Mouse", "Orvel Spectroscopy V2"});
    const NoticeCapture capture;

    MakeMicro();
    EXPECT_STREQ(TheMicro().GetModelName(), "Orvel Spectroscopy V2");
    MakeMicro();

    // Two constructions give two identical entries: the warning is neither repeated within one
    // controller nor suppressed for the next.
    EXPECT_EQ(Notices::shown,
              (std::vector<std::string>(
                  2, "USB Status: Please install new USB driver for this software")));
}

TEST_F(MicroUsbTest, OutdatedDriverWarningIsNotShownWithASupportedUsbCamera) {
    const OrvelSim::SimulatedDeviceManager devices({"Orvel Spectroscopy"});
    const NoticeCapture capture;
    AttachProgrammedCamera();

    MakeMicro();

    EXPECT_TRUE(Notices::shown.empty());
}

TEST_F(MicroPciTest, DriverDescriptionsMatchOnlyAsWholeTexts) {
    // The first entry contains the searched text as a prefix and the second differs from it only
    // in case, so a substring search or a case-blind comparison would wrongly match.
    const OrvelSim::SimulatedDeviceManager devices(
        {"Orvel Spectroscopy V2 (old)", "orvel spectroscopy"});
    const NoticeCapture capture;

    Micro& micro = MakeMicro();

    EXPECT_TRUE(Notices::shown.empty());
    EXPECT_FALSE(micro.FindUSBDriverDevice("Orvel Spectroscopy"));
    EXPECT_TRUE(micro.FindUSBDriverDevice("orvel spectroscopy"));
    // A null name is answered with false.
    EXPECT_FALSE(micro.FindUSBDriverDevice(nullptr));
}

TEST_F(MicroPciTest, OnlyKolmXLHeadsGetASensorCompensation) {
    const struct {
        int productId;
        bool compensation;
    } cases[] = {{22, true}, {12, false}, {26, false}, {0, false}};
    // The product number is given together with DemoMode. The last check drops both keys, so the
    // number then comes from the card.
    for (const auto& c : cases) {
        WriteIni("[System]\nDemoMode=1\nProductID=" + std::to_string(c.productId) + "\n");
        EXPECT_EQ(MakeMicro().GetSensorCompensation() != nullptr, c.compensation)
            << "product " << c.productId;
    }
    WriteIni("[System]\n");
    EXPECT_EQ(MakeMicro().GetSensorCompensation(), nullptr) << "a PCI card reports -1";
}

TEST_F(MicroPciTest, EachPortModeStartsWithTheSettingsImageArea) {
    // All six values are set before construction, and neighbouring fields differ, so that a
    // swapped start, end or binning would show.
    TAcqData& settings = Slots().Settings(0);
    settings.FullImageHStart = 3;
    settings.FullImageHEnd = 30;
    settings.FullImageHBin = 2;
    settings.FullImageVStart = 4;
    settings.FullImageVEnd = 12;
    settings.FullImageVBin = 4;

    Micro& micro = MakeMicro();

    for (int32_t mode = 0; mode < Micro::kPortModes; ++mode) {
        const TReadoutAreaRecord* area = micro.GetPortModeArea(mode);
        ASSERT_NE(area, nullptr);
        EXPECT_EQ(area->FirstColumn(), 3);
        EXPECT_EQ(area->LastColumn(), 30);
        EXPECT_EQ(area->HorizontalBinning(), 2);
        EXPECT_EQ(area->FirstRow(), 4);
        EXPECT_EQ(area->LastRow(), 12);
        EXPECT_EQ(area->VerticalBinning(), 4);
    }
    // Indexes off either end give null and are not clamped to a valid mode, so callers have to
    // check the pointer.
    EXPECT_EQ(micro.GetPortModeArea(3), nullptr);
    EXPECT_EQ(micro.GetPortModeArea(-1), nullptr);
}

TEST(ReadoutAreaRecord, SetStoresTheAreaInTheApiOrderAndAppliesIt) {
    TAcqData settings;
    TReadoutAreaRecord area(settings);

    // The argument order is horizontal binning, vertical binning, first and last column, first and
    // last row. The record writes through to the settings it was constructed with, so those must
    // outlive it.
    area.Set(2, 4, 1, 512, 1, 256);

    EXPECT_EQ(settings.FullImageHBin, 2);
    EXPECT_EQ(settings.FullImageVBin, 4);
    EXPECT_EQ(settings.FullImageHStart, 1);
    EXPECT_EQ(settings.FullImageHEnd, 512);
    EXPECT_EQ(settings.FullImageVStart, 1);
    EXPECT_EQ(settings.FullImageVEnd, 256);
}

TEST(ReadoutAreaRecord, ApplyPutsBackWhatAnotherModeChanged) {
    TAcqData settings;
    TReadoutAreaRecord single(settings);
    TReadoutAreaRecord dual(settings);
    single.Set(1, 1, 1, 100, 1, 50);
    // Both records share one settings object, so this Set overwrites the area of `single`: the
    // last column goes from 100 to 60. Each record keeps its own copy, from which Apply restores
    // 100.
    dual.Set(2, 2, 5, 60, 7, 40);

    single.Apply();

    EXPECT_EQ(settings.FullImageHEnd, 100);
    EXPECT_EQ(settings.FullImageVEnd, 50);
    EXPECT_EQ(settings.FullImageHBin, 1);
}

// --- Destruction ---

TEST_F(MicroPciTest, EmccdHeadWritesTheCloseSequenceAndReleasesThePatternGenerator) {
    Micro& micro = OpenMicro();
    micro.SetEMCCDHead(true);
    micro.SetCoolerMode(1);
    // Cleared after opening, so that the log holds nothing but the traffic of the destructor.
    Head().Bus().Log().Clear();
    // Taken as a baseline, so that pulses from opening the device do not count against the close.
    const uint32_t resetsBefore = Card().Registers().ResetPulses();

    DestroyMicro();

    // The order matters as well as the content: registers 41 and 42 are zeroed twice before 35 and
    // 36 are zeroed once.
    EXPECT_EQ(WritesTo(Traffic(), kControlDevice),
              (std::vector<Bytes>{{41, 0}, {42, 0}, {41, 0}, {42, 0}, {35, 0}, {36, 0}}));
    EXPECT_EQ(Slots().Generator(0).releases, 1);
    EXPECT_EQ(Card().Registers().ResetPulses(), resetsBefore) << "the cooling keeps running";
    EXPECT_EQ(Card().RequestCount(0x222294), 1u) << "the device link is closed";
}

TEST_F(MicroPciTest, CoolingGoesDownOnCloseWhenTheCoolerModeIsZero) {
    Micro& micro = OpenMicro();
    micro.SetEMCCDHead(true);
    micro.SetCoolerMode(0);
    const uint32_t resetsBefore = Card().Registers().ResetPulses();

    DestroyMicro();

    // The record is kept per camera index outside the controller, which is why it can still be
    // read after DestroyMicro.
    const OrvelDevice::TemperatureSetPointRecord& record = OrvelDevice::TemperatureSetPoint(0);
    EXPECT_EQ(record.setPoint, 20) << "no target was set: the highest settable temperature";
    EXPECT_EQ(record.companionValue, -20);
    // Exactly one reset pulse is added on this path, whereas cooler mode 1 adds none.
    EXPECT_EQ(Card().Registers().ResetPulses(), resetsBefore + 1);
}

TEST_F(MicroPciTest, HeadThatIsNotEmccdGetsNoCloseWrites) {
    // The EMCCD flag is left as opening set it, and the close is expected to treat the head as an
    // ordinary one.
    OpenMicro();
    Head().Bus().Log().Clear();

    DestroyMicro();

    EXPECT_TRUE(WritesTo(Traffic(), kControlDevice).empty());
    EXPECT_EQ(Slots().Generator(0).releases, 0);
}

TEST_F(MicroPciTest, HeadControllerThatNeverOpenedItsDeviceClosesNothing) {
    MakeMicro().SetEMCCDHead(false);

    DestroyMicro();

    // The release request belongs to an open device. Without an open there is nothing to release,
    // and no bus traffic may occur either.
    EXPECT_EQ(Card().RequestCount(0x222294), 0u);
    EXPECT_TRUE(Traffic().empty());
}

}  // namespace
