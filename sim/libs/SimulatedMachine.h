// The process's simulated hardware as the stand-in libraries serve it ("liborvelsimmachine.so"):
// what a test program installed in the ports, or else the cameras ORVEL_SIMULATION describes.
// The kernel-driver stand-in and the fake USB libraries all link this one library, so a program
// that installs nothing of its own (the calibration utility, an SDK user's program) finds one
// description's cameras on both transports, each camera built once per process.
#pragma once

#include <memory>
#include <string>

#include "sim/pci/KernelDriverPort.h"
#include "sim/usb/UsbBusPort.h"

namespace OrvelSim::SimulatedMachine {

// The driver installed in the KernelDriverPort, or else the one over the described PCI cards (a
// driver without cards when ORVEL_SIMULATION is unset or unusable). Never null.
std::shared_ptr<IKernelDriver> KernelDriver();
// Why the described PCI cards are not served although ORVEL_SIMULATION names a description (the
// file and the problem); empty when they are, when none is named, or when a driver is installed.
std::string KernelDriverError();

// The bus installed in the UsbBusPort, or else the bus of the described USB cameras, which the
// first such call plugs in with the description's options (port, firmware loaded or not, ids
// before firmware, packet size); null when nothing is installed and none are described.
std::shared_ptr<IUsbBus> UsbBus();

}  // namespace OrvelSim::SimulatedMachine
