// GetCapabilities on simulated PCI and USB EMCCD cameras brought up by Initialize: the words a
// record's size reaches, the bits a caller had set cleared, and the slots without a capability
// record.
#include <gtest/gtest.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <ostream>
#include <string>

#include "api/CameraSlots.h"
#include "api/ShippedCameraFixture.h"
#include "api/orvelsdk.h"
#include "ddg/ICCDClassicDDGControlInterface.h"
#include "support/ScopedWorkingDirectory.h"

namespace {

constexpr uint32_t kPreset = 0xDEADBEEFu;

CapabilitiesRecord PresetRecord(uint32_t size) {
    CapabilitiesRecord caps;
    std::array<uint32_t, 13> words;
    words.fill(kPreset);
    std::memcpy(&caps, words.data(), sizeof(caps));
    caps.Size = size;
    return caps;
}

// The words after Size, in record order.
std::array<uint32_t, 12> WordsOf(const CapabilitiesRecord& caps) {
    std::array<uint32_t, 13> all;
    std::memcpy(all.data(), &caps, sizeof(caps));
    std::array<uint32_t, 12> words;
    std::copy(all.begin() + 1, all.end(), words.begin());
    return words;
}

// default.ini's EMCCD-family PCI head (detector.ini's flag), brought up by Initialize.
using ApiCapabilitiesPciTest = OrvelTest::ApiShippedPciTest;

}  // namespace

TEST_F(ApiCapabilitiesPciTest, FullRecordGetsTwelveWordsOfTheSequencerFamily) {
    InitializeShippedCamera();
    CapabilitiesRecord caps = PresetRecord(52);
    ASSERT_EQ(GetCapabilities(&caps), 20002u);
    EXPECT_EQ(caps.Size, 52u);
    EXPECT_EQ(caps.CameraType, 1u);
    EXPECT_EQ(caps.MaxReadoutRate, 27000000u) << "the controller's fast image is in";
    for (const uint32_t word : WordsOf(caps)) {
        EXPECT_NE(word, kPreset) << "every word is assigned whole";
    }
    EXPECT_EQ(caps.AcqModes & 0xFu, 0xFu);
    EXPECT_EQ(caps.ReadModes & 0x7u, 0x7u);
    EXPECT_EQ(caps.TriggerModes & 0x13u, 0x13u);
    EXPECT_EQ(caps.GetFunctions & 0xFu, 0xDu) << "0x1, 0x4 and 0x8, never 0x2";
    EXPECT_EQ(caps.Features & 0x400007u, 0x400007u);
    EXPECT_EQ(caps.PixelMode & 0x10009u, 0u);
    EXPECT_EQ(caps.FTReadModes & 0x8u, 0u);
    EXPECT_TRUE(Log().HasParamsAndResult("GetCapabilities"));
    EXPECT_EQ(Log().RecordsOf("GetCapabilities").back(), "Result: ui ret[ 20002 ]");
}

TEST_F(ApiCapabilitiesPciTest, SizeReachesAPrefixOfTheWords) {
    InitializeShippedCamera();
    CapabilitiesRecord full = PresetRecord(52);
    ASSERT_EQ(GetCapabilities(&full), 20002u);
    const std::array<uint32_t, 12> expected = WordsOf(full);

    struct Case {
        uint32_t size;
        std::size_t filled;
    };
    for (const Case c : {Case{0, 0}, Case{4, 0}, Case{7, 0}, Case{8, 1}, Case{20, 4}, Case{21, 4},
                         Case{23, 4}, Case{51, 11}, Case{1000, 12}}) {
        CapabilitiesRecord caps = PresetRecord(c.size);
        ASSERT_EQ(GetCapabilities(&caps), 20002u) << c.size;
        EXPECT_EQ(caps.Size, c.size);
        const std::array<uint32_t, 12> words = WordsOf(caps);
        for (std::size_t i = 0; i < words.size(); ++i) {
            EXPECT_EQ(words[i], i < c.filled ? expected[i] : kPreset)
                << "size " << c.size << ", word " << i;
        }
    }
}

