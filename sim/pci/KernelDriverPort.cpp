// The installed kernel driver: process-wide state of liborvelpcisim.so.
#include "sim/pci/KernelDriverPort.h"

#include <mutex>
#include <utility>

namespace OrvelSim {
namespace {

struct PortState {
    std::mutex mutex;
    std::shared_ptr<IKernelDriver> driver;
};

PortState& Port() {
    static PortState state;
    return state;
}

}  // namespace

void KernelDriverPort::Install(std::shared_ptr<IKernelDriver> driver) {
    std::shared_ptr<IKernelDriver> previous;
    {
        std::lock_guard lock(Port().mutex);
        previous = std::exchange(Port().driver, std::move(driver));
    }
    // `previous` goes (and may be destroyed) outside the lock.
}

void KernelDriverPort::Uninstall() {
    Install(nullptr);
}

std::shared_ptr<IKernelDriver> KernelDriverPort::Current() {
    std::lock_guard lock(Port().mutex);
    return Port().driver;
}

}  // namespace OrvelSim
