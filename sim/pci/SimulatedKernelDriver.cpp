// The simulated kernel driver's devices and handles.
#include "sim/pci/SimulatedKernelDriver.h"

#include <stdexcept>
#include <string>

#include "platform/KernelDriverDoorAbi.h"

namespace OrvelSim {
namespace {

namespace Abi = OrvelPlatform::KernelDriverAbi;

// Builds one simulated card per PCI camera and routes handle-based calls to it. The constructor
// fills the list of cards, which then stays as it is, so the plain pointers kept by device number
// and by handle remain valid as long as the driver does. Open hands out a handle, Control and
// Close look the card up by it, and the card does the work. The driver's mutex covers the handles
// and open errors and is released before a card is called; event calls go straight to the event
// table.
constexpr int32_t kMaximumCards = 8;
// Each card's mapped buffer appears in an address range of its own.
constexpr uint32_t kCardAddressSpan = SimulatedPciCard::kMaximumMapBytes;

// What the camera's description says of its card replaces the driver's defaults.
void ApplyDescribedCard(const CameraDescription& camera, PciCardSettings& settings) {
    if (camera.cardType) {
        settings.cardType = *camera.cardType;
    }
    if (camera.driverBuild) {
        // Replaces the low 16 bits and keeps the high ones: a default of 0x00020005 with build
        // 0x1E gives 0x0002001E.
        settings.driverVersion = (settings.driverVersion & 0xFFFF0000u) | *camera.driverBuild;
    }
    if (camera.cardConfiguration) {
        settings.frontEndIdentity = *camera.cardConfiguration;
    }
}

}  // namespace

SimulatedKernelDriver::SimulatedKernelDriver(SimulatedSystem* system,
                                             const PciCardSettings& settings) {
    if (system == nullptr) {
        return;
    }
    for (SimulatedHead* head : system->CamerasOn(Transport::Pci)) {
        const int32_t cardIndex = head->Description().cardIndex;
        // Checked before the casts below, which would turn a negative index into a huge device
        // number and address.
        if (cardIndex < 0 || cardIndex >= kMaximumCards) {
            throw std::invalid_argument("PCI card index " + std::to_string(cardIndex) +
                                        " is outside 0 to 7");
        }
        const auto deviceNumber = static_cast<uint32_t>(cardIndex + 1);
        if (mByDeviceNumber.contains(deviceNumber)) {
            throw std::invalid_argument("two PCI cameras on card " + std::to_string(cardIndex));
        }
        // A copy for each card, so that one camera's description does not carry over to the next
        // card.
        PciCardSettings cardSettings = settings;
        cardSettings.physicalBase =
            settings.physicalBase + static_cast<uint32_t>(cardIndex) * kCardAddressSpan;
        ApplyDescribedCard(head->Description(), cardSettings);
        mCards.push_back(std::make_unique<SimulatedPciCard>(*head, mEvents, cardSettings));
        mByDeviceNumber[deviceNumber] = mCards.back().get();
    }
}

SimulatedKernelDriver::~SimulatedKernelDriver() {
    // Ends each card's acquisition and withdraws its buffer while the event table it signals still
    // exists.
    for (const auto& card : mCards) {
        card->CloseHandle();
    }
}

int32_t SimulatedKernelDriver::Open(uint32_t deviceNumber, uint64_t& handle) {
    std::lock_guard lock(mMutex);
    const auto card = mByDeviceNumber.find(deviceNumber);
    if (card == mByDeviceNumber.end()) {
        return Abi::kFileNotFound;
    }
    if (const auto refused = mOpenErrors.find(deviceNumber); refused != mOpenErrors.end()) {
        return refused->second;
    }
    // One handle per card at a time. A missing device and an error set by SetOpenError are
    // answered first, so they win over an open handle.
    for (const auto& [open, openCard] : mHandles) {
        if (openCard == card->second) {
            return Abi::kAccessDenied;  // opened without sharing
        }
    }
    // Numbers only count up from 1, so a closed handle is not handed out again and stays invalid.
    handle = mNextHandle++;
    mHandles[handle] = card->second;
    return Abi::kOk;
}

SimulatedPciCard* SimulatedKernelDriver::CardOf(uint64_t handle) const {
    std::lock_guard lock(mMutex);
    const auto found = mHandles.find(handle);
    return found == mHandles.end() ? nullptr : found->second;
}

int32_t SimulatedKernelDriver::Control(uint64_t handle, uint32_t code,
                                       std::span<const uint8_t> input, std::span<uint8_t> output,
                                       uint32_t& bytesReturned) {
    bytesReturned = 0;
    SimulatedPciCard* const card = CardOf(handle);
    if (card == nullptr) {
        return Abi::kInvalidHandle;
    }
    // Called without the driver's mutex: a request held inside one card leaves Open, Close and the
    // other cards usable.
    return card->Control(code, input, output, bytesReturned);
}

int32_t SimulatedKernelDriver::Close(uint64_t handle) {
    SimulatedPciCard* card = nullptr;
    {
        std::lock_guard lock(mMutex);
        const auto found = mHandles.find(handle);
        if (found == mHandles.end()) {
            return Abi::kInvalidHandle;
        }
        card = found->second;
        mHandles.erase(found);
    }
    // Outside the driver's mutex, because the card takes its own lock here and may have to wait
    // for a running request.
    card->CloseHandle();
    return Abi::kOk;
}

int32_t SimulatedKernelDriver::CreateEvent(uint32_t& event) {
    return mEvents.Create(event);
}

int32_t SimulatedKernelDriver::SetEvent(uint32_t event) {
    return mEvents.Set(event);
}

int32_t SimulatedKernelDriver::ResetEvent(uint32_t event) {
    return mEvents.Reset(event);
}

int32_t SimulatedKernelDriver::CloseEvent(uint32_t event) {
    return mEvents.Close(event);
}

int32_t SimulatedKernelDriver::WaitEvents(std::span<const uint32_t> events, uint32_t timeoutMs,
                                          uint32_t& index) {
    return mEvents.WaitAny(events, timeoutMs, index);
}

SimulatedPciCard& SimulatedKernelDriver::Card(size_t index) {
    return *mCards.at(index);
}

void SimulatedKernelDriver::SetOpenError(uint32_t deviceNumber, int32_t error) {
    std::lock_guard lock(mMutex);
    if (error == Abi::kOk) {
        mOpenErrors.erase(deviceNumber);
        return;
    }
    mOpenErrors[deviceNumber] = error;
}

size_t SimulatedKernelDriver::OpenHandles() const {
    std::lock_guard lock(mMutex);
    return mHandles.size();
}

}  // namespace OrvelSim
