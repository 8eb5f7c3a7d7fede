// Binding of the Cypress user-mode USB driver library ("cyuser.dll", here libcyuser.so) and the
// facade's back end over it: the library's 25 entry points in a table, bound only when every one of
// them is found; the library is initialised once, and answers the driver-version questions.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <mutex>
#include <span>

#include "device/CyUserEntryPoints.h"
#include "device/CypressBackEnd.h"
#include "device/DriverListMirror.h"
#include "device/UsbLibraryLocation.h"
#include "platform/DynamicLoader.h"
#include "util/PathString.h"

class CypressCyUser final : public TCypressBackEnd {
public:
    // The oldest driver that is not too old: version 1.6.1319.
    static constexpr uint32_t kOldestGoodDriverVersion = 0x01060527;

    // The binding over the library in the usual place (see CyUserLocation); the caller owns it.
    static std::unique_ptr<CypressCyUser> Create();

    // Loads "cyuser.dll" from `directory` when it is there, else (unless `directoryOnly`) by name,
    // binds the 25 entry points and, when all were found, calls "cyUserInitialise" once.
    CypressCyUser(const TPathString& directory, bool directoryOnly);
    // Unloads the library whenever one was loaded.
    ~CypressCyUser() override;

    // True when the library loaded and all 25 entry points were found.
    bool IsLoaded() const override { return mLoaded; }
    // "cyUserBulkTransferIn" takes no endpoint.
    bool ReadsNamedEndpoint() const override { return false; }

    uint32_t Initialise() override;
    uint32_t GetNumberUSBdevices(uint32_t& count) override;
    // The index itself: the library numbers its devices by index.
    int32_t GetPortNumber(uint32_t position) override;
    // Keyed by the tokens of the list's mirror: the library tells nothing of a device but its
    // place in the list.
    std::vector<OrvelUsb::TUsbListedDevice> ListDevices() override;
    std::optional<OrvelUsb::TUsbDeviceKey> KeyOfHandle(int32_t handle) override;
    uint32_t OpenUSBDeviceWithKey(const OrvelUsb::TUsbDeviceKey& key, int32_t& handle) override;
    uint32_t GetPipeInfo(int32_t handle, int32_t& pipesUsable) override;
    uint32_t VendorRequest(int32_t handle, uint32_t length, uint32_t* value, uint8_t* data,
                           const VendorRequestSetup& setup) override;
    uint32_t SetTimeOut(int32_t handle, uint32_t milliseconds) override;
    // The library takes no endpoint: it reads the status pipe for one byte, else the data pipe.
    uint32_t BulkTransferIn(int32_t handle, uint8_t* buffer, uint32_t length, uint32_t* transferred,
                            uint8_t endpoint) override;
    uint32_t BulkTransferOut(int32_t handle, const uint8_t* buffer, uint32_t length) override;
    uint32_t GetMaxPacketSize(int32_t handle, uint32_t& size) override;
    uint32_t ResetFX2(int32_t handle, uint8_t hold) override;
    uint32_t ProductID(int32_t handle, uint32_t& productId) override;
    uint32_t RefreshUSB(int32_t handle) override;
    // The library reports no USB version: that output keeps what it held.
    uint32_t GetDeviceDetails(int32_t handle, uint16_t& vendorId, uint16_t& productId,
                              uint16_t& release, uint16_t& usbVersion) override;
    uint32_t ResetUSB(int32_t handle) override;
    uint32_t ReConnectUSB(int32_t handle) override;
    uint32_t OpenUSBDevice(int32_t position, int32_t& handle) override;
    uint32_t CloseUSBDevice(int32_t handle) override;
    uint32_t USBDeviceAbort(int32_t handle) override;
    // The driver's abort ends them.
    uint32_t EndTransfersInFlight(int32_t handle) override { return USBDeviceAbort(handle); }
    // "major.minor.build.0"; 20003 when the library is not bound.
    uint32_t GetDriverVersion(std::span<char> text) override;
    // 1 below version 1.6.1319; 20003 (flag 0) when the library is not bound.
    uint32_t IsDriverTooOld(int32_t& tooOld) override;
    uint32_t ProductIDIndexed(uint32_t index, uint32_t& productId) override;

private:
    template <class Function>
    Function Entry(OrvelUsb::CyUserEntry entry) const {
        return reinterpret_cast<Function>(mEntryPoints[static_cast<size_t>(entry)]);
    }
    // The driver's version word through "cyUserGetDriverVersion" (0 when it gives none).
    uint32_t DriverVersionWord() const;
    // The library's count of devices, with the mirror brought in step with it (mirror lock held);
    // none when the library gives no count.
    std::optional<uint32_t> SyncMirrorLocked();
    uint32_t OpenPositionLocked(uint32_t position, int32_t& handle);

    std::array<void*, OrvelUsb::kCyUserEntryPointNames.size()> mEntryPoints{};
    std::unique_ptr<OrvelUtility::TOrvelDynamicLoader> mLoader;
    std::mutex mMirrorMutex;
    OrvelUsb::TDriverListMirror mMirror;
    bool mModuleLoaded = false;
    bool mLoaded = false;
};
