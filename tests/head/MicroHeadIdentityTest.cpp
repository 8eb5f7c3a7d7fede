// The head identity steps on simulated heads: the model predicates and names, the register table
// length, the intensified head's front-end addresses, the firmware version table, the crop area
// and the Brenta/Kolm sensor readout-mode switch.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "head/MicroSimulation.h"

namespace {

using OrvelTest::MicroPciTest;
using OrvelTest::MicroUsbTest;
using Bytes = std::vector<uint8_t>;

constexpr uint8_t kControl = 112;

// The name is both the key into an expected set and the text shown when a check fails.
struct NamedPredicate {
    const char* name;
    std::function<bool(const Micro&)> predicate;
};

// Two tests loop over this one list, so a predicate added here is checked against the product
// table and against the PCI card at once. It is then expected false for every product whose set
// does not name it.
const std::vector<NamedPredicate>& IdentityPredicates() {
    static const std::vector<NamedPredicate> predicates{
        {"Brenta", [](const Micro& m) { return m.IsBrenta(); }},
        {"Ysolt", [](const Micro& m) { return m.IsYsolt(); }},
        {"DEVIDIZ", [](const Micro& m) { return m.IsDEVIDIZ(); }},
        {"USBIntensifiedHead", [](const Micro& m) { return m.IsUSBIntensifiedHead(); }},
        {"ProductID17", [](const Micro& m) { return m.IsProductID17(); }},
        {"ProductID17Head", [](const Micro& m) { return m.IsProductID17Head(); }},
        {"StatusPollThread", [](const Micro& m) { return m.HasStatusPollThread(); }},
        {"FPGAImageSize", [](const Micro& m) { return m.HasFPGAImageSizeRegister(); }},
        {"I2CCoolerState", [](const Micro& m) { return m.HasI2CCoolerState(); }},
    };
    return predicates;
}

const std::set<std::string> kIdiz{"DEVIDIZ", "USBIntensifiedHead"};

// The names in trueFor must match the list above letter for letter. A name that matches nothing is
// never looked up, so the predicate it was meant for would be expected to answer false.
struct IdentityCase {
    int32_t productId;
    std::set<std::string> trueFor;
};

// Products 12 and 0 have empty sets on purpose: they check that no predicate answers true for a
// product outside its own group. Products 21 and 22 differ only in the status poll thread.
const IdentityCase kIdentityCases[] = {
    {5, {"Brenta"}},
    {9, kIdiz},
    {13, {"Ysolt", "I2CCoolerState"}},
    {14, {"I2CCoolerState"}},
    {15, {"I2CCoolerState"}},
    {17, {"ProductID17", "ProductID17Head", "FPGAImageSize"}},
    {18, {"StatusPollThread", "FPGAImageSize"}},
    {21, {"FPGAImageSize", "I2CCoolerState"}},
    {22, {"StatusPollThread", "FPGAImageSize", "I2CCoolerState"}},
    {26, {"StatusPollThread", "FPGAImageSize", "I2CCoolerState"}},
    {12, {}},
    {0, {}},
};

TEST_F(MicroPciTest, IdentityPredicatesFollowTheProductTable) {
    for (const IdentityCase& product : kIdentityCases) {
        // The product comes from the ini text, so the text is written before the controller is
        // made, and each product gets a new controller.
        WriteIni("[System]\nDemoMode=1\nProductID=" + std::to_string(product.productId) + "\n");
        Micro& micro = MakeMicro();
        for (const auto& [name, predicate] : IdentityPredicates()) {
            EXPECT_EQ(predicate(micro), product.trueFor.count(name) == 1)
                << name << " for product " << product.productId;
        }
    }
}

// Without a demo ini naming a product, the controller stands for a plain PCI card, and all nine
// predicates have to be false.
TEST_F(MicroPciTest, PciCardAnswersNoIdentityPredicate) {
    Micro& micro = MakeMicro();
    for (const auto& [name, predicate] : IdentityPredicates()) {
        EXPECT_FALSE(predicate(micro)) << name;
    }
}

TEST_F(MicroPciTest, RegisterLimitDependsOnProductAndStructureVersion) {
    const struct {
        int32_t productId;
        int32_t version;
        int32_t expected;
    } cases[] = {{26, 42, 63}, {26, 41, 43}, {17, 0, 63}, {18, 41, 63}, {12, 50, 43}};
    for (const auto& c : cases) {
        WriteIni("[System]\nDemoMode=1\nProductID=" + std::to_string(c.productId) + "\n");
        Micro& micro = MakeMicro();
        // Starts at a value that no case expects, so a call that leaves the length alone fails the
        // check.
        int32_t length = -1;
        micro.GetRegisterLimit(c.version, &length);
        EXPECT_EQ(length, c.expected) << "product " << c.productId << " version " << c.version;
        // A null length pointer has to be accepted. There is no result to check; the call must
        // simply return.
        micro.GetRegisterLimit(c.version, nullptr);
    }
}

TEST_F(MicroPciTest, DefaultModelNameAnswersFalse) {
    for (const int32_t productId : {0, 1, 40}) {
        WriteIni("[System]\nDemoMode=1\nProductID=" + std::to_string(productId) + "\n");
        Micro& micro = MakeMicro();
        // False does not mean that no name was set: the default name is still stored, as the next
        // check shows. The return value tells a caller that the product was not matched.
        EXPECT_FALSE(micro.SetModelNameFromProductID());
        EXPECT_STREQ(micro.GetModelName(), "Orvel Dravo") << productId;
    }
}

TEST_F(MicroUsbTest, IntensifiedHeadIsNamedByItsProductId) {
    AttachProgrammedCamera(9);
    Micro& micro = MakeMicro();
    micro.SetModelNameFromProductID();
    EXPECT_STREQ(micro.GetModelName(), "Orvel DEV IDIZ");
}

TEST_F(MicroPciTest, FirmwareVersionIsKeptPerCamera) {
    Micro& micro = OpenMicro();
    uint16_t version = 0;
    uint16_t build = 0;
    EXPECT_EQ(micro.GetHeadFirmwareVersion(version, build), kSuccess);
    EXPECT_EQ(version, 3);
    EXPECT_EQ(build, 163);

    uint16_t stored = 0;
    uint16_t storedBuild = 0;
    // The static lookup needs no controller, only the camera index. It answers with what the
    // instance call above stored for camera 0, so the order of the two calls matters.
    Micro::GetStoredHeadFirmwareVersion(0, stored, storedBuild);
    EXPECT_EQ(stored, 3);
    EXPECT_EQ(storedBuild, 163);
    // No version was read for camera 8 here. The output still holds 3 from the call before, so the
    // 0 shows that the lookup overwrites it.
    Micro::GetStoredHeadFirmwareVersion(8, stored, storedBuild);
    EXPECT_EQ(stored, 0);
}

TEST_F(MicroUsbTest, UsbHeadHasNoFirmwareVersion) {
    AttachProgrammedCamera(12);
    Micro& micro = MakeMicro();
    // Both outputs start at 9, so the zeros below must have been written by the call. A USB head
    // gives success with zeros, not an error.
    uint16_t version = 9;
    uint16_t build = 9;
    EXPECT_EQ(micro.GetHeadFirmwareVersion(version, build), kSuccess);
    EXPECT_EQ(version, 0);
    EXPECT_EQ(build, 0);
    Micro::GetStoredHeadFirmwareVersion(0, version, build);
    EXPECT_EQ(version, 0);
    EXPECT_EQ(build, 0);
}

// --- Head identity and the intensified head's front-end addresses ---

class HeadIdentityTest : public MicroUsbTest {
protected:
    // The head controller of a USB head of `productId` after the identity step with the board
    // revision text `revision` and head structure version `version`.
    Micro& Identified(int32_t productId, const char* revision, int32_t version = 20) {
        AttachProgrammedCamera(productId);
        Micro& micro = MakeMicro();
        TAcqData& settings = Slots().Settings(0);
        // Copies at most one byte less than the field holds, leaving the last byte alone so that a
        // longer text cannot take the place of the terminator.
        std::strncpy(settings.mHeadboard, revision, sizeof settings.mHeadboard - 1);
        settings.miEPROMVersion = version;
        settings.mHeadModel = "DU888_BV";
        // Comes before the identity step, which passes the model name on into the settings.
        micro.SetModelNameFromProductID();
        micro.ApplyHeadIdentity(settings);
        return micro;
    }
};

TEST_F(HeadIdentityTest, IntensifiedHeadTakesItsFrontEndAddressesFromTheRevisionLetter) {
    const struct {
        const char* revision;
        uint8_t mcp;
        // The letter is compared without regard to case. "C" and "E" share gating address 112 but
        // differ in the other one, 72 against 96. "B" and an empty text leave both at 43.
        uint8_t gating;
    } cases[] = {{"E", 96, 112}, {"e", 96, 112}, {"C", 72, 112},
                 {"c", 72, 112}, {"B", 43, 43},  {"", 43, 43}};
    for (const auto& c : cases) {
        const Micro& micro = Identified(9, c.revision);
        EXPECT_EQ(micro.GetFrontEndAddress(), c.mcp) << c.revision;
        EXPECT_EQ(micro.GetFrontEndAddress2(), c.gating) << c.revision;
    }
}

TEST_F(HeadIdentityTest, OtherProductsKeepTheirFrontEndAddresses) {
    // The letter "E" would give 96 and 112 on product 9. Here it must have no effect, since the
    // revision letter counts only for the intensified head.
    const Micro& micro = Identified(12, "E");
    EXPECT_EQ(micro.GetFrontEndAddress(), 43);
    EXPECT_EQ(micro.GetFrontEndAddress2(), 43);
}

// Structure version, head model and board revision go from the settings to the controller, while
// the model name goes from the controller to the settings. The order of calls in the helper makes
// both directions visible.
TEST_F(HeadIdentityTest, IdentityIsCopiedBothWays) {
    const Micro& micro = Identified(9, "E", 23);
    const TAcqData& settings = Slots().Settings(0);
    EXPECT_EQ(micro.GetHeadStructureVersion(), 23);
    EXPECT_STREQ(micro.GetHeadModelText(), "DU888_BV");
    EXPECT_STREQ(micro.GetBoardRevisionText(), "E");
    EXPECT_STREQ(settings.szHead, "Orvel DEV IDIZ");
}

// The first identity step, at version 23, takes "C" from the settings. The second, at version 24,
// no longer takes the text, so "C" stays and the address remains 72, where "E" would have moved it
// to 96.
TEST_F(HeadIdentityTest, RevisionTextIsKeptFromStructureVersion24) {
    Micro& micro = Identified(9, "C", 23);
    TAcqData& settings = Slots().Settings(0);
    std::strncpy(settings.mHeadboard, "E", sizeof settings.mHeadboard - 1);
    settings.miEPROMVersion = 24;
    micro.ApplyHeadIdentity(settings);
    EXPECT_STREQ(micro.GetBoardRevisionText(), "C");
    EXPECT_EQ(micro.GetFrontEndAddress(), 72);
}

// --- Crop area ---

TEST_F(MicroPciTest, CropAreaBecomesTheSizeInUseOnCropCapableHeads) {
    Micro& micro = MakeMicro();
    // Without this flag the crop would not become the size in use, even with crop mode enabled in
    // the settings.
    micro.SetCropModeSupported(true);
    // The two axes are decided separately: with an end of 0 across and 20 down, the width stays
    // 512 while the height becomes 20. The crop start is left at its default, and an end of 50
    // gives a width of 50, so the end pixel is counted in.
    const struct {
        int readMode;
        int acquisitionMode;
        int cropEndX;
        int cropEndY;
        int width;
        int height;
    } cases[] = {
        {4, 1, 50, 20, 50, 20},     // crop applies
        {5, 1, 50, 20, 512, 256},   // read mode above 4: full size
        {5, 6, 50, 20, 50, 20},     // frame-transfer series crops whatever the read mode
        {4, 1, 0, 20, 512, 20},     // no crop width: the width in use
        {4, 1, -30, -5, 512, 256},  // an end before the start counts as no crop
    };
    for (const auto& c : cases) {
        // New settings for each case, because the call overwrites the pixel counts and the next
        // case would otherwise start from a cropped size.
        TAcqData settings;
        settings.no_horizontal_pixels = 512;
        settings.no_vertical_pixels = 256;
        settings.readout_mode = static_cast<uint8_t>(c.readMode);
        settings.mode = static_cast<uint8_t>(c.acquisitionMode);
        settings.crop.SetCropModeEnabled(true);
        settings.crop.SetOriginalCCDXSize(512);
        settings.crop.SetOriginalCCDYSize(256);
        settings.crop.SetCropXEnd(c.cropEndX);
        settings.crop.SetCropYEnd(c.cropEndY);
        micro.ApplyCropArea(settings);
        EXPECT_EQ(settings.no_horizontal_pixels, c.width) << c.readMode << "/" << c.cropEndX;
        EXPECT_EQ(settings.no_vertical_pixels, c.height) << c.readMode << "/" << c.cropEndY;
    }
}

// Crop support is not switched on here, so the size in use must stay as it is. The crop record is
// still filled: original size and crop end both take the full 640 x 480, which describes a crop
// over the whole sensor.
TEST_F(MicroPciTest, CropRecordLearnsTheFullSizeEvenWithoutCropSupport) {
    Micro& micro = MakeMicro();
    TAcqData settings;
    settings.no_horizontal_pixels = 640;
    settings.no_vertical_pixels = 480;
    settings.crop.SetCropModeEnabled(true);
    micro.ApplyCropArea(settings);
    EXPECT_EQ(settings.crop.GetOriginalCCDXSize(), 640);
    EXPECT_EQ(settings.crop.GetCropXEnd(), 640);
    EXPECT_EQ(settings.crop.GetOriginalCCDYSize(), 480);
    EXPECT_EQ(settings.crop.GetCropYEnd(), 480);
    EXPECT_EQ(settings.no_horizontal_pixels, 640);
}

// --- Sensor readout-mode switch ---

class SensorModeTest : public MicroUsbTest {
protected:
    // A Brenta (or `productId`) head reading out through `channel`, identity applied.
    Micro& Prepared(int32_t channel, int32_t structureVersion = 30, int32_t productId = 5) {
        AttachProgrammedCamera(productId);
        Micro& micro = MakeMicro();
        TAcqData& settings = Slots().Settings(0);
        settings.miEPROMVersion = structureVersion;
        // The readout index selects the entry of the channel and speed arrays that counts, so
        // index 0 makes the values below the ones in use.
        settings.readout_index = 0;
        settings.readout_channel[0] = channel;
        settings.readout_speed[0] = 1.0f;
        micro.ApplyHeadIdentity(settings);
        // Clears what attaching and identifying the head put on the bus, so the tests see only the
        // traffic of the mode switch.
        Head().Bus().Log().Clear();
        return micro;
    }

