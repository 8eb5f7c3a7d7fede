// The head controller's product id, its model names and the predicates over it: in demo mode the
// id comes from the INI file, on a PCI card from the device (-1).
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <set>
#include <string>

#include "head/MicroSimulation.h"

namespace {

using OrvelTest::MicroPciTest;
using OrvelTest::MicroUsbTest;

using Predicate = std::function<bool(const Micro&)>;

// Runs one map of named predicates against controllers with different product ids, so a product is
// described by the names that must answer true, and the other names must answer false. The map is
// built on first use and shared by the demo-mode, no-id and PCI tests. Tests that depend on the
// INI file or an attached camera set it up before making the controller, then read the id back and
// look at the predicates or the model name. The last test leaves ids aside and checks that two
// interfaces share one serial number.
const std::map<std::string, Predicate>& Predicates() {
    static const std::map<std::string, Predicate> predicates{
        {"KolmXL", [](const Micro& m) { return m.IsKolmXL(); }},
        {"Kolm", [](const Micro& m) { return m.IsKolm(); }},
        {"KolmL", [](const Micro& m) { return m.IsKolmL(); }},
        {"VexaUltra", [](const Micro& m) { return m.IsVexaUltra(); }},
        {"VexaUltraHead", [](const Micro& m) { return m.IsVexaUltraHead(); }},
        {"VexaUltraModel", [](const Micro& m) { return m.IsVexaUltraModel(); }},
        {"VexaUltraOrKolmL", [](const Micro& m) { return m.IsVexaUltraOrKolmL(); }},
        {"VexaUltraOrOvida", [](const Micro& m) { return m.IsVexaUltraOrOvida(); }},
        {"Ovida", [](const Micro& m) { return m.IsOvida(); }},
        {"USBQuell", [](const Micro& m) { return m.IsUSBQuell(); }},
        {"USBIntensified", [](const Micro& m) { return m.IsUSBIntensifiedHead(); }},
        {"YsoltCCD", [](const Micro& m) { return m.IsYsoltCCD(); }},
        {"TirelOrPemrin", [](const Micro& m) { return m.IsTirelOrPemrin(); }},
        {"ProductID1", [](const Micro& m) { return m.IsProductID1(); }},
        {"I2CCooler", [](const Micro& m) { return m.HasI2CCooler(); }},
        {"USBPlatform", [](const Micro& m) { return m.IsUSBPlatformProduct(); }},
        {"PerChannel0", [](const Micro& m) { return m.HasPerChannelPreAmpGains(0); }},
        {"PerChannel1", [](const Micro& m) { return m.HasPerChannelPreAmpGains(1); }},
        {"PerSpeed", [](const Micro& m) { return m.HasPerSpeedPreAmpGains(); }},
        {"Extended", [](const Micro& m) { return m.HasExtendedGainTables(); }},
    };
    return predicates;
}

// The names in trueFor must match the keys of Predicates() exactly: the test walks the map's keys,
// so a misspelt name here would show up as a predicate that was expected false.
struct ProductCase {
    int32_t productId;
    std::set<std::string> trueFor;
    const char* modelName;
};

// Shared by ids 17 and 18, which answer alike. It has to stand above kProducts, whose initialiser
// copies it.
const std::set<std::string> kVexaUltra{"VexaUltra",        "VexaUltraHead",    "VexaUltraModel",
                                       "VexaUltraOrKolmL", "VexaUltraOrOvida", "I2CCooler",
                                       "USBPlatform",      "PerChannel0",      "PerChannel1",
                                       "PerSpeed",         "Extended"};

// Near relatives differ by single names: 14 has PerChannel0 without PerChannel1, 22 has PerSpeed
// without either. Ids 0 and 1 share a model name, but just 1 answers a predicate.
const ProductCase kProducts[] = {
    {5, {"USBPlatform"}, "Orvel Brenta"},
    {7, {"TirelOrPemrin"}, "Orvel Tirel"},
    {8, {"TirelOrPemrin"}, "Orvel Pemrin"},
    {9, {"USBIntensified"}, "Orvel DEV IDIZ"},
    {12, {"Kolm", "USBPlatform"}, "Orvel Kolm"},
    {13, {"I2CCooler", "USBPlatform", "PerChannel0", "PerChannel1"}, "Orvel Ysolt"},
    {14, {"Ovida", "VexaUltraOrOvida", "I2CCooler", "USBPlatform", "PerChannel0"}, "Orvel Ovida"},
    {15, {"USBQuell", "I2CCooler", "USBPlatform"}, "Orvel USB Quell"},
    {17, kVexaUltra, "Orvel Vexa Ultra"},
    {18, kVexaUltra, "Orvel Vexa Ultra"},
    {21,
     {"YsoltCCD", "I2CCooler", "USBPlatform", "PerChannel0", "PerChannel1", "Extended"},
     "Orvel Ysolt CCD"},
    {22, {"KolmXL", "I2CCooler", "USBPlatform", "PerSpeed", "Extended"}, "Orvel Kolm-XL"},
    {26,
     {"KolmL", "VexaUltraOrKolmL", "I2CCooler", "USBPlatform", "PerChannel0", "PerChannel1",
      "PerSpeed", "Extended"},
     "Orvel Kolm-L"},
    {1, {"ProductID1"}, "Orvel Dravo"},
    {0, {}, "Orvel Dravo"},
};

TEST_F(MicroPciTest, EachProductIdAnswersItsFamilyPredicatesInDemoMode) {
    for (const ProductCase& product : kProducts) {
        // Written before the controller is made, so the id is in place whenever the file is read.
        WriteIni("[System]\nDemoMode=1\nProductID=" + std::to_string(product.productId) + "\n");
        Micro& micro = MakeMicro();
        // No product has this id, so an output argument left untouched fails the check below.
        int32_t productId = -999;
        EXPECT_EQ(micro.GetProductID(productId), kSuccess);
        EXPECT_EQ(productId, product.productId);
        for (const auto& [name, predicate] : Predicates()) {
            // Membership in the set is the expected answer, which tests both directions: for
            // product 12, Kolm must be true and KolmL false.
            EXPECT_EQ(predicate(micro), product.trueFor.count(name) == 1)
                << name << " for product " << product.productId;
        }
        // The static lookup takes the id directly and does not depend on the controller's state.
        EXPECT_STREQ(Micro::ModelNameOfProduct(product.productId), product.modelName);
    }
}

TEST_F(MicroPciTest, DemoModeWithoutProductIdHasNoFamily) {
    WriteIni("[System]\nDemoMode=1\n");
    Micro& micro = MakeMicro();

    int32_t productId = -999;
    micro.GetProductID(productId);
    // A missing ProductID key reads as 0, an id that belongs to no family.
    EXPECT_EQ(productId, 0);
    for (const auto& [name, predicate] : Predicates()) {
        EXPECT_FALSE(predicate(micro)) << name;
    }
}

TEST_F(MicroPciTest, PciCardReportsMinusOneAndIsNamedAsTheDefaultModel) {
    Micro& micro = MakeMicro();

    // Starts at 0 because the expected answer is -1; starting there would hide a call that wrote
    // nothing.
    int32_t productId = 0;
    micro.GetProductID(productId);
    EXPECT_EQ(productId, -1);
    for (const auto& [name, predicate] : Predicates()) {
        EXPECT_FALSE(predicate(micro)) << name;
    }
    // No model belongs to -1, so the name falls back to the one that ids 0 and 1 also get.
    micro.SetModelNameOfProduct(productId);
    EXPECT_STREQ(micro.GetModelName(), "Orvel Dravo");
}

TEST_F(MicroPciTest, UsbAndNotProductOneNeedsBothTheUsbFlagAndAnotherProduct) {
    // The rows with product 1 fail on the id even with the flag set, and 5 without the flag fails
    // on the flag. Id 0 counts as another product, so it passes.
    const struct {
        int productId;
        int usb;
        bool expected;
    } cases[] = {{1, 1, false}, {5, 1, true}, {0, 1, true}, {5, 0, false}, {1, 0, false}};
    for (const auto& c : cases) {
        WriteIni("[System]\nDemoMode=1\nProductID=" + std::to_string(c.productId) + "\n");
        Micro& micro = MakeMicro();
        // Setting the flag by hand lets the PCI fixture cover both interface states for the same
        // id.
        micro.SetUSB(c.usb);
        EXPECT_EQ(micro.IsUSBAndNotProductID1(), c.expected)
            << "product " << c.productId << ", USB " << c.usb;
    }
}

TEST_F(MicroUsbTest, UsbCameraReportsTheProductIdOfItsDevice) {
    // The camera is attached before the controller is made, and its id is what GetProductID must
    // return; this test writes no INI file.
    AttachProgrammedCamera(26);
    Micro& micro = MakeMicro();

    int32_t productId = 0;
    EXPECT_EQ(micro.GetProductID(productId), kSuccess);
    EXPECT_EQ(productId, 26);
    EXPECT_TRUE(micro.IsKolmL());
    EXPECT_TRUE(micro.IsUSBAndNotProductID1());
    micro.SetModelNameOfProduct(productId);
    EXPECT_STREQ(micro.GetModelName(), "Orvel Kolm-L");
}

TEST_F(MicroPciTest, SerialNumberIsOneValueWhicheverInterfaceSetsIt) {
    Micro& micro = MakeMicro();
    // A serial number nobody has set reads as 0, so the start value has to be something else.
    int32_t serial = -1;
    micro.GetCameraSerialNumber(serial);
    EXPECT_EQ(serial, 0);

    // The casts pick which base interface's setter is called. Setting through one and reading
    // through another shows that both reach the same stored number.
    static_cast<IHeadController&>(micro).SetCameraSerialNumber(9702);
    micro.GetCameraSerialNumber(serial);
    EXPECT_EQ(serial, 9702);

    static_cast<IHeadSetup&>(micro).SetCameraSerialNumber(1234);
    // This getter returns the number instead of filling an argument; it must see the value set
    // through the other interface.
    EXPECT_EQ(static_cast<IHeadController&>(micro).GetCameraSerialNumber(), 1234);
}

}  // namespace
