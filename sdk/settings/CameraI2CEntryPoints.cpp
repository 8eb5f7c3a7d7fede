// The head-register write and the scoped head-bus selection over the camera's I2C entry points.
#include "settings/CameraI2CEntryPoints.h"

#include <vector>

// Sends a register number followed by its data as one burst transfer, and holds the head's own bus
// selected while a scope object lives, so writes made in that scope go out on that bus.
uint32_t ICameraI2CEntryPoints::WriteRegister(uint8_t device, uint8_t reg,
                                              std::span<const uint8_t> data) {
    std::vector<uint8_t> transfer;
    transfer.reserve(data.size() + 1);
    transfer.push_back(reg);
    transfer.insert(transfer.end(), data.begin(), data.end());
    return I2CBurstWrite(device, transfer);
}

TScopedHeadBusSelection::TScopedHeadBusSelection(ICameraI2CEntryPoints& camera) : mCamera(camera) {
    int32_t selected = 0;
    // Leaving early keeps the restore flag false, so the destructor does not select an external
    // bus that was not found selected here.
    if (mCamera.IsExternalI2CBusEnabled(selected) != ICameraI2CEntryPoints::kSuccess ||
        selected == 0) {
        return;
    }
    mCamera.EnableExternalI2CBus(0);
    mbRestoreExternal = true;
}

TScopedHeadBusSelection::~TScopedHeadBusSelection() {
    if (mbRestoreExternal) {
        mCamera.EnableExternalI2CBus(1);
    }
}