TEST_F(ApiCapabilitiesPciTest, NullRecordAndSlotsWithoutCapabilities) {
    CapabilitiesRecord caps = PresetRecord(52);
    EXPECT_EQ(GetCapabilities(nullptr), 20075u) << "the state comes first";
    EXPECT_EQ(GetCapabilities(&caps), 20075u);

    WriteIni(DetectorIni());
    {
        const OrvelTest::ScopedWorkingDirectory directory(Directory());
        ASSERT_EQ(InitializeDevice(Directory().string().c_str()), 20002u);
    }
    EXPECT_EQ(GetCapabilities(&caps), 20013u) << "InitializeDevice builds no capabilities";
    EXPECT_EQ(WordsOf(caps), WordsOf(PresetRecord(52))) << "record untouched";
    ASSERT_EQ(ShutDown(), 20002u);

    InitializeShippedCamera();
    EXPECT_EQ(GetCapabilities(nullptr), 20066u);
    EXPECT_EQ(Log().RecordsOf("GetCapabilities").back(), "Result: ui ret[ 20066 ]");
}

TEST_F(ApiCapabilitiesPciTest, PatternFileNameKeepsItsCase) {
    InitializeShippedCamera();
    const std::string name = gSlotAcqData[0]->mMasterPatternFile;
    ASSERT_NE(name, "");
    CapabilitiesRecord caps = PresetRecord(52);
    ASSERT_EQ(GetCapabilities(&caps), 20002u);
    EXPECT_EQ(gSlotAcqData[0]->mMasterPatternFile, name);
}

// The sequencer-family heads of the shipped PCI descriptions, on the newer controller (hardware
// word 38, "KCB-31") that loads the fast FPGA image, or on a high-speed card that has its own.
struct ReadoutRateCase {
    const char* system;
    uint32_t cardType;  // 0: as the description has it; 1: a high-speed card
    uint32_t rate;
};

class ApiMaxReadoutRateTest : public ApiCapabilitiesPciTest,
                              public ::testing::WithParamInterface<ReadoutRateCase> {
protected:
    const char* SystemFile() const override { return GetParam().system; }
    OrvelSim::PciCardSettings CardSettings() const override {
        OrvelSim::PciCardSettings card = ApiCapabilitiesPciTest::CardSettings();
        if (GetParam().cardType != 0) {
            card.cardType = GetParam().cardType;
        }
        return card;
    }
};

TEST_P(ApiMaxReadoutRateTest, FastReadoutFollowsTheControllersImage) {
    InitializeShippedCamera();
    ASSERT_EQ(gSlotCapabilities[0]->GetCameraType(), 2);
    CapabilitiesRecord caps = PresetRecord(52);
    ASSERT_EQ(GetCapabilities(&caps), 20002u);
    EXPECT_EQ(caps.MaxReadoutRate, GetParam().rate);
}

INSTANTIATE_TEST_SUITE_P(Systems, ApiMaxReadoutRateTest,
                         ::testing::Values(ReadoutRateCase{"default.ini", 0, 27000000},
                                           ReadoutRateCase{"pci-795.ini", 0, 27000000},
                                           ReadoutRateCase{"pci-srn285.ini", 0, 27000000},
                                           ReadoutRateCase{"default.ini", 1, 35000000}));

using ApiCapabilitiesUsbTest = OrvelTest::ApiShippedUsbTest;

TEST_F(ApiCapabilitiesUsbTest, UsbEMCCDCameraReportsItsFamilyType) {
    Micro& micro = InitializeShippedCamera();
    CapabilitiesRecord caps = PresetRecord(52);
    ASSERT_EQ(GetCapabilities(&caps), 20002u);
    EXPECT_EQ(caps.CameraType, 13u) << "Kolm";
    EXPECT_EQ(caps.MaxReadoutRate, 0u);
    EXPECT_EQ(caps.Features2 & 0x1u, 0x1u);
    EXPECT_TRUE(micro.HasFastReadout()) << "reached through its USB library";
    EXPECT_EQ(caps.SetFunctions & 0x4000u, 0x4000u) << "set up over USB by InitializeDevice";
}

// usb-intensified.ini's USB Quell head (product 15): Initialize turns its Strobex setting on.
class ApiCapabilitiesUsbQuellTest : public ApiCapabilitiesUsbTest {
protected:
    OrvelSim::CameraDescription UsbCamera() const override {
        return OrvelTest::ShippedCamera("usb-intensified.ini", 0);
    }
};

