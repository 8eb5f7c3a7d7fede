// The SDK's process set up over the PCI cameras of a simulation description on simulated cards,
// for this object's lifetime. The SDK reaches the cards through the kernel-driver stand-in that
// it loads at run time: the one built beside this benchmark (ORVEL_SIM_LIBS is set to its folder
// before the SDK first looks, so no other build's copy is taken).
#pragma once

#include <cstdlib>
#include <memory>

#include "api/ProcessFrame.h"
#include "platform/SimulatedLibraries.h"
#include "sim/config/SimulationDescription.h"
#include "sim/pci/KernelDriverPort.h"
#include "sim/pci/SimulatedKernelDriver.h"
#include "sim/system/SimulatedSystem.h"

class SimulatedPciProcess {
public:
    explicit SimulatedPciProcess(const OrvelSim::SimulationDescription& description) {
        ::setenv(OrvelPlatform::kSimulatedLibrariesVariable, ORVEL_SIM_LIBS_DIR, 1);
        InitialiseSDKProcess();
        mSystem = std::make_unique<OrvelSim::SimulatedSystem>(description);
        mDriver = std::make_shared<OrvelSim::SimulatedKernelDriver>(mSystem.get());
        OrvelSim::KernelDriverPort::Install(mDriver);
    }
    ~SimulatedPciProcess() {
        OrvelSim::KernelDriverPort::Uninstall();
        ShutdownSDKProcess();
    }
    SimulatedPciProcess(const SimulatedPciProcess&) = delete;
    SimulatedPciProcess& operator=(const SimulatedPciProcess&) = delete;

private:
    std::unique_ptr<OrvelSim::SimulatedSystem> mSystem;
    std::shared_ptr<OrvelSim::SimulatedKernelDriver> mDriver;
};
