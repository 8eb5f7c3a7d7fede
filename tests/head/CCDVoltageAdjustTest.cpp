// The CCD voltage adjusters: the factory, their values and INI keys, loading them from a head INI
// file, and the write of the acquisition set-up to a simulated head.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <typeinfo>
#include <vector>

#include "settings/AcqData.h"
#include "settings/CCDVoltageAdjust.h"
#include "settings/VoltageAdjustValues.h"
#include "sim/head/SimulatedHead.h"
#include "support/SimI2CInterface.h"
#include "support/TempDirectory.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Follows TCCDVoltageAdjust from a product id to the bytes on the I2C bus. Create picks the
// family's adjuster, which holds two values and an enable word; SetValue, SetEnable, LoadFromIni
// or the IVoltageAdjustValues view fill them in. WriteSettingsToHead then takes the adjuster out
// of a TAcqData and sends one of the two values, and the simulated head's bus log shows what went
// out. A new adjuster starts with enable 0, so it has to be enabled before the write has any
// effect.
TEST(CCDVoltageAdjust, FactoryMakesTheAdjusterOfTheThreeFamiliesOnly) {
    const struct {
        int32_t productId;
        const std::type_info* type;
    } cases[] = {
        {5, &typeid(TBrentaCCDVoltageAdjust)},
        {12, &typeid(TKolmCCDVoltageAdjust)},
        {17, &typeid(TVexaUltraCCDVoltageAdjust)},
        {18, &typeid(TVexaUltraCCDVoltageAdjust)},
        {0, nullptr},
        {13, nullptr},
        {22, nullptr},
        {-1, nullptr},
    };
    for (const auto& c : cases) {
        const std::unique_ptr<TCCDVoltageAdjust> adjuster = TCCDVoltageAdjust::Create(c.productId);
        // A null type marks an id without an adjuster. Create returns null for it, so the loop has
        // to move on before the dereferences below.
        if (c.type == nullptr) {
            EXPECT_EQ(adjuster, nullptr) << c.productId;
            continue;
        }
        ASSERT_NE(adjuster, nullptr) << c.productId;
        // typeid on the dereferenced pointer gives the dynamic type, so this tells the derived
        // classes apart although Create returns the base.
        EXPECT_EQ(typeid(*adjuster), *c.type) << c.productId;
        EXPECT_EQ(adjuster->GetValue(0), 0);
        EXPECT_EQ(adjuster->GetValue(1), 0);
        EXPECT_EQ(adjuster->GetEnable(), 0);
    }
}

// SetValue returns its argument even when the index holds nothing, so the result can't tell a
// caller whether the value was stored. Index 2 takes 7 and returns 7, yet GetValue(2) reads 0, and
// the two real slots keep 44 and 12.
TEST(CCDVoltageAdjust, OnlyIndicesZeroAndOneHoldAValue) {
    const auto adjuster = TCCDVoltageAdjust::Create(5);
    EXPECT_EQ(adjuster->SetValue(0, 44), 44);
    EXPECT_EQ(adjuster->SetValue(1, 12), 12);
    EXPECT_EQ(adjuster->SetValue(2, 7), 7);
    EXPECT_EQ(adjuster->SetValue(-1, 9), 9);
    EXPECT_EQ(adjuster->GetValue(0), 44);
    EXPECT_EQ(adjuster->GetValue(1), 12);
    EXPECT_EQ(adjuster->GetValue(2), 0);
    EXPECT_EQ(adjuster->GetValue(-1), 0);
}

// VoltageAdjustValuesOf gives a second interface onto the same adjuster, so what is set through it
// shows at once in GetValue and GetEnable. A null adjuster gives a null result, which callers have
// to check.
TEST(CCDVoltageAdjust, HeadStructureCodeSeesTheSameValues) {
    const auto adjuster = TCCDVoltageAdjust::Create(17);
    IVoltageAdjustValues* values = VoltageAdjustValuesOf(adjuster.get());
    ASSERT_NE(values, nullptr);
    values->SetVoltage(0, 3);
    values->SetVoltage(1, 4);
    values->SetEnable(1);
    EXPECT_EQ(adjuster->GetValue(0), 3);
    EXPECT_EQ(adjuster->GetValue(1), 4);
    EXPECT_EQ(adjuster->GetEnable(), 1);
    EXPECT_EQ(VoltageAdjustValuesOf(nullptr), nullptr);
}

// The zeroed 32 characters hold the longest key checked here with its terminator, so data() reads
// as a C string. EXPECT only records a bad status; the name is still returned and compared.
std::string ValueKey(const TCCDVoltageAdjust& adjuster, int32_t index) {
    std::array<char, 32> key{};
    EXPECT_EQ(adjuster.GetValueKeyName(index, key), 20002u);
    return key.data();
}

std::string EnableKey(const TCCDVoltageAdjust& adjuster) {
    std::array<char, 32> key{};
    EXPECT_EQ(adjuster.GetEnableKeyName(key), 20002u);
    return key.data();
}

