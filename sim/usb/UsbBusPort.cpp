// The installed bus: process-wide state of liborvelusbsim.so.
#include "sim/usb/UsbBusPort.h"

#include <mutex>
#include <utility>

namespace OrvelSim {
namespace {

struct PortState {
    std::mutex mutex;
    std::shared_ptr<IUsbBus> bus;
};

PortState& Port() {
    static PortState state;
    return state;
}

}  // namespace

void UsbBusPort::Install(std::shared_ptr<IUsbBus> bus) {
    std::shared_ptr<IUsbBus> previous;
    {
        std::lock_guard lock(Port().mutex);
        previous = std::exchange(Port().bus, std::move(bus));
    }
    // `previous` goes (and may be destroyed) outside the lock.
}

void UsbBusPort::Uninstall() {
    Install(nullptr);
}

std::shared_ptr<IUsbBus> UsbBusPort::Current() {
    std::lock_guard lock(Port().mutex);
    return Port().bus;
}

}  // namespace OrvelSim
