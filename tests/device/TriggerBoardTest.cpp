// The USB trigger-board manager over the fake libusb-0.1: which devices are boards, their numbers
// and their closing.
#include "device/TriggerBoard.h"

#include <gtest/gtest.h>

#include "UsbSimulation.h"
#include "sim/usb/UsbDeviceProfile.h"

using OrvelSim::UsbDeviceProfile;
using OrvelTest::SimLibsPath;

namespace {

// Each test attaches devices to the simulated bus and then builds a manager, whose constructor
// already scans the bus; later changes are seen after GetOrvelDevices. The manager keeps one
// record per board, found by a slot index from 0, with handles counting up from 1001.
// GetPortNumber turns a slot into the board's device number on its bus and gives -1 for a slot
// without a board.
class TriggerBoards : public OrvelTest::UsbBusTest {};

TEST_F(TriggerBoards, WithoutBoardsThereIsNothingToNumber) {
    Bus().Attach(UsbDeviceProfile::Camera(12));
    TTriggerBoard manager(SimLibsPath(), true);
    EXPECT_EQ(manager.BoardSlotCount(), 0u);
    EXPECT_TRUE(manager.DeviceRecords().empty());
    EXPECT_EQ(manager.GetPortNumber(0), -1);
}

TEST_F(TriggerBoards, BoardsAreNumberedInBusOrderByTheirDeviceNumbers) {
    Bus().Attach(UsbDeviceProfile::TriggerBoard(0x11FF, 0x11FF));
    Bus().Attach(UsbDeviceProfile::TriggerBoard(0x11FF, 0x1200));  // not a board
    Bus().Attach(UsbDeviceProfile::TriggerBoard(0xFF11, 0x11FF));
    TTriggerBoard manager(SimLibsPath(), true);
    const auto records = manager.DeviceRecords();
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].Handle, 1001);
    EXPECT_EQ(records[1].Handle, 1002);
    EXPECT_EQ(manager.GetPortNumber(0), 1);
    // The rejected device still occupies number 2 on the bus, so the second board reports 3, while
    // its handle follows on directly as 1002.
    EXPECT_EQ(manager.GetPortNumber(1), 3);
    EXPECT_EQ(manager.GetPortNumber(2), -1);
}

TEST_F(TriggerBoards, NewBoardsGetNewHandlesAtTheEnd) {
    const auto first = Bus().Attach(UsbDeviceProfile::TriggerBoard());
    Bus().Attach(UsbDeviceProfile::TriggerBoard());
    TTriggerBoard manager(SimLibsPath(), true);
    Bus().Detach(*first);
    // The rescan drops the record of the detached board 1001. The remaining board moves to slot 0
    // but keeps handle 1002, so a handle stays valid where a slot index does not.
    manager.GetOrvelDevices();
    ASSERT_EQ(manager.DeviceRecords().size(), 1u);
    EXPECT_EQ(manager.DeviceRecords()[0].Handle, 1002);
    Bus().Attach(UsbDeviceProfile::TriggerBoard());
    Bus().Attach(UsbDeviceProfile::TriggerBoard());
    manager.GetOrvelDevices();
    const auto records = manager.DeviceRecords();
    ASSERT_EQ(records.size(), 3u);
    // Numbering goes on from the highest handle given out, so 1001 is not used again for a new
    // board.
    EXPECT_EQ(records[1].Handle, 1003);
    EXPECT_EQ(records[2].Handle, 1004);
}

TEST_F(TriggerBoards, ClosingLeavesNoBoardOpenAndNoRecord) {
    Bus().Attach(UsbDeviceProfile::TriggerBoard());
    Bus().Attach(UsbDeviceProfile::TriggerBoard(0xFF11));
    TTriggerBoard manager(SimLibsPath(), true);
    ASSERT_EQ(manager.BoardSlotCount(), 2u);
    EXPECT_EQ(manager.CloseAll(), 20002u);
    EXPECT_EQ(manager.BoardSlotCount(), 0u);
    EXPECT_TRUE(manager.DeviceRecords().empty());
    EXPECT_EQ(manager.GetPortNumber(0), -1);
    // Compares the two counts with each other, because the number of times a scan opens a board is
    // not part of the rule; each open only needs its close.
    EXPECT_EQ(OrvelSim::FakeLibraryMonitor::CallCount("usb_open"),
              OrvelSim::FakeLibraryMonitor::CallCount("usb_close"));
}

TEST_F(TriggerBoards, BoardsBeyond256AreNotStored) {
    // Three buses of 90 boards make 270, which is 14 more than the manager stores.
    for (uint8_t bus = 1; bus <= 3; ++bus) {
        for (int i = 0; i < 90; ++i) {
            Bus().Attach(UsbDeviceProfile::TriggerBoard(), bus);
        }
    }
    TTriggerBoard manager(SimLibsPath(), true);
    EXPECT_EQ(manager.BoardSlotCount(), 256u);
    EXPECT_EQ(manager.DeviceRecords().size(), 256u);
    // Slot 255 holds the 256th board. The first two buses supply 180, so it is number 76 on the
    // third, where numbering starts again at 1.
    EXPECT_EQ(manager.GetPortNumber(255), 76);
    EXPECT_EQ(manager.GetPortNumber(256), -1);
}

TEST_F(TriggerBoards, WithoutTheLibraryThereAreNoBoards) {
    Bus().Attach(UsbDeviceProfile::TriggerBoard());
    TTriggerBoard manager(TPathString(OrvelTest::SimLibsVariant("cyuser-only").c_str()), true);
    EXPECT_EQ(manager.GetPortNumber(0), -1);
    // Closing succeeds with 20002 even when there was never a library to open boards with.
    EXPECT_EQ(manager.CloseAll(), 20002u);
}

TEST_F(TriggerBoards, ProcessWideManagerCanBeReleasedAndMadeAgain) {
    Bus().Attach(UsbDeviceProfile::TriggerBoard());
    // The instance is shared by the whole process, so one made earlier would not have scanned this
    // test's bus. Releasing it before and after keeps tests independent.
    TTriggerBoard::ReleaseInstance();
    EXPECT_EQ(TTriggerBoard::GetInstance().GetPortNumber(0), 1);
    TTriggerBoard::ReleaseInstance();
    Bus().Attach(UsbDeviceProfile::TriggerBoard());
    EXPECT_EQ(TTriggerBoard::GetInstance().GetPortNumber(1), 2);
    TTriggerBoard::ReleaseInstance();
}

}  // namespace
