// The described cameras of the process, built at first use and kept to the end of the process,
// so EEPROM writes and downloaded firmware outlive a shut-down of the SDK as on hardware.
#include "sim/libs/SimulatedMachine.h"

#include <exception>

#include "sim/pci/SimulatedKernelDriver.h"
#include "sim/system/SimulatedSystem.h"
#include "sim/usb/SimulatedUsbBus.h"

namespace OrvelSim::SimulatedMachine {
namespace {

std::shared_ptr<IKernelDriver> DescribedKernelDriver() {
    static const std::shared_ptr<IKernelDriver> driver = []() -> std::shared_ptr<IKernelDriver> {
        try {
            return std::make_shared<SimulatedKernelDriver>(SimulatedSystem::Shared());
        } catch (const std::exception&) {
            return std::make_shared<SimulatedKernelDriver>(nullptr);
        }
    }();
    return driver;
}

std::shared_ptr<IUsbBus> DescribedUsbBus() {
    static const std::shared_ptr<SimulatedUsbBus> bus = []() -> std::shared_ptr<SimulatedUsbBus> {
        SimulatedSystem* const system = SimulatedSystem::Shared();
        if (system == nullptr || system->CamerasOn(Transport::Usb).empty()) {
            return nullptr;
        }
        auto described = std::make_shared<SimulatedUsbBus>();
        try {
            system->AttachUsbCameras(described);
        } catch (const std::exception&) {
            return nullptr;
        }
        return described;
    }();
    return bus;
}

}  // namespace

std::shared_ptr<IKernelDriver> KernelDriver() {
    if (std::shared_ptr<IKernelDriver> installed = KernelDriverPort::Current()) {
        return installed;
    }
    return DescribedKernelDriver();
}

std::shared_ptr<IUsbBus> UsbBus() {
    if (std::shared_ptr<IUsbBus> installed = UsbBusPort::Current()) {
        return installed;
    }
    return DescribedUsbBus();
}

}  // namespace OrvelSim::SimulatedMachine
