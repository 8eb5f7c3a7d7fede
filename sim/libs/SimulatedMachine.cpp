// The described cameras of the process, built at first use and kept to the end of the process,
// so EEPROM writes and downloaded firmware outlive a shut-down of the SDK as on hardware.
#include "sim/libs/SimulatedMachine.h"

#include <cstdio>
#include <exception>
#include <mutex>
#include <optional>
#include <string>

#include "sim/pci/SimulatedKernelDriver.h"
#include "sim/system/SimulatedSystem.h"
#include "sim/usb/SimulatedUsbBus.h"
#include "util/UntilProcessEnd.h"

namespace OrvelSim::SimulatedMachine {
namespace {

constexpr const char* kMachineLibraryName = "liborvelsimmachine.so";

// The driver over the described PCI cards, and why the description serves no camera although
// one is named (empty otherwise). The reason also goes to stderr: the program's only sign of it
// would otherwise be "no cameras".
struct DescribedDriver {
    std::shared_ptr<IKernelDriver> driver;
    std::string error;
};

DescribedDriver LoadDescribedDriver() {
    DescribedDriver described;
    try {
        SimulatedSystem* const system = SimulatedSystem::Shared();
        described.error = SimulatedSystem::SharedLoadError();
        described.driver = std::make_shared<SimulatedKernelDriver>(system);
    } catch (const std::exception& error) {
        described.error = error.what();
        described.driver = std::make_shared<SimulatedKernelDriver>(nullptr);
    }
    // Said by the machine, not by the driver stand-in that asked first: the description serves
    // the USB cameras too.
    if (!described.error.empty()) {
        std::fprintf(stderr, "%s: no simulated cameras: %s\n", kMachineLibraryName,
                     described.error.c_str());
    }
    return described;
}

// The driver and the bus of the described cameras, once made. Held until the process ends: the
// SDK's process-end handler still closes its devices through them, and the cameras' threads use
// them while the process exits.
struct DescribedMachine {
    std::mutex driverMutex;
    std::optional<DescribedDriver> driver;
    std::mutex busMutex;
    std::shared_ptr<SimulatedUsbBus> bus;
    bool busAttached = false;
};

// The library stays loaded once loaded, so its destructors run only at the exit of the process,
// which leaves the machine (and the clock its cameras' threads read) to those threads: however
// early its first use came (the SDK's own start-up may load it before main), no exit is taken
// for an unload.
DescribedMachine& Machine() {
    OrvelUtility::MarkLibraryNeverUnloaded();
    static OrvelUtility::TUntilProcessEnd<DescribedMachine> machine;
    return machine.Get();
}

// Kept once the description is named, as the system is (SimulatedSystem::Shared): the SDK's
// start-up may look for cameras before the program names it.
DescribedDriver Described() {
    DescribedMachine& machine = Machine();
    const std::lock_guard lock(machine.driverMutex);
    if (machine.driver) {
        return *machine.driver;
    }
    DescribedDriver described = LoadDescribedDriver();
    if (SimulatedSystem::Shared() != nullptr || !described.error.empty()) {
        machine.driver = described;
    }
    return described;
}

std::shared_ptr<IKernelDriver> DescribedKernelDriver() {
    return Described().driver;
}

std::shared_ptr<IUsbBus> DescribedUsbBus() {
    DescribedMachine& machine = Machine();
    const std::lock_guard lock(machine.busMutex);
    if (machine.busAttached) {
        return machine.bus;
    }
    SimulatedSystem* const system = SimulatedSystem::Shared();
    if (system == nullptr) {
        return nullptr;  // no description named yet
    }
    machine.busAttached = true;
    if (system->CamerasOn(Transport::Usb).empty()) {
        return nullptr;
    }
    auto described = std::make_shared<SimulatedUsbBus>();
    try {
        system->AttachUsbCameras(described);
    } catch (const std::exception&) {
        return nullptr;
    }
    machine.bus = std::move(described);
    return machine.bus;
}

}  // namespace

std::shared_ptr<IKernelDriver> KernelDriver() {
    if (std::shared_ptr<IKernelDriver> installed = KernelDriverPort::Current()) {
        return installed;
    }
    return DescribedKernelDriver();
}

std::string KernelDriverError() {
    if (KernelDriverPort::Current() != nullptr) {
        return {};
    }
    return Described().error;
}

std::shared_ptr<IUsbBus> UsbBus() {
    if (std::shared_ptr<IUsbBus> installed = UsbBusPort::Current()) {
        return installed;
    }
    return DescribedUsbBus();
}

}  // namespace OrvelSim::SimulatedMachine