// These names tie the adjusters to the head INI files. A key that is not found loads as 0, so a
// renamed key would silently zero the value and, for the enable key, stop the write to the head.
TEST(CCDVoltageAdjust, EachFamilyNamesItsOwnIniKeys) {
    const struct {
        int32_t productId;
        const char* value0;
        const char* value1;
        const char* enable;
    } cases[] = {
        {5, "EMRegR2DCEM", "EMRegR2DCConv", "EMRegR2DCEnable"},
        {12, "EMRegR2DCEM", "EMRegR2DCConv", "EMRegR2DCEnable"},
        {18, "VOD_L", "VOD_H", "VOD_Enable"},
    };
    for (const auto& c : cases) {
        const auto adjuster = TCCDVoltageAdjust::Create(c.productId);
        EXPECT_EQ(ValueKey(*adjuster, 0), c.value0);
        EXPECT_EQ(ValueKey(*adjuster, 1), c.value1);
        EXPECT_EQ(EnableKey(*adjuster), c.enable);
    }
}

TEST(CCDVoltageAdjust, KeyNamesAreCutToTheBufferAndNeedOne) {
    const auto adjuster = TCCDVoltageAdjust::Create(5);
    std::array<char, 6> shortKey{};
    // With the buffer full of x, the terminator can only come from the call: six characters take
    // the five of EMReg and a null.
    shortKey.fill('x');
    EXPECT_EQ(adjuster->GetValueKeyName(0, shortKey), 20002u);
    EXPECT_STREQ(shortKey.data(), "EMReg");

    // Index 2 has no key, yet the call returns 20002 and leaves the buffer as it was. The status
    // alone is no proof that a name was written.
    std::array<char, 4> untouched{'a', 'b', 'c', '\0'};
    EXPECT_EQ(adjuster->GetValueKeyName(2, untouched), 20002u);
    EXPECT_STREQ(untouched.data(), "abc");

    // An empty buffer has no room even for the terminator and is refused, with a different code
    // from each of the two calls.
    EXPECT_EQ(adjuster->GetValueKeyName(0, {}), 20067u);
    EXPECT_EQ(adjuster->GetEnableKeyName({}), 20066u);
}

class CCDVoltageAdjustIni : public ::testing::Test {
protected:
    std::string WriteIni(const std::string& text) {
        const std::filesystem::path path = directory / "head.ini";
        // The temporary stream is destroyed at the end of this statement, which flushes and closes
        // the file before LoadFromIni opens it.
        std::ofstream(path) << text;
        return path.string();
    }

    OrvelTest::TempDirectory directory;
};

// 300 is 0x12C and its low byte 0x2C is 44. The 5 under [Other] must not be picked up, and " 12
// volts" gives 12 because the leading blank and the trailing text are ignored.
TEST_F(CCDVoltageAdjustIni, ValuesKeepTheLowEightBitsOfTheirNumbers) {
    const std::string ini = WriteIni(
        "[Other]\nEMRegR2DCEM=5\n"
        "[Head]\nEMRegR2DCEnable=1\nEMRegR2DCEM=300\nEMRegR2DCConv= 12 volts\n");
    const auto brenta = TCCDVoltageAdjust::Create(5);
    brenta->LoadFromIni("Head", ini.c_str());
    EXPECT_EQ(brenta->GetValue(0), 44);
    EXPECT_EQ(brenta->GetValue(1), 12);
    EXPECT_EQ(brenta->GetEnable(), 1);
}

// -1 keeps its low eight bits and becomes 255, while "high" holds no number and becomes 0. The
// absent VOD_Enable replaces the 9 set beforehand with 0, so loading doesn't keep earlier values
// for missing keys.
TEST_F(CCDVoltageAdjustIni, MissingOrNonNumericValuesBecomeZero) {
    const std::string ini = WriteIni("[Head]\nVOD_L=-1\nVOD_H=high\n");
    const auto vexa = TCCDVoltageAdjust::Create(17);
    vexa->SetEnable(9);
    vexa->LoadFromIni("Head", ini.c_str());
    EXPECT_EQ(vexa->GetValue(0), 255);
    EXPECT_EQ(vexa->GetValue(1), 0);
    EXPECT_EQ(vexa->GetEnable(), 0);
}

// Without a section or a file name the load stops before touching the values, unlike a missing
// key, which zeroes its value.
TEST_F(CCDVoltageAdjustIni, NoSectionOrFileNameLeavesTheValues) {
    const std::string ini = WriteIni("[Head]\nVOD_L=20\n");
    const auto vexa = TCCDVoltageAdjust::Create(17);
    vexa->SetValue(0, 7);
    vexa->LoadFromIni(nullptr, ini.c_str());
    vexa->LoadFromIni("Head", nullptr);
    EXPECT_EQ(vexa->GetValue(0), 7);
}

