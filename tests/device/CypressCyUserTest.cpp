// The Cypress driver library binding over the fake libcyuser: complete binding, initialisation,
// and the driver-version answers.
#include "device/CypressCyUser.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "UsbSimulation.h"
#include "sim/usb/UsbDeviceProfile.h"

using OrvelSim::FakeLibraryMonitor;
using OrvelSim::UsbDeviceProfile;
using OrvelTest::SimLibsPath;
using OrvelTest::SimLibsVariant;

namespace {

class CyUserBinding : public OrvelTest::UsbBusTest {};

TEST_F(CyUserBinding, BindsAllEntryPointsAndInitialisesOnce) {
    CypressCyUser binding(SimLibsPath(), true);
    EXPECT_TRUE(binding.IsLoaded());
    EXPECT_EQ(FakeLibraryMonitor::CallCount("cyUserInitialise"), 1u);
    EXPECT_EQ(FakeLibraryMonitor::CallCount("cyUserFinalise"), 0u);
}

TEST_F(CyUserBinding, LibraryLackingAnUnusedEntryPointStaysUnbound) {
    CypressCyUser binding(TPathString(SimLibsVariant("cyuser-partial").c_str()), true);
    EXPECT_FALSE(binding.IsLoaded());
    EXPECT_EQ(FakeLibraryMonitor::CallCount("cyUserInitialise"), 0u);
    char version[16] = "unchanged";
    EXPECT_EQ(binding.GetDriverVersion(version), 20003u);
    int32_t tooOld = 7;
    EXPECT_EQ(binding.IsDriverTooOld(tooOld), 20003u);
    EXPECT_EQ(tooOld, 0);
}

TEST_F(CyUserBinding, VersionTextCarriesAllSixteenBitsOfTheBuild) {
    FakeLibraryMonitor::SetCyUserDriverVersion(0x01060600);
    CypressCyUser binding(SimLibsPath(), true);
    char version[16] = {};
    ASSERT_EQ(binding.GetDriverVersion(version), 20002u);
    EXPECT_STREQ(version, "1.6.1536.0");

    // A short buffer gets what fits and its terminator.
    char shortText[4] = {'x', 'x', 'x', 'x'};
    ASSERT_EQ(binding.GetDriverVersion(shortText), 20002u);
    EXPECT_STREQ(shortText, "1.6");
}

TEST_F(CyUserBinding, DriversBelow1_6_1319AreTooOld) {
    CypressCyUser binding(SimLibsPath(), true);
    const struct {
        uint32_t word;
        int32_t tooOld;
    } cases[] = {{0x01060527, 0}, {0x01060526, 1}, {0x00FFFFFF, 1}, {0x02000000, 0}};
    for (const auto& versionCase : cases) {
        FakeLibraryMonitor::SetCyUserDriverVersion(versionCase.word);
        int32_t tooOld = -1;
        ASSERT_EQ(binding.IsDriverTooOld(tooOld), 20002u);
        EXPECT_EQ(tooOld, versionCase.tooOld) << std::hex << versionCase.word;
    }
}

TEST_F(CyUserBinding, DeviceOperationsReachTheLibrary) {
    const auto camera = Bus().Attach(UsbDeviceProfile::Camera(12));
    CypressCyUser binding(SimLibsPath(), true);
    uint32_t count = 0;
    ASSERT_EQ(binding.GetNumberUSBdevices(count), 20002u);
    EXPECT_EQ(count, 1u);
    int32_t handle = 0;
    ASSERT_EQ(binding.OpenUSBDevice(0, handle), 20002u);
    uint32_t productId = 0;
    ASSERT_EQ(binding.ProductID(handle, productId), 20002u);
    EXPECT_EQ(productId, 12u);
    camera->QueueIn(0x82, {1, 2, 3});
    uint8_t data[8] = {};
    uint32_t transferred = 0;
    ASSERT_EQ(binding.BulkTransferIn(handle, data, sizeof data, &transferred, 0x86), 20002u);
    EXPECT_EQ(transferred, 3u);
    EXPECT_EQ(binding.GetPortNumber(5), 5);
    EXPECT_EQ(binding.CloseUSBDevice(handle), 20002u);
}

// The library numbers its devices by their place in its list: a device keeps its key, and its
// place among the listed devices, when one listed before it re-enumerates or leaves, and a device
// that re-enumerates keeps its key through its handle once refreshed.
TEST_F(CyUserBinding, ListedKeysFollowTheirDevicesAsTheListMoves) {
    const auto first = Bus().Attach(UsbDeviceProfile::Camera(12), 1, 1);
    const auto second = Bus().Attach(UsbDeviceProfile::Camera(12), 1, 2);
    CypressCyUser binding(SimLibsPath(), true);
    // Each listed device's key and the library's number of it.
    using Listed = std::pair<OrvelUsb::TUsbDeviceKey, int32_t>;
    const auto list = [&binding] {
        std::vector<Listed> listed;
        for (const OrvelUsb::TUsbListedDevice& device : binding.ListDevices()) {
            listed.emplace_back(device.key, device.portNumber);
        }
        return listed;
    };
    const std::vector<Listed> before = list();
    ASSERT_EQ(before.size(), 2u);
    const OrvelUsb::TUsbDeviceKey firstKey = before[0].first;
    const OrvelUsb::TUsbDeviceKey secondKey = before[1].first;
    ASSERT_NE(firstKey, secondKey);
    int32_t handle = 0;
    ASSERT_EQ(binding.OpenUSBDeviceWithKey(firstKey, handle), 20002u);

    // The first device re-enumerates: the library numbers it after the second from now on.
    Bus().Reenumerate(*first);
    EXPECT_EQ(list().front(), Listed(secondKey, 0)) << "the second device kept its key";
    ASSERT_EQ(binding.RefreshUSB(handle), 20002u);
    EXPECT_EQ(list(), (std::vector<Listed>{{firstKey, 1}, {secondKey, 0}}));
    EXPECT_EQ(binding.KeyOfHandle(handle), firstKey);

    // The second device's key opens the second device, wherever the library lists it.
    int32_t secondHandle = 0;
    ASSERT_EQ(binding.OpenUSBDeviceWithKey(secondKey, secondHandle), 20002u);
    second->QueueIn(0x82, {7, 8});
    uint8_t data[8] = {};
    uint32_t transferred = 0;
    ASSERT_EQ(binding.BulkTransferIn(secondHandle, data, sizeof data, &transferred, 0x82), 20002u);
    EXPECT_EQ(transferred, 2u);
    EXPECT_EQ(data[0], 7);

    // The first leaves: the second keeps its key.
    Bus().Detach(*first);
    EXPECT_EQ(list(), (std::vector<Listed>{{secondKey, 0}}));
}

// A device whose product id the library cannot read is left out of the listing; the devices it
// can read are listed still, each under its own key and number.
TEST_F(CyUserBinding, ListingLeavesOutOnlyTheDeviceWhoseProductIdCannotBeRead) {
    Bus().Attach(UsbDeviceProfile::Camera(12), 1, 1);
    Bus().Attach(UsbDeviceProfile::Camera(12), 1, 2);
    Bus().Attach(UsbDeviceProfile::Camera(12), 1, 3);
    CypressCyUser binding(SimLibsPath(), true);
    const std::vector<OrvelUsb::TUsbListedDevice> all = binding.ListDevices();
    ASSERT_EQ(all.size(), 3u);

    FakeLibraryMonitor::SetFailing("cyUserProductIDIndexed", 20003, 1);
    const std::vector<OrvelUsb::TUsbListedDevice> listed = binding.ListDevices();
    ASSERT_EQ(listed.size(), 2u);
    for (std::size_t i = 0; i < listed.size(); ++i) {
        EXPECT_EQ(listed[i].key, all[i + 1].key) << i;
        EXPECT_EQ(listed[i].portNumber, all[i + 1].portNumber) << i;
        EXPECT_EQ(listed[i].productId, 12u) << i;
    }
}

}  // namespace
