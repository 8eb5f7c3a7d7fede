// Test support for the USB back ends: where the fake USB libraries are, and a fixture that installs
// a fresh simulated USB bus for each test and clears the fake libraries' monitor.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "sim/usb/FakeLibraryMonitor.h"
#include "sim/usb/SimulatedUsbBus.h"
#include "sim/usb/UsbBusPort.h"
#include "support/ProcessOfItsOwn.h"
#include "util/PathString.h"

namespace OrvelTest {

// The directory of the fake libraries: ORVEL_SIM_LIBS as the build passes it, else sim-libs beside
// the tests' build folder.
inline std::string SimLibsDirectory() {
    const char* const directory = std::getenv("ORVEL_SIM_LIBS");
    if (directory != nullptr && *directory != '\0') {
        return directory;
    }
    std::error_code error;
    const auto program = std::filesystem::read_symlink("/proc/self/exe", error);
    return error ? std::string() : (program.parent_path().parent_path() / "sim-libs").string();
}

// A directory of variants/: single libraries, or libraries that lack entry points.
inline std::string SimLibsVariant(const char* name) {
    return SimLibsDirectory() + "/variants/" + name;
}

inline TPathString SimLibsPath() {
    return TPathString(SimLibsDirectory().c_str());
}

// The process-wide USB facade keeps the back end it chose at its first use in a process, and the
// library under it: with a camera on the bus the libusb-0.1 one, which reports a device's USB
// version and reads a pipe by its endpoint; after a PCI test's first use without a camera, the
// driver library's, which does neither. A test that needs one of them, or a libusb-0.1 library
// loaded afresh, runs in a process of its own (ExpectInAProcessOfItsOwn), alike alone and after
// any other test.

class UsbBusTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(std::filesystem::exists(SimLibsDirectory() + "/libusb-0.1.so.4"))
            << "no fake libraries in '" << SimLibsDirectory() << "' (ORVEL_SIM_LIBS names it)";
        OrvelSim::FakeLibraryMonitor::Reset();
        mBus = std::make_shared<OrvelSim::SimulatedUsbBus>();
        OrvelSim::UsbBusPort::Install(mBus);
    }

    void TearDown() override {
        OrvelSim::UsbBusPort::Uninstall();
        EXPECT_TRUE(OrvelSim::FakeLibraryMonitor::Misuses().empty())
            << "first misuse: " << OrvelSim::FakeLibraryMonitor::Misuses().front();
    }

    OrvelSim::SimulatedUsbBus& Bus() { return *mBus; }
    const std::shared_ptr<OrvelSim::SimulatedUsbBus>& SharedBus() const { return mBus; }

    // Transfers of a kind on the bus so far.
    std::vector<OrvelSim::UsbTransferRecord> Transfers(OrvelSim::UsbTransferRecord::Kind kind) {
        std::vector<OrvelSim::UsbTransferRecord> selected;
        for (const auto& record : mBus->TransferLog()) {
            if (record.kind == kind) {
                selected.push_back(record);
            }
        }
        return selected;
    }

private:
    std::shared_ptr<OrvelSim::SimulatedUsbBus> mBus;
};

}  // namespace OrvelTest
