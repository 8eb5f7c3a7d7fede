// The device records of the libusb back ends: Handles that survive rescans, take-over of a free
// Handle, and the two numbering rules.
#include "device/DeviceRecordList.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "device/LibUsbDeviceRecord.h"

using OrvelUsb::TDeviceRecordList;
using OrvelUsb::THandlePolicy;
using OrvelUsb::TUsbDeviceKey;
using OrvelUsb::TUsbSlotIdentity;
using Slots = std::vector<std::optional<TUsbSlotIdentity>>;

namespace {

// Feeds TDeviceRecordList successive scans and checks which Handle, Index and position each device
// ends up with. Each Update receives the full list of slots, and devices are matched with the
// previous scan by their key, not by their slot. A Handle is the lasting name, Index is the slot
// in the latest scan, and At and IndexOf work with positions in the list. This helper makes a slot
// identity from a bus and a one-step port path, with the port as its number.
TUsbSlotIdentity OnPort(uint8_t port, uint32_t bus = 1) {
    const uint8_t path[] = {port};
    return {TUsbDeviceKey::FromPortPath(bus, path), port};
}

// Lists the Handles in record order, so comparing the result checks the order of the records as
// well as their numbers.
template <class Record>
std::vector<int32_t> Handles(const TDeviceRecordList<Record>& list) {
    std::vector<int32_t> handles;
    for (const Record& record : list.Records()) {
        handles.push_back(record.Handle);
    }
    return handles;
}

TEST(DeviceRecordList, DeviceThatStaysKeepsItsHandleWhenItsSlotMoves) {
    TDeviceRecordList<TLibUsb10DeviceRecord> list(1001, THandlePolicy::ReuseFreeHandles);
    list.Update(Slots{OnPort(1), OnPort(2), OnPort(3), OnPort(4)});
    // Port 3 is gone, so port 4 moves from slot 3 to slot 2. Its Handle stays 1004 while Index
    // follows the slot.
    list.Update(Slots{OnPort(1), OnPort(2), OnPort(4)});
    ASSERT_EQ(Handles(list), (std::vector<int32_t>{1001, 1002, 1004}));
    EXPECT_EQ(list.Find(1004)->PortNum, 4u);
    EXPECT_EQ(list.Find(1004)->Index, 2);
    EXPECT_EQ(list.IndexOf(1004), 2);
}

TEST(DeviceRecordList, GapInTheHandlesIsFilledFirst) {
    TDeviceRecordList<TLibUsb10DeviceRecord> list(0, THandlePolicy::ReuseFreeHandles);
    list.Update(Slots{OnPort(1), OnPort(2), OnPort(3), OnPort(4)});
    list.Update(Slots{OnPort(1), OnPort(2), OnPort(4)});
    ASSERT_EQ(Handles(list), (std::vector<int32_t>{0, 1, 3}));
    // Handle 2 became free when port 3 left, so port 5 receives it instead of 4.
    list.Update(Slots{OnPort(1), OnPort(2), OnPort(4), OnPort(5)});
    ASSERT_EQ(Handles(list), (std::vector<int32_t>{0, 1, 2, 3}));
    EXPECT_EQ(list.Find(2)->PortNum, 5u);
    EXPECT_EQ(list.At(2)->Handle, 2) << "the new device comes before Handle 3";
}

// Two devices on ports 3 and 5 hold Handles 0 and 1; the one on port 3 leaves and one arrives on
// port 7: the record with Handle 0 takes over the new device.
TEST(DeviceRecordList, RecordOfADeviceThatLeftTakesOverANewDevice) {
    TDeviceRecordList<TLibUsb10DeviceRecord> list(0, THandlePolicy::ReuseFreeHandles);
    list.Update(Slots{OnPort(3), OnPort(5)});
    // The open state belongs to the record, so it is set before the rescan to see whether it
    // survives the change of device.
    list.SetOpenByHandle(0, true);
    list.Update(Slots{OnPort(5), OnPort(7)});
    ASSERT_EQ(Handles(list), (std::vector<int32_t>{0, 1}));
    const auto first = list.Find(0);
    EXPECT_EQ(first->PortNum, 7u);
    EXPECT_EQ(first->Index, 1);
    EXPECT_TRUE(first->isOpen) << "the record keeps its open state";
    EXPECT_EQ(list.IndexOf(1), 0);
}

TEST(DeviceRecordList, RecordWithoutADeviceIsRemovedAndTheOthersMoveUp) {
    TDeviceRecordList<TLibUsb10DeviceRecord> list(0, THandlePolicy::ReuseFreeHandles);
    list.Update(Slots{OnPort(3), OnPort(5)});
    // No new device arrives to take over Handle 0, so its record goes and Handle 1 moves to
    // position 0.
    list.Update(Slots{OnPort(5)});
    ASSERT_EQ(Handles(list), (std::vector<int32_t>{1}));
    EXPECT_EQ(list.At(0)->Index, 0);
    EXPECT_FALSE(list.At(1).has_value());
}

TEST(DeviceRecordList, EmptySlotsGetNoRecord) {
    TDeviceRecordList<TLibUsbDeviceRecord> list(1001, THandlePolicy::ReuseFreeHandles);
    // The empty slot uses up no Handle but still counts for Index: the device gets the first
    // Handle, 1001, with Index 1.
    list.Update(Slots{std::nullopt, TUsbSlotIdentity{TUsbDeviceKey::FromAddress(1, 4), 4}});
    ASSERT_EQ(Handles(list), (std::vector<int32_t>{1001}));
    EXPECT_EQ(list.Find(1001)->DevNum, 4);
    EXPECT_EQ(list.Find(1001)->Index, 1);
    EXPECT_FALSE(list.Holds(1002));
}

TEST(DeviceRecordList, SamePortOnAnotherBusIsAnotherDevice) {
    TDeviceRecordList<TLibUsb10DeviceRecord> list(1001, THandlePolicy::ReuseFreeHandles);
    // Both have port number 2; only the bus in the key tells them apart.
    list.Update(Slots{OnPort(2, 1), OnPort(2, 2)});
    EXPECT_EQ(Handles(list), (std::vector<int32_t>{1001, 1002}));
}

TEST(DeviceRecordList, AppendingListNeverReusesHandles) {
    TDeviceRecordList<TLibUsbDeviceRecord> list(1001, THandlePolicy::AppendNewHandles);
    const auto board = [](uint8_t address) {
        return TUsbSlotIdentity{TUsbDeviceKey::FromAddress(1, address), address};
    };
    list.Update(Slots{board(1), board(2)});
    list.Update(Slots{board(2)});
    // Handle 1001 is free again, yet board 3 gets 1003. Under ReuseFreeHandles it would have
    // received 1001.
    list.Update(Slots{board(2), board(3)});
    EXPECT_EQ(Handles(list), (std::vector<int32_t>{1002, 1003}));
}

}  // namespace
