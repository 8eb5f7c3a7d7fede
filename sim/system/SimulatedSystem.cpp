// The cameras of a simulation description, and the process's shared instance.
#include "sim/system/SimulatedSystem.h"

#include <algorithm>
#include <cstdlib>
#include <mutex>
#include <stdexcept>

#include "sim/config/SimulationDescriptionReader.h"
#include "util/Clock.h"

namespace OrvelSim {
namespace {

struct SharedState {
    std::mutex mutex;
    bool loaded = false;
    std::unique_ptr<SimulatedSystem> system;
    std::string error;
};

SharedState& Shared() {
    static SharedState state;
    return state;
}

void LoadFromEnvironmentLocked(SharedState& state) {
    state.loaded = true;
    try {
        state.system = SimulatedSystem::FromEnvironment();
    } catch (const std::exception& error) {
        state.error = error.what();
    }
}

}  // namespace

SimulatedSystem::SimulatedSystem(const SimulationDescription& description)
    : mDescription(description) {
    for (const CameraDescription& camera : mDescription.cameras) {
        try {
            mHeads.push_back(std::make_unique<SimulatedHead>(camera));
        } catch (const std::logic_error& error) {  // devices on one address, image too large
            throw SimulationDescriptionError(error.what());
        }
    }
}

std::unique_ptr<SimulatedSystem> SimulatedSystem::FromFile(const std::filesystem::path& file) {
    const SimulationDescription description = SimulationDescriptionReader::ReadFile(file);
    try {
        return std::make_unique<SimulatedSystem>(description);
    } catch (const SimulationDescriptionError& error) {
        throw SimulationDescriptionError(file.string() + ": " + error.what());
    }
}

std::unique_ptr<SimulatedSystem> SimulatedSystem::FromEnvironment() {
    const char* file = std::getenv(kDescriptionVariable);
    if (file == nullptr || *file == '\0') {
        return nullptr;
    }
    auto system = FromFile(file);
    if (system->Description().timeScale > 0.0) {
        OrvelUtility::SdkClock::SetTimeScale(system->Description().timeScale);
    }
    return system;
}

std::vector<SimulatedHead*> SimulatedSystem::CamerasOn(Transport transport) const {
    std::vector<SimulatedHead*> heads;
    for (const auto& head : mHeads) {
        if (head->Description().transport == transport) {
            heads.push_back(head.get());
        }
    }
    return heads;
}

void SimulatedSystem::AttachUsbCameras(const std::shared_ptr<SimulatedUsbBus>& bus,
                                       UsbCameraOptions options) {
    mUsbCameras.clear();
    for (SimulatedHead* head : CamerasOn(Transport::Usb)) {
        const CameraDescription& camera = head->Description();
        UsbCameraOptions cameraOptions = options;
        cameraOptions.port = static_cast<uint8_t>(std::clamp(camera.usbPort, 0, 255));
        cameraOptions.programmed = options.programmed || camera.usbFirmwareLoaded;
        cameraOptions.idsBeforeFirmware = options.idsBeforeFirmware || camera.usbIdsBeforeFirmware;
        cameraOptions.maxPacketSize = camera.usbMaxPacketSize;
        mUsbCameras.push_back(SimulatedUsbCamera::Attach(bus, *head, cameraOptions));
    }
}

SimulatedSystem* SimulatedSystem::Shared() {
    SharedState& state = OrvelSim::Shared();
    std::lock_guard lock(state.mutex);
    if (!state.loaded) {
        LoadFromEnvironmentLocked(state);
    }
    return state.system.get();
}

std::string SimulatedSystem::SharedLoadError() {
    SharedState& state = OrvelSim::Shared();
    std::lock_guard lock(state.mutex);
    return state.error;
}

void SimulatedSystem::ReplaceShared(std::unique_ptr<SimulatedSystem> system) {
    SharedState& state = OrvelSim::Shared();
    std::lock_guard lock(state.mutex);
    state.loaded = true;
    state.error.clear();
    state.system = std::move(system);
}

}  // namespace OrvelSim