TEST_F(ApiCapabilitiesUsbQuellTest, StrobexSettingIsReportedSettableAndReadable) {
    Micro& micro = InitializeShippedCamera();
    ASSERT_TRUE(micro.IsUSBQuell());
    CapabilitiesRecord caps = PresetRecord(52);
    ASSERT_EQ(GetCapabilities(&caps), 20002u);
    EXPECT_EQ(caps.CameraType, 18u);
    EXPECT_EQ(caps.SetFunctions & 0x80000u, 0x80000u);
    EXPECT_EQ(caps.GetFunctions & 0x400u, 0x400u);
    EXPECT_EQ(gSlotAcqData[0]->MCPType, 1) << "its tube gates the MCP too";
}

namespace {

// What a program sees of a camera's operation type: the settings' value, the camera type, the
// delay generator's control object and the timings of a short exposure.
struct Observed {
    int32_t operation = 0;
    uint32_t cameraType = 0;
    bool classicDelayGenerator = false;
    float exposure = 0.0f;
    float accumulate = 0.0f;
    float kinetic = 0.0f;
    bool operator==(const Observed&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Observed& seen) {
    return out << "operation " << seen.operation << ", camera type " << seen.cameraType
               << (seen.classicDelayGenerator ? ", classic delay generator" : "") << ", timings "
               << seen.exposure << " / " << seen.accumulate << " / " << seen.kinetic;
}

// default.ini's PCI head, which describes itself, under a detector.ini of the operation type the
// test chooses: Initialize replaces that type with the class the head's model gives (4 for its
// "QU8" prefix, 5 for an intensified head's "QH7"), and the camera type, the delay generator's
// choice and the timing clock follow the head's.
class ApiOperationTypeTest : public OrvelTest::ApiShippedPciTest {
protected:
    std::string DetectorIni() const override {
        return "[System]\nOperation=" + std::to_string(mIniOperation) +
               "\nHead=EMCCD\n[EMCCD]\nEMCCDRegisterSize=536\n";
    }

    // What a program sees of the camera brought up over detector.ini's `operation`; with
    // `timings`, those of an exposure whose cycle a 10 kHz clock would round up to a whole tenth
    // of a millisecond.
    Observed StartWith(int operation, bool timings = true) {
        mIniOperation = operation;
        InitializeShippedCamera();
        Observed seen;
        seen.operation = Settings().SystemOperation;
        CapabilitiesRecord caps = PresetRecord(52);
        EXPECT_EQ(GetCapabilities(&caps), 20002u);
        seen.cameraType = caps.CameraType;
        seen.classicDelayGenerator =
            dynamic_cast<TICCDClassicDDGControlInterface*>(gSlotDDGControl[0].get()) != nullptr;
        if (!timings) {
            return seen;
        }
        EXPECT_EQ(SetAcquisitionMode(1), 20002u);
        EXPECT_EQ(SetExposureTime(0.00123f), 20002u);
        EXPECT_EQ(PrepareAcquisition(), 20002u);
        EXPECT_EQ(GetAcquisitionTimings(&seen.exposure, &seen.accumulate, &seen.kinetic), 20002u);
        return seen;
    }

private:
    int mIniOperation = 4;
};

// The same head with the model prefix of an intensified head.
class ApiIntensifiedModelTest : public ApiOperationTypeTest {
protected:
    OrvelSim::CameraDescription Camera() const override {
        OrvelSim::CameraDescription camera = ApiOperationTypeTest::Camera();
        camera.structure.push_back({"HeadModelPrefix", "QH7"});
        return camera;
    }
};

}  // namespace

TEST_F(ApiOperationTypeTest, TheHeadsClassReplacesDetectorIniOperation) {
    const Observed ordinary = StartWith(4);
    EXPECT_EQ(ordinary.operation, 4);
    EXPECT_EQ(ordinary.cameraType, 1u) << "an EMCCD-family head";
    EXPECT_FALSE(ordinary.classicDelayGenerator);
    // 1 would make a camera of type 0, 2 one timed on a 10 kHz clock, 5 a classic intensified
    // camera with its delay generator: the head says otherwise.
    for (const int operation : {1, 2, 5}) {
        EXPECT_EQ(StartWith(operation), ordinary) << "detector.ini's operation " << operation;
    }
}

TEST_F(ApiIntensifiedModelTest, AnIntensifiedHeadsModelMakesAnIntensifiedSystem) {
    const Observed intensified = StartWith(4, false);
    EXPECT_EQ(intensified.operation, 5);
    EXPECT_EQ(intensified.cameraType, 2u);
    EXPECT_TRUE(intensified.classicDelayGenerator);
}
