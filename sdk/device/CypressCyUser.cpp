// The Cypress driver library binding. Each facade operation calls its entry point of the table;
// the binding is used only when every entry point was found, so no call reaches a missing one.
#include "device/CypressCyUser.h"

#include <algorithm>

#include "device/UsbDriverVersion.h"

using OrvelUsb::CyUserEntry;
using OrvelUsb::kFailure;
using OrvelUsb::kSuccess;

namespace {

// Adapts the C entry points of the Cypress driver library to the back end interface. The
// constructor fills the function table once, and mLoaded then guards the calls through it. The
// library identifies a device only by its position in a list that can shift, so listing, opening,
// refreshing and closing keep mMirror in step under mMirrorMutex and turn its tokens into device
// keys. Transfers and aborts go to the library without that mutex, so a long read does not hold up
// an abort.
constexpr const char* kLibraryName = "cyuser.dll";

}  // namespace

// Returns an object even when the library could not be loaded or bound, so the caller has to ask
// IsLoaded before relying on it.
std::unique_ptr<CypressCyUser> CypressCyUser::Create() {
    const OrvelUsb::TUsbLibraryLocation location = OrvelUsb::CyUserLocation();
    return std::make_unique<CypressCyUser>(location.directory, location.directoryOnly);
}

CypressCyUser::CypressCyUser(const TPathString& directory, bool directoryOnly)
    : mLoader(std::make_unique<OrvelUtility::TOrvelDynamicLoader>(TPathString(kLibraryName),
                                                                  &directory, directoryOnly)) {
    // Two states are kept apart: mModuleLoaded means there is a library to close, mLoaded means
    // that its functions may be called. A library lacking one entry point has the first but not
    // the second.
    mModuleLoaded = mLoader->Open() == OrvelUtility::TOrvelDynamicLoader::kLoaded;
    if (!mModuleLoaded) {
        return;
    }
    for (size_t i = 0; i < mEntryPoints.size(); ++i) {
        // Entry() indexes this table by the enumerator's value, so the names must stand in the
        // same order as the enumerators of CyUserEntry. A swapped pair would call a function
        // through the wrong signature.
        mEntryPoints[i] = mLoader->GetFunction(OrvelUsb::kCyUserEntryPointNames[i]);
    }
    mLoaded = std::ranges::none_of(mEntryPoints, [](void* entry) { return entry == nullptr; });
    if (mLoaded) {
        Entry<CyUserInitialiseFunction>(CyUserEntry::Initialise)();
    }
}

CypressCyUser::~CypressCyUser() {
    if (mModuleLoaded) {
        mLoader->Close();
    }
}

uint32_t CypressCyUser::Initialise() {
    return mLoaded ? Entry<CyUserInitialiseFunction>(CyUserEntry::Initialise)() : kFailure;
}

uint32_t CypressCyUser::GetNumberUSBdevices(uint32_t& count) {
    return mLoaded
               ? Entry<CyUserGetNumberUSBdevicesFunction>(CyUserEntry::GetNumberUSBdevices)(&count)
               : kFailure;
}

// Answered without the library, so it works unbound and does not check that a device exists at the
// position.
int32_t CypressCyUser::GetPortNumber(uint32_t position) {
    return static_cast<int32_t>(position);
}

// Asks for the count and lets the mirror test handles by whether their device details can still be
// read. The mutex is not recursive, so this and whatever the probe calls must not lock it;
// GetDeviceDetails does not. Without a count the mirror stays as it was, and the empty result
// differs from a count of 0.
std::optional<uint32_t> CypressCyUser::SyncMirrorLocked() {
    uint32_t count = 0;
    if (GetNumberUSBdevices(count) != kSuccess) {
        return std::nullopt;
    }
    mMirror.Sync(count, [this](int32_t handle) {
        uint16_t vendorId = 0;
        uint16_t productId = 0;
        uint16_t release = 0;
        uint16_t usbVersion = 0;
        return GetDeviceDetails(handle, vendorId, productId, release, usbVersion) == kSuccess;
    });
    return count;
}

