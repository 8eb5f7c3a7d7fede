// The slots' cameras, kept under one lock: a handle's issue, a start-up and a look-up of a
// registry line may come from different threads at once, and each binds or reads whole.
#include "api/SlotCameras.h"

#include <array>
#include <cstddef>

#include "api/CameraSlots.h"
#include "api/CameraSystems.h"
#include "device/CypressCombo.h"
#include "device/USBCameraEnumerator.h"
#include "util/CriticalSection.h"
#include "util/UntilProcessEnd.h"

namespace {

class TSlotCameraTable {
public:
    std::optional<TSystemCamera> Bound(int32_t slot) {
        const OrvelUtility::TAutoOrvelCriticalSection lock(&mLock);
        return mCameras[Index(slot)];
    }

    std::optional<int32_t> SlotFor(const TSystemCamera& camera, int32_t preferred) {
        const OrvelUtility::TAutoOrvelCriticalSection lock(&mLock);
        if (const std::optional<int32_t> bound = SlotBoundTo(camera)) {
            return bound;
        }
        if (!mCameras[Index(preferred)]) {
            mCameras[Index(preferred)] = camera;
            return preferred;
        }
        for (int32_t slot = 0; slot < kCameraSlotCount; ++slot) {
            if (!mCameras[Index(slot)]) {
                mCameras[Index(slot)] = camera;
                return slot;
            }
        }
        return std::nullopt;
    }

    // Binds an unbound `slot` to `camera` unless another slot stands for it; true when `slot`
    // stands for `camera` afterwards.
    bool Bind(int32_t slot, const TSystemCamera& camera) {
        const OrvelUtility::TAutoOrvelCriticalSection lock(&mLock);
        std::optional<TSystemCamera>& entry = mCameras[Index(slot)];
        if (!entry && !SlotBoundTo(camera)) {
            entry = camera;
        }
        return entry == camera;
    }

    void Renew(int32_t slot, const TSystemCamera& camera) {
        const OrvelUtility::TAutoOrvelCriticalSection lock(&mLock);
        mCameras[Index(slot)] = camera;
    }

    void Forget() {
        const OrvelUtility::TAutoOrvelCriticalSection lock(&mLock);
        mCameras = {};
    }

private:
    static std::size_t Index(int32_t slot) { return static_cast<std::size_t>(slot); }

    std::optional<int32_t> SlotBoundTo(const TSystemCamera& camera) const {
        for (int32_t slot = 0; slot < kCameraSlotCount; ++slot) {
            if (mCameras[Index(slot)] == camera) {
                return slot;
            }
        }
        return std::nullopt;
    }

    OrvelUtility::TOrvelCriticalSection mLock;
    std::array<std::optional<TSystemCamera>, kCameraSlotCount> mCameras{};
};

TSlotCameraTable& Table() {
    static OrvelUtility::TUntilProcessEnd<TSlotCameraTable> table;
    return table.Get();
}

bool IsSlot(int32_t slot) {
    return slot >= 0 && slot < kCameraSlotCount;
}

// `find` of the USB cameras as the back end knows them; when that finds nothing, once more after
// the back end has scanned the bus: it knows the port of a camera only once a scan has opened it
// (none has since the process frame was closed, or since the camera came back).
template <class Find>
int32_t FindAfterScan(Find&& find) {
    const int32_t found = find(TUSBCameraEnumerator::GetInstance());
    if (found >= 0) {
        return found;
    }
    CypressCombo::GetInstance().Initialise();
    return find(TUSBCameraEnumerator::GetInstance());
}

// The device through which `camera` is reached now; none when it is not attached or counted.
std::optional<TCameraDevice> DeviceOf(const TSystemCamera& camera) {
    if (camera.kind == 'U') {
        const int32_t number = FindAfterScan([&camera](const TUSBCameraEnumerator& cameras) {
            return cameras.FindPortNumber(camera.key);
        });
        return number < 0 ? std::nullopt
                          : std::optional(TCameraDevice::USB(static_cast<uint32_t>(number)));
    }
    if (camera.key < 0 || static_cast<uint32_t>(camera.key) >= GetNumberOfPCISystems()) {
        return std::nullopt;
    }
    return TCameraDevice::PCI(static_cast<uint32_t>(camera.key));
}

}  // namespace

std::optional<TSystemCamera> CameraAtSystemIndex(int32_t system) {
    if (system < 0) {
        return std::nullopt;
    }
    const uint32_t usb = GetNumberOfUSBSystems();
    if (static_cast<uint32_t>(system) < usb) {
        const int32_t port = FindAfterScan([system](const TUSBCameraEnumerator& cameras) {
            return cameras.GetPortNumber(system);
        });
        return port < 0 ? std::nullopt : std::optional(TSystemCamera{'U', port});
    }
    const uint32_t card = static_cast<uint32_t>(system) - usb;
    if (card >= GetNumberOfPCISystems()) {
        return std::nullopt;
    }
    return TSystemCamera{'P', static_cast<int32_t>(card)};
}

std::optional<int32_t> SlotForSystemIndex(int32_t system) {
    if (!IsSlot(system)) {
        return std::nullopt;
    }
    const std::optional<TSystemCamera> camera = CameraAtSystemIndex(system);
    if (!camera) {
        return std::nullopt;
    }
    return Table().SlotFor(*camera, system);
}

std::optional<TSystemCamera> BoundCamera(int32_t slot) {
    return IsSlot(slot) ? Table().Bound(slot) : std::nullopt;
}

std::optional<TCameraDevice> StartUpDeviceOfSlot(int32_t slot) {
    if (!IsSlot(slot)) {
        return std::nullopt;
    }
    if (!AreCameraSystemsCounted()) {
        EnumerateCameraSystems();
    }
    std::optional<TSystemCamera> camera = Table().Bound(slot);
    if (!camera) {
        camera = CameraAtSystemIndex(slot);
        const uint32_t usb = GetNumberOfUSBSystems();
        if (!camera && static_cast<uint32_t>(slot) < usb) {
            return std::nullopt;  // its USB camera was unplugged since the count
        }
        if (!camera) {
            return TCameraDevice::AtSystemIndex(static_cast<uint32_t>(slot), usb);
        }
        if (!Table().Bind(slot, *camera)) {
            // Another slot stands for that camera, or a handle's issue bound this one meanwhile:
            // the slot's camera is the one it is bound to, if any.
            camera = Table().Bound(slot);
            if (!camera) {
                return std::nullopt;
            }
        }
    }
    return DeviceOf(*camera);
}

void RenewUSBCameraOfSlot(int32_t slot, uint32_t backEndNumber) {
    const std::optional<TSystemCamera> bound = BoundCamera(slot);
    if (!bound || bound->kind != 'U') {
        return;
    }
    const int32_t port =
        TUSBCameraEnumerator::GetInstance().GetPortNumber(static_cast<int32_t>(backEndNumber));
    if (port >= 0) {
        Table().Renew(slot, TSystemCamera{'U', port});
    }
}

void ForgetSlotCameras() {
    Table().Forget();
}