    // The two-byte register writes to the control device, [register, value] each.
    std::vector<Bytes> RegisterWrites() {
        std::vector<Bytes> writes;
        for (const Bytes& write : OrvelTest::WritesTo(Traffic(), kControl)) {
            // A one-byte write only names the register for a following read, so it is left out
            // here. Longer writes are not single register settings either.
            if (write.size() == 2) {
                writes.push_back(write);
            }
        }
        return writes;
    }

    // Each read of register 128 begins with a one-byte write of its number, so counting those
    // writes counts how often the status was polled.
    std::size_t ReadsOf128() {
        std::size_t reads = 0;
        for (const Bytes& write : OrvelTest::WritesTo(Traffic(), kControl)) {
            reads += write == Bytes{128} ? 1 : 0;
        }
        return reads;
    }
};

TEST_F(SensorModeTest, ChannelOneSwitchWaitsForTheHead) {
    Micro& micro = Prepared(1);
    micro.ApplySensorReadoutMode(Slots().Settings(0), false);

    // Register 138 first gets 8 and then 40, which is 8 with bit 5 (32) added. The status poll
    // finds the switch done at the first read.
    EXPECT_EQ(RegisterWrites(), (std::vector<Bytes>{{138, 8}, {138, 40}}));
    EXPECT_EQ(ReadsOf128(), 1u);
    EXPECT_EQ(micro.GetSetupStatus(), Micro::kSetupStatusOk);
    EXPECT_EQ(Slots().Settings(0).mbPatternReload, 0);
}

TEST_F(SensorModeTest, HeadThatNeverFinishesTheSwitchTimesOutAfterAHundredReads) {
    Micro& micro = Prepared(1);
    // The simulated head keeps reporting the switch as pending, so only the limit on the number of
    // reads can end the wait.
    Head().Faults().sensorModeSwitchPending = true;
    micro.ApplySensorReadoutMode(Slots().Settings(0), false);

    EXPECT_EQ(ReadsOf128(), 100u);
    EXPECT_EQ(micro.GetSetupStatus(), Micro::kSetupStatusSwitchTimedOut);
}

// A status that cannot be read ends in the same setup status as a head that never finishes, so a
// caller sees one outcome for both.
TEST_F(SensorModeTest, UnreadableStatusEndsTheWaitAsAFailedSwitch) {
    Micro& micro = Prepared(1);
    Head().Faults().SetI2CNack(kControl, true);
    micro.ApplySensorReadoutMode(Slots().Settings(0), false);
    EXPECT_EQ(micro.GetSetupStatus(), Micro::kSetupStatusSwitchTimedOut);
}

// Structure version 10 stands in contrast to the helper's default of 30, with which the same
// switch ends in the OK status.
TEST_F(SensorModeTest, OldHeadStructureIsReported) {
    Micro& micro = Prepared(1, 10);
    micro.ApplySensorReadoutMode(Slots().Settings(0), false);
    EXPECT_EQ(micro.GetSetupStatus(), Micro::kSetupStatusOldStructure);
}

// The controller remembers the mode it last applied and skips an equal request. The last argument
// overrides that, and the sequence then starts again from its first write.
TEST_F(SensorModeTest, UnchangedModeIsNotSwitchedAgainUnlessForced) {
    Micro& micro = Prepared(1);
    micro.ApplySensorReadoutMode(Slots().Settings(0), false);
    Head().Bus().Log().Clear();

    micro.ApplySensorReadoutMode(Slots().Settings(0), false);
    EXPECT_TRUE(RegisterWrites().empty());

    micro.ApplySensorReadoutMode(Slots().Settings(0), true);
    EXPECT_EQ(RegisterWrites().front(), (Bytes{138, 8}));
}

TEST_F(SensorModeTest, ChannelZeroOnOldFirmwareRestartsThroughRegister135) {
    Micro& micro = Prepared(0);
    micro.ApplySensorReadoutMode(Slots().Settings(0), false);
    // With channel 0 the second write to register 138 is 0 instead of 40. The restart then writes
    // 73 and 89 to register 135; the two differ only in bit 4 (16), which goes from clear to set.
    EXPECT_EQ(RegisterWrites(), (std::vector<Bytes>{{138, 8}, {138, 0}, {135, 73}, {135, 89}}));
}

TEST_F(SensorModeTest, ModeOneRestartPulsesBitThreeOfRegister128) {
    Micro& micro = Prepared(0);
    TAcqData& settings = Slots().Settings(0);
    settings.mSensorModeWord = 1;
    settings.mSensorModeRequest = 1;
    // Bit 0 is set beforehand to show that the restart keeps what the register already holds.
    const uint8_t status[] = {0x01};
    Head().Controller().SetRegister(128, status);
    micro.ApplySensorReadoutMode(settings, false);

    // The pulse is built on the value read, 0x01. Bit 7 is added in both writes and bit 3 only in
    // the first: 0x01 with 0x80 and 0x08 gives 0x89, then 0x81. Register 138 ends at 24, that is 8
    // with bit 4 (16).
    EXPECT_EQ(RegisterWrites(),
              (std::vector<Bytes>{{138, 8}, {128, 0x89}, {128, 0x81}, {138, 24}}));
    // The request is used up by the switch.
    EXPECT_EQ(settings.mSensorModeRequest, 0);
}

// The pulse changes single bits of the value read from register 128. When that read fails there is
// no value to build on, so the register must be left alone and the failure shows in the setup
// status.
TEST_F(SensorModeTest, UnreadableRegisterIsNotRewrittenInTheRestartPulse) {
    Micro& micro = Prepared(0);
    TAcqData& settings = Slots().Settings(0);
    settings.mSensorModeWord = 1;
    settings.mSensorModeRequest = 1;
    Head().Faults().SetI2CNack(kControl, true);
    micro.ApplySensorReadoutMode(settings, false);

    for (const Bytes& write : RegisterWrites()) {
        EXPECT_NE(write.front(), 128) << "a guessed value went to register 128";
    }
    EXPECT_EQ(micro.GetSetupStatus(), Micro::kSetupStatusSwitchTimedOut);
}

TEST_F(SensorModeTest, OtherHeadsAreNotSwitched) {
    // Product 22 with channel 1 and the same structure version that makes a Brenta head switch, so
    // only the product makes the difference.
    Micro& micro = Prepared(1, 30, 22);
    micro.ApplySensorReadoutMode(Slots().Settings(0), false);
    EXPECT_TRUE(Traffic().empty());
    EXPECT_EQ(micro.GetSetupStatus(), Micro::kSetupStatusOk);
}

TEST_F(SensorModeTest, NewFirmwareSelectsTheSpeedRangeOnLaterBoards) {
    AttachProgrammedCamera(12);
    Micro& micro = MakeMicro();
    TAcqData& settings = Slots().Settings(0);
    settings.miEPROMVersion = 30;
    settings.mHeadNewFirmware = 1;
    settings.readout_index = 0;
    settings.readout_channel[0] = 0;
    settings.readout_speed[0] = 10.0f;
    micro.ApplyHeadIdentity(settings);
    const uint8_t boardId[] = {21};
    // The board number is put in register 0 before the log is cleared and the switch runs, so the
    // switch can find it there.
    Head().Controller().SetRegister(0, boardId);
    Head().Bus().Log().Clear();

    micro.ApplySensorReadoutMode(settings, false);

    const std::vector<Bytes> writes = RegisterWrites();
    // Stops the test before the indexing below if too few writes were made. Writes after the third
    // are not checked.
    ASSERT_GE(writes.size(), 3u);
    // The write to register 140 has to come before the two writes to register 138. Those are the
    // same pair that a Brenta head gets for channel 1, although the channel here is 0.
    EXPECT_EQ(writes[0], (Bytes{140, 1}));
    EXPECT_EQ(writes[1], (Bytes{138, 8}));
    EXPECT_EQ(writes[2], (Bytes{138, 40}));
}

}  // namespace