std::vector<OrvelUsb::TUsbListedDevice> CypressCyUser::ListDevices() {
    const std::lock_guard lock(mMirrorMutex);
    const std::optional<uint32_t> count = SyncMirrorLocked();
    if (!count) {
        return {};
    }
    std::vector<OrvelUsb::TUsbListedDevice> devices;
    for (uint32_t position = 0; position < *count; ++position) {
        // A device whose product id cannot be read is left out; the others are listed.
        uint32_t productId = 0;
        if (ProductIDIndexed(position, productId) != kSuccess) {
            continue;
        }
        // The dereference relies on the sync just done having given a token to each position below
        // the count. The lock is still held, so no other sync can change that in between.
        devices.push_back({static_cast<uint16_t>(productId),
                           OrvelUsb::TUsbDeviceKey::FromListToken(*mMirror.TokenAt(position)),
                           static_cast<int32_t>(position)});
    }
    // In the order the devices were first seen, which a device keeps through a re-enumeration
    // that moves it in the library's list.
    std::ranges::stable_sort(devices, {},
                             [](const OrvelUsb::TUsbListedDevice& d) { return d.key.bus; });
    return devices;
}

std::optional<OrvelUsb::TUsbDeviceKey> CypressCyUser::KeyOfHandle(int32_t handle) {
    const std::lock_guard lock(mMirrorMutex);
    // The count is not needed here. If the library gives none, the answer comes from the mirror's
    // last known state.
    SyncMirrorLocked();
    const std::optional<uint32_t> token = mMirror.TokenOfHandle(handle);
    return token ? std::optional(OrvelUsb::TUsbDeviceKey::FromListToken(*token)) : std::nullopt;
}

uint32_t CypressCyUser::OpenUSBDeviceWithKey(const OrvelUsb::TUsbDeviceKey& key, int32_t& handle) {
    const std::lock_guard lock(mMirrorMutex);
    SyncMirrorLocked();
    const std::optional<uint32_t> position = mMirror.PositionOf(key.bus);
    // A key with a port path (depth other than 0) does not belong to this list and is refused. The
    // token in key.bus is translated to the present position: a device listed at position 0 that
    // has since moved to 1 is opened at 1.
    return key.depth == 0 && position ? OpenPositionLocked(*position, handle) : kFailure;
}

// Needs mMirrorMutex held since the sync that yielded the position; otherwise another thread's
// sync could move the list between looking up the position and recording the handle for it.
uint32_t CypressCyUser::OpenPositionLocked(uint32_t position, int32_t& handle) {
    if (!mLoaded) {
        return kFailure;
    }
    const uint32_t result = Entry<CyUserOpenUSBDeviceFunction>(CyUserEntry::OpenUSBDevice)(
        static_cast<int32_t>(position), &handle);
    if (result == kSuccess) {
        mMirror.Opened(handle, position);
    }
    return result;
}

uint32_t CypressCyUser::GetPipeInfo(int32_t handle, int32_t& pipesUsable) {
    return mLoaded
               ? Entry<CyUserGetPipeInfoFunction>(CyUserEntry::GetPipeInfo)(handle, &pipesUsable)
               : kFailure;
}

uint32_t CypressCyUser::VendorRequest(int32_t handle, uint32_t length, uint32_t* value,
                                      uint8_t* data, const VendorRequestSetup& setup) {
    if (!mLoaded) {
        return kFailure;
    }
    // The library takes a non-const pointer, so it gets a copy and the caller's setup cannot be
    // changed.
    VendorRequestSetup request = setup;
    return Entry<CyUserVendorRequestFunction>(CyUserEntry::VendorRequest)(handle, length, value,
                                                                          data, &request);
}

uint32_t CypressCyUser::SetTimeOut(int32_t handle, uint32_t milliseconds) {
    return mLoaded ? Entry<CyUserSetTimeOutFunction>(CyUserEntry::SetTimeOut)(handle, milliseconds)
                   : kFailure;
}

uint32_t CypressCyUser::BulkTransferIn(int32_t handle, uint8_t* buffer, uint32_t length,
                                       uint32_t* transferred, uint8_t /*endpoint*/) {
    return mLoaded ? Entry<CyUserBulkTransferInFunction>(CyUserEntry::BulkTransferIn)(
                         handle, buffer, length, transferred)
                   : kFailure;
}

uint32_t CypressCyUser::BulkTransferOut(int32_t handle, const uint8_t* buffer, uint32_t length) {
    return mLoaded ? Entry<CyUserBulkTransferOutFunction>(CyUserEntry::BulkTransferOut)(
                         handle, buffer, length)
                   : kFailure;
}

uint32_t CypressCyUser::GetMaxPacketSize(int32_t handle, uint32_t& size) {
    return mLoaded
               ? Entry<CyUserGetMaxPacketSizeFunction>(CyUserEntry::GetMaxPacketSize)(handle, &size)
               : kFailure;
}

uint32_t CypressCyUser::ResetFX2(int32_t handle, uint8_t hold) {
    return mLoaded ? Entry<CyUserResetFX2Function>(CyUserEntry::ResetFX2)(handle, hold) : kFailure;
}

