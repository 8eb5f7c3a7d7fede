// The USB device facade: the choice of back end and the forwarding of every operation.
#include "device/CypressCombo.h"

#include <atomic>
#include <memory>

#include "device/CypressCyUser.h"
#include "device/CypressLibUsb10.h"
#include "device/CypressLibUsbDirect.h"
#include "util/ProcessBound.h"

namespace {

// Probes the candidate USB libraries once, during construction, and keeps the winner in mBackEnd
// for the life of the object, so each later operation is one virtual call whose result codes and
// locking are the back end's own. GetInstance wraps one such object in a static holder whose
// destructor reads a keep flag, so KeepForThreadsLeftRunning has an effect only when called before
// the statics are destroyed. GetDeviceDetails alone adds something to the forwarded call: a
// default for the USB version.
constexpr uint16_t kUsb2Version = 0x0200;

}  // namespace

// mBackEnd is never null afterwards: each path through ChooseBackEnd returns an object, even when
// no library could be loaded. The forwarding methods rely on this and dereference it unchecked.
CypressCombo::CypressCombo(const OrvelUsb::TUsbLibraryLocation& libUsbLocation,
                           const OrvelUsb::TUsbLibraryLocation& cyUserLocation)
    : mBackEnd(ChooseBackEnd(libUsbLocation, cyUserLocation)) {}

CypressCombo::~CypressCombo() = default;

std::unique_ptr<TCypressBackEnd> CypressCombo::ChooseBackEnd(
    const OrvelUsb::TUsbLibraryLocation& libUsbLocation,
    const OrvelUsb::TUsbLibraryLocation& cyUserLocation) {
    // Made first and held to the end of the function, because it is both the first choice and the
    // last resort.
    auto libUsb = std::make_unique<CypressLibUsbDirect>(libUsbLocation.directory,
                                                        libUsbLocation.directoryOnly);
    uint32_t devices = 0;
    // The order of the tests matters: devices are counted only through a loaded library, and a
    // failed count is treated like a count of 0. With the library loaded but no camera attached,
    // the Cypress binding is therefore tried next.
    if (libUsb->IsLoaded() && libUsb->GetNumberUSBdevices(devices) == OrvelUsb::kSuccess &&
        devices > 0) {
        return libUsb;
    }
    auto cyUser =
        std::make_unique<CypressCyUser>(cyUserLocation.directory, cyUserLocation.directoryOnly);
    if (cyUser->IsLoaded()) {
        return cyUser;
    }
    // Destroying the rejected binding here closes a library that loaded but lacked an entry point,
    // before another library is tried.
    cyUser.reset();
    // Many systems carry only libusb-1.0; it stands in when libusb-0.1 is missing altogether.
    if (!libUsb->IsLoaded()) {
        auto libUsb10 = std::make_unique<CypressLibUsb10>(libUsbLocation.directory,
                                                          libUsbLocation.directoryOnly);
        if (libUsb10->IsLibraryLoaded()) {
            return libUsb10;
        }
    }
    // Reached when libusb-0.1 loaded without seeing a device, or when none of the three libraries
    // could be used. IsLoaded tells the two cases apart for the caller.
    return libUsb;
}

namespace {

// The facade once the process end has left threads that use it; reachable, so no leak check
// counts it.
std::atomic<CypressCombo*> gFacadeKept{nullptr};

// The facade, destroyed with the library's statics unless threads still use it then. A forked
// child leaves it as it is at exit: closing its devices takes the slot locks, which the parent's
// device threads may have held at the fork.
class TFacadeInstance {
public:
    TFacadeInstance()
        : mFacade(std::make_unique<CypressCombo>(OrvelUsb::LibUsbLocation(),
                                                 OrvelUsb::CyUserLocation())) {}
    ~TFacadeInstance() {
        // release() empties mFacade, so the destruction of the member that follows deletes nothing
        // and the back end stays usable for the remaining threads.
        if (sKeep.load()) {
            gFacadeKept.store(mFacade.release());
        }
    }
    TFacadeInstance(const TFacadeInstance&) = delete;
    TFacadeInstance& operator=(const TFacadeInstance&) = delete;

    CypressCombo& Get() { return *mFacade; }

    // Static rather than a member, so that the flag can be set without creating a facade. Atomic,
    // because the thread that sets it need not be the one that runs the exit handlers.
    static inline std::atomic<bool> sKeep{false};

private:
    std::unique_ptr<CypressCombo> mFacade;
};

}  // namespace

CypressCombo& CypressCombo::GetInstance() {
    // The reference handed out is valid as long as this static lives, and beyond it when the keep
    // flag was set in time.
    static OrvelUtility::TProcessBound<TFacadeInstance> instance;
    return instance->Get();
}

void CypressCombo::KeepForThreadsLeftRunning() {
    // Nothing clears the flag again: once set, it holds for the rest of the process.
    TFacadeInstance::sKeep.store(true);
}

uint32_t CypressCombo::Initialise() {
    return mBackEnd->Initialise();
}

uint32_t CypressCombo::GetNumberUSBdevices(uint32_t& count) {
    return mBackEnd->GetNumberUSBdevices(count);
}

