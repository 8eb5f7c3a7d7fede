// The head controller's access to its device on a simulated PCI card: opening it, the DMA size
// of the driver's registry parameters, the driver version and the acquisition buffer.
#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <string>

#include "head/MicroSimulation.h"
#include "support/ScopedEnvironment.h"

namespace {

using OrvelTest::MicroPciTest;

// The tests open the simulated card through the controller and compare two views of the result:
// what the getters return, and what the driver and card counted in handles, requests and mapped
// memory. For the DMA size, a registry file is written first, because each OpenDevice call reads
// it, even when the device is already open. Failed opens and demo mode are covered too, where the
// device must stay closed.
constexpr uint32_t kReleaseRequest = 0x222294;

// A registry of the test's own (the store lives under XDG_CONFIG_HOME).
class MicroRegistryTest : public MicroPciTest {
protected:
    // Each call replaces the whole file. The stream is a temporary that closes at the end of the
    // statement, so the text is on disk before a following OpenDevice looks for it.
    void WriteRegistry(const std::string& text) {
        std::filesystem::create_directories(Directory() / "config" / "orvel");
        std::ofstream(Directory() / "config" / "orvel" / "registry.ini", std::ios::trunc) << text;
    }

private:
    // The base fixture is constructed before this member, so Directory() is usable here. The path
    // has to match the one WriteRegistry uses.
    OrvelTest::ScopedEnvironment mConfigHome{"XDG_CONFIG_HOME",
                                             (Directory() / "config").string().c_str()};
};

TEST_F(MicroPciTest, OpeningCopiesTheCardIdentificationAndClosingReleasesTheDevice) {
    Micro& micro = MakeMicro();

    EXPECT_EQ(micro.OpenDevice(false), kSuccess);

    EXPECT_TRUE(micro.IsDeviceOpen());
    EXPECT_EQ(Driver().OpenHandles(), 1u);
    // The card answers words {1, 2, 0x00030004}: the second word comes first.
    EXPECT_EQ(micro.GetPCIResources(), (std::array<int32_t, 4>{2, 1, 3, 4}));
    DestroyMicro();
    EXPECT_EQ(Card().RequestCount(kReleaseRequest), 1u);
}

TEST_F(MicroPciTest, DeviceThatDoesNotOpenStaysClosedWithItsCode) {
    Driver().SetOpenError(1, 5);
    Micro& micro = MakeMicro();

    EXPECT_EQ(micro.OpenDevice(false), 302u);

    EXPECT_FALSE(micro.IsDeviceOpen());
    // 65535 in all four places marks an identification that was not read, since the open failed
    // first.
    EXPECT_EQ(micro.GetPCIResources(), (std::array<int32_t, 4>{65535, 65535, 65535, 65535}));
}

TEST_F(MicroRegistryTest, SecondOpenKeepsTheDeviceButReadsTheDMASizeAgain) {
    WriteRegistry(
        "[SYSTEM\\CurrentControlSet\\Services\\OrvelWDM\\Parameters]\n"
        "DMASizeBYTES = hex:00,00,40,00\n");
    Micro& micro = OpenMicro();
    // The bytes 00,00,40,00 are taken lowest first: 0x00400000 is 4194304.
    EXPECT_EQ(micro.GetDMASize(), 4194304.0);
    // Counted after the first open, so the comparison below detects any request added by the
    // second one.
    const uint32_t opens = Card().RequestCount(0x222314);

    WriteRegistry(
        "[SYSTEM\\CurrentControlSet\\Services\\OrvelWDM\\Parameters]\n"
        "DMASizeBYTES = dword:00800000\n");
    EXPECT_EQ(micro.OpenDevice(false), kSuccess);

    EXPECT_EQ(micro.GetDMASize(), 8388608.0);
    EXPECT_EQ(Card().RequestCount(0x222314), opens) << "the card was not asked for its type again";
    EXPECT_EQ(Driver().OpenHandles(), 1u);
}

// "hex:" followed by `count` bytes that are 0 but for `first` at the front and `last` at the end.
std::string HexBytes(std::size_t count, const char* first, const char* last) {
    std::string text = std::string("hex:") + first;
    // Writes the bytes between the two ends: a count of 9 gives seven zeros. The count must be at
    // least 2, because `first` and `last` are both written in any case.
    for (std::size_t i = 1; i + 1 < count; ++i) {
        text += ",00";
    }
    return text + "," + last;
}

// The OEM key is consulted only if the maker's key is absent. A maker's key without the value
// gives 0. Longer values keep growing by powers of 256: five bytes give 4194304 + 4294967296, and
// a 1 in the ninth byte gives 2 to the power of 64, which is why the size is a double. 256 bytes
// are still read, 257 are not.
TEST_F(MicroRegistryTest, DMASizeComesFromTheMakersKeyOrElseTheOemKey) {
    const std::string maker = "[SYSTEM\\CurrentControlSet\\Services\\OrvelWDM\\Parameters]\n";
    const std::string longest = maker + "DMASizeBYTES = " + HexBytes(256, "07", "00") + "\n";
    const std::string tooLong = maker + "DMASizeBYTES = " + HexBytes(257, "07", "00") + "\n";
    const std::string farByte = maker + "DMASizeBYTES = " + HexBytes(9, "00", "01") + "\n";
    const struct {
        const char* what;
        std::string registry;
        double size;
    } cases[] = {
        {"maker's key",
         "[SYSTEM\\CurrentControlSet\\Services\\OrvelWDM\\Parameters]\n"
         "DMASizeBYTES = dword:00400000\n",
         4194304.0},
        {"OEM key",
         "[SYSTEM\\CurrentControlSet\\Services\\oemWDM\\Parameters]\n"
         "DMASizeBYTES = dword:00100000\n",
         1048576.0},
        {"maker's key without the value",
         "[SYSTEM\\CurrentControlSet\\Services\\OrvelWDM\\Parameters]\nOther = dword:1\n"
         "[SYSTEM\\CurrentControlSet\\Services\\oemWDM\\Parameters]\n"
         "DMASizeBYTES = dword:00100000\n",
         0.0},
        {"two bytes",
         "[SYSTEM\\CurrentControlSet\\Services\\OrvelWDM\\Parameters]\n"
         "DMASizeBYTES = hex:00,10\n",
         4096.0},
        {"more than a 32-bit number",
         "[SYSTEM\\CurrentControlSet\\Services\\OrvelWDM\\Parameters]\n"
         "DMASizeBYTES = hex:00,00,40,00,01\n",
         4299161600.0},
        {"nine bytes, the last one 1", farByte, 18446744073709551616.0},
        {"256 bytes", longest, 7.0},
        {"257 bytes: beyond the read buffer, ignored", tooLong, 0.0},
        {"no registry", "", 0.0},
    };
    for (const auto& c : cases) {
        // The empty text of the last case leaves an empty file, so nothing from the case before
        // remains.
        WriteRegistry(c.registry);
        EXPECT_EQ(MakeMicro().OpenDevice(false), kSuccess) << c.what;
        EXPECT_EQ(TheMicro().GetDMASize(), c.size) << c.what;
    }
}

TEST_F(MicroPciTest, DriverVersionIsVersionThreeTwoWithTheKernelDriversBuild) {
    Card().SetDriverVersion((58u << 16) | 1050u);
    Micro& micro = OpenMicro();

    uint32_t version = 0;
    EXPECT_EQ(micro.GetDriverVersion(version), kSuccess);

    // Only the low 16 bits of the kernel driver's number survive, 1050. Its upper half, 58, is
    // replaced by 3 and 2.
    EXPECT_EQ(version, 0x03020000u + 1050u);
    // The version is also stored under the camera's index, while index 8 yields 0.
    EXPECT_EQ(Micro::GetStoredDriverVersion(0), version);
    EXPECT_EQ(Micro::GetStoredDriverVersion(8), 0u);
}

TEST_F(MicroPciTest, AcquisitionBufferIsMappedByTheDriver) {
    Micro& micro = OpenMicro();

    EXPECT_EQ(micro.AllocateAcquisitionBuffer(32, 16), kSuccess);

    EXPECT_GT(Card().MapSize(), 0u);
}

TEST_F(MicroPciTest, DemoModeNeitherOpensNorAllocates) {
    WriteIni("[System]\nDemoMode=1\n");
    Micro& micro = MakeMicro();

    // Success here means only that nothing went wrong: the checks below show that no handle was
    // opened and no memory mapped.
    EXPECT_EQ(micro.OpenDevice(false), kSuccess);
    EXPECT_EQ(micro.AllocateAcquisitionBuffer(32, 16), kSuccess);

    EXPECT_FALSE(micro.IsDeviceOpen());
    EXPECT_EQ(Driver().OpenHandles(), 0u);
    EXPECT_EQ(Card().MapSize(), 0u);
}

TEST_F(MicroPciTest, DeviceItemsAndAcquisitionStateComeFromTheCard) {
    Card().SetItem(69, 66);
    Micro& micro = OpenMicro();

    // Starts at 0, so a query that reports success without filling it in would be noticed.
    uint8_t item = 0;
    EXPECT_EQ(micro.QueryDeviceItem(69, item), kSuccess);
    EXPECT_EQ(item, 66);
    EXPECT_EQ(micro.GetAcquisitionState(), 1) << "idle";
}

}  // namespace