uint32_t CypressCyUser::ProductID(int32_t handle, uint32_t& productId) {
    return mLoaded ? Entry<CyUserProductIDFunction>(CyUserEntry::ProductID)(handle, &productId)
                   : kFailure;
}

// The library finds a re-enumerated device again under the handle; the mirror follows it. Brought
// in step first, the mirror sees the handle's device leave before the refresh finds it back.
uint32_t CypressCyUser::RefreshUSB(int32_t handle) {
    if (!mLoaded) {
        return kFailure;
    }
    const std::lock_guard lock(mMirrorMutex);
    SyncMirrorLocked();
    const uint32_t result = Entry<CyUserRefreshUSBFunction>(CyUserEntry::RefreshUSB)(handle);
    // Counted again after the refresh, since the device may have come back after the sync above: a
    // count of 1 before can be 2 now. The mirror is told only when both the refresh and the count
    // succeeded.
    uint32_t count = 0;
    if (result == kSuccess && GetNumberUSBdevices(count) == kSuccess) {
        mMirror.Refreshed(handle, count);
    }
    return result;
}

uint32_t CypressCyUser::GetDeviceDetails(int32_t handle, uint16_t& vendorId, uint16_t& productId,
                                         uint16_t& release, uint16_t& /*usbVersion*/) {
    return mLoaded ? Entry<CyUserGetDeviceDetailsFunction>(CyUserEntry::GetDeviceDetails)(
                         handle, &vendorId, &productId, &release)
                   : kFailure;
}

uint32_t CypressCyUser::ResetUSB(int32_t handle) {
    return mLoaded ? Entry<CyUserResetUSBFunction>(CyUserEntry::ResetUSB)(handle) : kFailure;
}

uint32_t CypressCyUser::ReConnectUSB(int32_t handle) {
    return mLoaded ? Entry<CyUserReConnectUSBFunction>(CyUserEntry::ReConnectUSB)(handle)
                   : kFailure;
}

uint32_t CypressCyUser::OpenUSBDevice(int32_t position, int32_t& handle) {
    const std::lock_guard lock(mMirrorMutex);
    SyncMirrorLocked();
    // The sign is tested before the cast, since -1 would become position 4294967295.
    return position >= 0 ? OpenPositionLocked(static_cast<uint32_t>(position), handle) : kFailure;
}

uint32_t CypressCyUser::CloseUSBDevice(int32_t handle) {
    if (!mLoaded) {
        return kFailure;
    }
    const std::lock_guard lock(mMirrorMutex);
    // Forgotten under the same lock as the library's close, so no sync can probe the handle while
    // it is being closed. The mirror drops it whatever the library then answers.
    mMirror.Closed(handle);
    return Entry<CyUserCloseUSBDeviceFunction>(CyUserEntry::CloseUSBDevice)(handle);
}

// Takes no lock, so it can run while another thread is inside a transfer on the same handle.
uint32_t CypressCyUser::USBDeviceAbort(int32_t handle) {
    return mLoaded ? Entry<CyUserUSBDeviceAbortFunction>(CyUserEntry::USBDeviceAbort)(handle)
                   : kFailure;
}

uint32_t CypressCyUser::ProductIDIndexed(uint32_t index, uint32_t& productId) {
    return mLoaded ? Entry<CyUserProductIDIndexedFunction>(CyUserEntry::ProductIDIndexed)(
                         index, &productId)
                   : kFailure;
}

// Callers must have checked mLoaded: in an unbound object the table entry may be null.
uint32_t CypressCyUser::DriverVersionWord() const {
    uint32_t word = 0;
    Entry<CyUserGetDriverVersionFunction>(CyUserEntry::GetDriverVersion)(&word);
    return word;
}

uint32_t CypressCyUser::GetDriverVersion(std::span<char> text) {
    if (!mLoaded) {
        return kFailure;
    }
    OrvelUsb::CopyVersionText(text, OrvelUsb::CyUserVersionText(DriverVersionWord()));
    return kSuccess;
}

uint32_t CypressCyUser::IsDriverTooOld(int32_t& tooOld) {
    // Set before the check, so the caller finds a defined flag on failure too.
    tooOld = 0;
    if (!mLoaded) {
        return kFailure;
    }
    // The major number is in the highest byte, so a plain unsigned comparison orders versions
    // correctly. 0x0527 is build 1319: the word 0x01060526 gives 1 and 0x01060527 gives 0. A word
    // of 0, from a driver that reports none, counts as too old.
    tooOld = DriverVersionWord() < kOldestGoodDriverVersion ? 1 : 0;
    return kSuccess;
}
