// The simulated kernel driver: driver devices "\\.\KVCAM<n>" for the PCI cameras of a simulated
// system (device n is the card of index n - 1), their handles, requests and events. Tests install
// it in the KernelDriverPort; the stand-in library serves it to the SDK.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "sim/pci/DriverEventTable.h"
#include "sim/pci/KernelDriverPort.h"
#include "sim/pci/SimulatedPciCard.h"
#include "sim/system/SimulatedSystem.h"

namespace OrvelSim {

class SimulatedKernelDriver final : public IKernelDriver {
public:
    // A card for every PCI camera of `system` (null: no cards). Throws std::invalid_argument when
    // two cameras claim one card index or an index lies outside 0 to 7.
    explicit SimulatedKernelDriver(SimulatedSystem* system, const PciCardSettings& settings = {});
    ~SimulatedKernelDriver() override;

    int32_t Open(uint32_t deviceNumber, uint64_t& handle) override;
    int32_t Control(uint64_t handle, uint32_t code, std::span<const uint8_t> input,
                    std::span<uint8_t> output, uint32_t& bytesReturned) override;
    int32_t Close(uint64_t handle) override;
    int32_t CreateEvent(uint32_t& event) override;
    int32_t SetEvent(uint32_t event) override;
    int32_t ResetEvent(uint32_t event) override;
    int32_t CloseEvent(uint32_t event) override;
    int32_t WaitEvents(std::span<const uint32_t> events, uint32_t timeoutMs,
                       uint32_t& index) override;

    // The card of PCI camera `index` in description order (std::out_of_range otherwise).
    SimulatedPciCard& Card(size_t index);
    size_t CardCount() const { return mCards.size(); }
    // A present device that refuses to be opened with `error` (0: opens again).
    void SetOpenError(uint32_t deviceNumber, int32_t error);
    DriverEventTable& Events() { return mEvents; }
    size_t OpenHandles() const;

private:
    SimulatedPciCard* CardOf(uint64_t handle) const;

    DriverEventTable mEvents;  // first: the cards signal it until they are gone
    std::vector<std::unique_ptr<SimulatedPciCard>> mCards;
    std::map<uint32_t, SimulatedPciCard*> mByDeviceNumber;
    mutable std::mutex mMutex;
    std::map<uint64_t, SimulatedPciCard*> mHandles;
    std::map<uint32_t, int32_t> mOpenErrors;
    uint64_t mNextHandle = 1;
};

}  // namespace OrvelSim