// The write of the acquisition set-up, onto a simulated head's bus.
class CCDVoltageWrite : public ::testing::Test {
protected:
    static OrvelSim::CameraDescription Camera() {
        OrvelSim::CameraDescription camera;
        camera.section = "Camera1";
        return camera;
    }

    // The starting settings meet every condition for the write, so a test need only change the one
    // it is about. The values 44 and 12 differ so that the byte on the bus tells which was chosen.
    CCDVoltageWrite() {
        settings.mCCDVoltageAdjust = TCCDVoltageAdjust::Create(5);
        settings.mCCDVoltageAdjust->SetValue(0, 44);
        settings.mCCDVoltageAdjust->SetValue(1, 12);
        settings.mCCDVoltageAdjust->SetEnable(1);
        std::strcpy(settings.mSensorName, "CCD-201-797");
        settings.miEPROMVersion = 22;
    }

    // The log grows over the head's lifetime, so the result holds the transfers of all calls so
    // far, oldest first. Only the address is compared, not the direction.
    std::vector<Bytes> WritesToDevice46() {
        std::vector<Bytes> writes;
        for (const OrvelSim::I2CTransfer& transfer : head.Bus().Log().Transfers()) {
            if (transfer.address == 46) {
                writes.push_back(transfer.bytes);
            }
        }
        return writes;
    }

    // The bus is built from the head, and members are constructed in the order of declaration, so
    // the head has to stay first.
    OrvelSim::SimulatedHead head{Camera()};
    OrvelTest::SimI2CInterface bus{head};
    TAcqData settings;
};

// Amplifier 0 sends value 0, which is 44. Amplifiers 1 and 3 both send value 1, which is 12, so
// the amplifier number is not used as an index.
TEST_F(CCDVoltageWrite, SelectedAmplifierChoosesTheValueWrittenToRegister2OfDevice46) {
    settings.mAmplifier = 1;
    EXPECT_EQ(TCCDVoltageAdjust::WriteSettingsToHead(settings, bus), 20002);
    settings.mAmplifier = 0;
    EXPECT_EQ(TCCDVoltageAdjust::WriteSettingsToHead(settings, bus), 20002);
    settings.mAmplifier = 3;
    EXPECT_EQ(TCCDVoltageAdjust::WriteSettingsToHead(settings, bus), 20002);
    EXPECT_EQ(WritesToDevice46(), (std::vector<Bytes>{{2, 12}, {2, 44}, {2, 12}}));
}

TEST_F(CCDVoltageWrite, NothingIsWrittenUnlessEveryConditionHolds) {
    const struct {
        const char* name;
        void (*change)(TAcqData&);
    } cases[] = {
        {"no adjuster", [](TAcqData& s) { s.mCCDVoltageAdjust.reset(); }},
        {"not an EM sensor", [](TAcqData& s) { std::strcpy(s.mSensorName, "CCD-201-785"); }},
        {"structure version 21", [](TAcqData& s) { s.miEPROMVersion = 21; }},
        {"not enabled", [](TAcqData& s) { s.mCCDVoltageAdjust->SetEnable(0); }},
    };
    for (const auto& c : cases) {
        // Each pass starts from new settings, so the change made by one case can't carry over into
        // the next.
        TAcqData changed;
        changed.mCCDVoltageAdjust = TCCDVoltageAdjust::Create(18);
        changed.mCCDVoltageAdjust->SetValue(0, 44);
        changed.mCCDVoltageAdjust->SetEnable(1);
        std::strcpy(changed.mSensorName, settings.mSensorName);
        changed.miEPROMVersion = settings.miEPROMVersion;
        c.change(changed);
        // Skipping the write counts as success, so the status is 20002 either way and only the bus
        // log shows the difference.
        EXPECT_EQ(TCCDVoltageAdjust::WriteSettingsToHead(changed, bus), 20002) << c.name;
        EXPECT_TRUE(WritesToDevice46().empty()) << c.name;
    }
}

// The enable key is among the missing ones and loads as 0, which blocks the write although the
// sensor name and structure version still allow it.
TEST_F(CCDVoltageWrite, IniWithoutTheKeysLeavesTheHeadAlone) {
    OrvelTest::TempDirectory directory;
    const std::filesystem::path ini = directory / "head.ini";
    std::ofstream(ini) << "[Head]\nFormat=512 512\n";
    settings.mCCDVoltageAdjust = TCCDVoltageAdjust::Create(12);
    settings.mCCDVoltageAdjust->LoadFromIni("Head", ini.c_str());
    EXPECT_EQ(TCCDVoltageAdjust::WriteSettingsToHead(settings, bus), 20002);
    EXPECT_TRUE(WritesToDevice46().empty());
}

// The bus's own error code comes back unchanged rather than being mapped to a general one.
TEST_F(CCDVoltageWrite, AFailedWriteIsReported) {
    head.Faults().SetI2CNack(46, true);
    EXPECT_EQ(TCCDVoltageAdjust::WriteSettingsToHead(settings, bus),
              OrvelTest::SimI2CInterface::kNotAcknowledged);
}

}  // namespace