int32_t CypressCombo::GetPortNumber(uint32_t index) {
    return mBackEnd->GetPortNumber(index);
}

std::vector<OrvelUsb::TUsbListedDevice> CypressCombo::ListDevices() {
    return mBackEnd->ListDevices();
}

bool CypressCombo::KeysStayWithDevices() const {
    return mBackEnd->KeysStayWithDevices();
}

std::optional<OrvelUsb::TUsbDeviceKey> CypressCombo::KeyOfHandle(int32_t handle) {
    return mBackEnd->KeyOfHandle(handle);
}

uint32_t CypressCombo::OpenUSBDeviceWithKey(const OrvelUsb::TUsbDeviceKey& key, int32_t& handle) {
    return mBackEnd->OpenUSBDeviceWithKey(key, handle);
}

uint32_t CypressCombo::GetPipeInfo(int32_t handle, int32_t& pipesUsable) {
    return mBackEnd->GetPipeInfo(handle, pipesUsable);
}

uint32_t CypressCombo::VendorRequest(int32_t handle, uint32_t length, uint32_t* value,
                                     uint8_t* data, const VendorRequestSetup& setup) {
    return mBackEnd->VendorRequest(handle, length, value, data, setup);
}

uint32_t CypressCombo::SetTimeOut(int32_t handle, uint32_t milliseconds) {
    return mBackEnd->SetTimeOut(handle, milliseconds);
}

uint32_t CypressCombo::BulkTransferIn(int32_t handle, uint8_t* buffer, uint32_t length,
                                      uint32_t* transferred, uint8_t endpoint) {
    return mBackEnd->BulkTransferIn(handle, buffer, length, transferred, endpoint);
}

uint32_t CypressCombo::BulkTransferOut(int32_t handle, const uint8_t* buffer, uint32_t length) {
    return mBackEnd->BulkTransferOut(handle, buffer, length);
}

uint32_t CypressCombo::GetMaxPacketSize(int32_t handle, uint32_t& size) {
    return mBackEnd->GetMaxPacketSize(handle, size);
}

uint32_t CypressCombo::ClearHalt(int32_t handle, uint8_t endpoint) {
    return mBackEnd->ClearHalt(handle, endpoint);
}

uint32_t CypressCombo::ResetFX2(int32_t handle, uint8_t hold) {
    return mBackEnd->ResetFX2(handle, hold);
}

uint32_t CypressCombo::ProductID(int32_t handle, uint32_t& productId) {
    return mBackEnd->ProductID(handle, productId);
}

uint32_t CypressCombo::RefreshUSB(int32_t handle) {
    return mBackEnd->RefreshUSB(handle);
}

uint32_t CypressCombo::GetDeviceDetails(int32_t handle, uint16_t& vendorId, uint16_t& productId,
                                        uint16_t& release, uint16_t& usbVersion) {
    // Written before the forwarding so that a back end can overwrite it. The Cypress binding
    // ignores this output, so a caller passing in 0 gets 0x0200 back; the libusb-1.0 back end
    // replaces it once it has decoded a descriptor. The default is also written when the call
    // fails.
    usbVersion = kUsb2Version;
    return mBackEnd->GetDeviceDetails(handle, vendorId, productId, release, usbVersion);
}

uint32_t CypressCombo::ResetUSB(int32_t handle) {
    return mBackEnd->ResetUSB(handle);
}

uint32_t CypressCombo::ReConnectUSB(int32_t handle) {
    return mBackEnd->ReConnectUSB(handle);
}

uint32_t CypressCombo::OpenUSBDevice(int32_t index, int32_t& handle) {
    return mBackEnd->OpenUSBDevice(index, handle);
}

uint32_t CypressCombo::CloseUSBDevice(int32_t handle) {
    return mBackEnd->CloseUSBDevice(handle);
}

uint32_t CypressCombo::USBDeviceAbort(int32_t handle) {
    return mBackEnd->USBDeviceAbort(handle);
}

uint32_t CypressCombo::EndTransfersInFlight(int32_t handle) {
    return mBackEnd->EndTransfersInFlight(handle);
}

void CypressCombo::RefuseNewReads(int32_t handle, bool refused) {
    mBackEnd->RefuseNewReads(handle, refused);
}

uint32_t CypressCombo::GetDriverVersion(std::span<char> text) {
    return mBackEnd->GetDriverVersion(text);
}

uint32_t CypressCombo::IsDriverTooOld(int32_t& tooOld) {
    return mBackEnd->IsDriverTooOld(tooOld);
}

uint32_t CypressCombo::ProductIDIndexed(uint32_t index, uint32_t& productId) {
    return mBackEnd->ProductIDIndexed(index, productId);
}

bool CypressCombo::IsLoaded() const {
    return mBackEnd->IsLoaded();
}

// Tells a caller whether the endpoint passed to BulkTransferIn has any effect. The Cypress binding
// answers false and drops that argument.
bool CypressCombo::ReadsNamedEndpoint() const {
    return mBackEnd->ReadsNamedEndpoint();
}
