/*
 * Overfills the bus's transfer log by two and checks that the oldest entries gave way, that the
 * rest stay oldest first, and that clearing empties it.
 */
#include "sim/usb/SimulatedUsbBus.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>

using OrvelSim::SimulatedUsbBus;

// A long-running program makes transfers without end: the bus keeps only the latest ones.
TEST(SimulatedUsbBus, TransferLogKeepsTheLatestTransfersWhenFull) {
    SimulatedUsbBus bus;
    constexpr uint64_t kTransfers = SimulatedUsbBus::kTransferLogCapacity + 2;
    for (uint64_t device = 1; device <= kTransfers; ++device) {
        // With no camera on the bus each transfer fails, yet it is still logged.
        ASSERT_EQ(bus.Control(device, {}, nullptr, 0), -ENODEV);
    }
    const auto log = bus.TransferLog();
    ASSERT_EQ(log.size(), SimulatedUsbBus::kTransferLogCapacity);
    // Devices 1 and 2 were dropped.
    EXPECT_EQ(log.front().device, 3u);
    EXPECT_EQ(log.back().device, kTransfers);
    bus.ClearTransferLog();
    EXPECT_TRUE(bus.TransferLog().empty());
}
