// The slots' cameras, kept under one lock: a handle's issue, a start-up and a look-up of a
// registry line may come from different threads at once, and each binds or reads whole. The USB
// back end is asked only for its list of devices and for the key of a device a slot holds open:
// nothing here rescans the bus, which would close and reopen other slots' devices.
#include "api/SlotCameras.h"

#include <algorithm>
#include <array>
#include <condition_variable>
#include <cstddef>
#include <map>
#include <mutex>
#include <vector>

#include "api/CameraSlots.h"
#include "api/CameraSystems.h"
#include "api/SystemsInUse.h"
#include "device/CypressCombo.h"
#include "device/SystemIndexDevice.h"
#include "device/USBCameraEnumerator.h"
#include "util/UntilProcessEnd.h"

using OrvelUsb::TUsbDeviceKey;

bool TSystemCamera::IsSameCameraAs(const TSystemCamera& other) const {
    if (kind != other.kind) {
        return false;
    }
    if (kind != 'U') {
        return key == other.key;
    }
    if (serial != 0 && other.serial != 0) {
        return serial == other.serial;
    }
    return placeKnown && other.placeKnown && place == other.place;
}

namespace {

using TUSBCameras = std::vector<TUSBCamera>;

// What a start-up learned of a camera whose serial number it could not read.
constexpr int32_t kUnreadSerial = -1;

TSystemCamera USBCamera(const TUSBCamera& listed) {
    TSystemCamera camera;
    camera.kind = 'U';
    camera.key = listed.portNumber;
    camera.place = listed.key;
    camera.placeKnown = true;
    return camera;
}

const TUSBCamera* FindListed(const TUSBCameras& cameras, const TUsbDeviceKey& key) {
    for (const TUSBCamera& listed : cameras) {
        if (listed.key == key) {
            return &listed;
        }
    }
    return nullptr;
}

// The camera at `system` among `usbCameras` and the counted controller cards after them.
std::optional<TSystemCamera> CameraAt(int32_t system, const TUSBCameras& usbCameras) {
    if (system < 0) {
        return std::nullopt;
    }
    const uint32_t usb = GetNumberOfUSBSystems();
    if (static_cast<uint32_t>(system) < usb) {
        if (static_cast<std::size_t>(system) >= usbCameras.size()) {
            return std::nullopt;
        }
        return USBCamera(usbCameras[static_cast<std::size_t>(system)]);
    }
    const uint32_t card = static_cast<uint32_t>(system) - usb;
    if (card >= GetNumberOfPCISystems()) {
        return std::nullopt;
    }
    TSystemCamera camera;
    camera.key = static_cast<int32_t>(card);
    return camera;
}

bool IsUSBSystem(int32_t system) {
    return system >= 0 && static_cast<uint32_t>(system) < GetNumberOfUSBSystems();
}

class TSlotCameraTable {
public:
    std::optional<TSystemCamera> Bound(int32_t slot) {
        const std::lock_guard lock(mMutex);
        FollowOpenDevicesLocked(ListCameras());
        return mSlots[Index(slot)].camera;
    }

    std::optional<int32_t> SlotForSystemIndex(int32_t system) {
        std::unique_lock lock(mMutex);
        if (IsUSBSystem(system)) {
            mStartUpEnded.wait(lock, [this] { return mStartUpsUnderWay == 0; });
        }
        const TUSBCameras cameras = ListCameras();
        FollowOpenDevicesLocked(cameras);
        std::optional<TSystemCamera> camera = CameraAt(system, cameras);
        if (!camera) {
            return std::nullopt;
        }
        if (const std::optional<int32_t> bound = SlotStandingForLocked(*camera)) {
            return bound;
        }
        // A camera a start-up has read in this place since it came there.
        const int32_t learned = camera->kind == 'U' ? LearnedSerial(camera->place) : 0;
        if (learned != 0) {
            TSystemCamera known = *camera;
            known.serial = learned;
            if (const std::optional<int32_t> bound = SlotStandingForLocked(known)) {
                return bound;
            }
        }
        if (const std::optional<int32_t> gone = GoneSlotToTakeOverLocked(*camera, learned)) {
            TSystemCamera& owner = *mSlots[Index(*gone)].camera;
            owner.place = camera->place;
            owner.placeKnown = true;
            owner.key = camera->key;
            return gone;
        }
        if (!mSlots[Index(system)].camera) {
            mSlots[Index(system)].camera = camera;
            return system;
        }
        for (int32_t slot = 0; slot < kCameraSlotCount; ++slot) {
            if (!mSlots[Index(slot)].camera) {
                mSlots[Index(slot)].camera = camera;
                return slot;
            }
        }
        return std::nullopt;
    }

    // `othersLines`: the USB port numbers other processes have entered in the registry.
    std::optional<TCameraDevice> StartUpDevice(int32_t slot,
                                               const std::vector<int32_t>& othersLines) {
        const std::lock_guard lock(mMutex);
        const TUSBCameras cameras = ListCameras();
        FollowOpenDevicesLocked(cameras);
        std::optional<TSystemCamera>& entry = mSlots[Index(slot)].camera;
        if (!entry) {
            const std::optional<TSystemCamera> camera = CameraAt(slot, cameras);
            if (!camera && IsUSBSystem(slot)) {
                return std::nullopt;  // its USB camera was unplugged since the count
            }
            if (!camera) {
                return DeviceOfSystemIndex(static_cast<uint32_t>(slot), cameras);
            }
            if (SlotStandingForLocked(*camera)) {
                return std::nullopt;  // another slot stands for the camera of this index
            }
            entry = camera;
        }
        return DeviceOfLocked(slot, cameras, othersLines);
    }

    void BeginStartUp() {
        const std::lock_guard lock(mMutex);
        ++mStartUpsUnderWay;
    }

    void EndStartUp() {
        {
            const std::lock_guard lock(mMutex);
            --mStartUpsUnderWay;
        }
        mStartUpEnded.notify_all();
    }

    bool Started(int32_t slot, int32_t usbHandle, int32_t serial) {
        const std::lock_guard lock(mMutex);
        const TUSBCameras cameras = ListCameras();
        FollowOpenDevicesLocked(cameras);
        TSlotEntry& entry = mSlots[Index(slot)];
        if (!entry.camera || entry.camera->kind != 'U') {
            return true;
        }
        TSystemCamera started = *entry.camera;
        if (const std::optional<TUsbDeviceKey> key =
                CypressCombo::GetInstance().KeyOfHandle(usbHandle)) {
            started.place = *key;
            started.placeKnown = true;
            if (const TUSBCamera* const listed = FindListed(cameras, *key)) {
                started.key = listed->portNumber;
            }
        }
        if (started.placeKnown && serial != 0) {
            mLearnedSerials[started.place] = serial;
        }
        if (entry.camera->serial != 0 && entry.camera->serial != serial) {
            entry.camera->placeKnown = false;  // another camera sits where this one was
            if (started.placeKnown && serial == 0) {
                mLearnedSerials[started.place] = kUnreadSerial;  // not this slot's all the same
            }
            return false;
        }
        started.serial = serial;
        for (int32_t other = 0; other < kCameraSlotCount; ++other) {
            TSlotEntry& rival = mSlots[Index(other)];
            if (other == slot || !rival.camera || !rival.camera->IsSameCameraAs(started)) {
                continue;
            }
            if (rival.camera->serial != 0 || rival.usbHandle != 0) {
                return false;
            }
            // Bound by a count to the place only: the camera is this slot's.
            rival.camera->placeKnown = false;
        }
        entry.camera = started;
        entry.usbHandle = usbHandle;
        return true;
    }

    void Close(int32_t slot) {
        const std::lock_guard lock(mMutex);
        const TUSBCameras cameras = ListCameras();
        FollowOpenDevicesLocked(cameras);
        TSlotEntry& entry = mSlots[Index(slot)];
        if (entry.usbHandle == 0) {
            return;
        }
        if (entry.camera && !AttachedLocked(entry.usbHandle, cameras)) {
            // A key that stays with the camera finds it again once it is back on its port.
            entry.camera->placeKnown = TUSBCameraEnumerator::GetInstance().KeysStayWithCameras();
        }
        entry.usbHandle = 0;
    }

    void Forget() {
        const std::lock_guard lock(mMutex);
        mSlots = {};
        mLearnedSerials.clear();
    }

private:
    struct TSlotEntry {
        std::optional<TSystemCamera> camera;
        // The back-end handle of the device the slot holds open for its USB camera; 0 while none.
        int32_t usbHandle = 0;
    };

    static std::size_t Index(int32_t slot) { return static_cast<std::size_t>(slot); }

    static TUSBCameras ListCameras() { return TUSBCameraEnumerator::GetInstance().ListCameras(); }

    static bool AttachedLocked(int32_t usbHandle, const TUSBCameras& cameras) {
        const std::optional<TUsbDeviceKey> key = CypressCombo::GetInstance().KeyOfHandle(usbHandle);
        return key && FindListed(cameras, *key) != nullptr;
    }

    // A device a slot holds open is followed by its back end through a re-enumeration: where it
    // is listed now is the camera's place. Serial numbers learned of places no longer listed are
    // forgotten: another camera may come there.
    void FollowOpenDevicesLocked(const TUSBCameras& cameras) {
        for (TSlotEntry& entry : mSlots) {
            if (entry.usbHandle == 0 || !entry.camera) {
                continue;
            }
            const std::optional<TUsbDeviceKey> key =
                CypressCombo::GetInstance().KeyOfHandle(entry.usbHandle);
            const TUSBCamera* const listed = key ? FindListed(cameras, *key) : nullptr;
            if (listed != nullptr) {
                entry.camera->place = listed->key;
                entry.camera->placeKnown = true;
                entry.camera->key = listed->portNumber;
            }
        }
        std::erase_if(mLearnedSerials, [&cameras](const auto& learned) {
            return FindListed(cameras, learned.first) == nullptr;
        });
    }

    int32_t LearnedSerial(const TUsbDeviceKey& place) const {
        const auto found = mLearnedSerials.find(place);
        return found == mLearnedSerials.end() ? 0 : found->second;
    }

    std::optional<int32_t> SlotStandingForLocked(const TSystemCamera& camera) const {
        for (int32_t slot = 0; slot < kCameraSlotCount; ++slot) {
            const std::optional<TSystemCamera>& bound = mSlots[Index(slot)].camera;
            if (bound && bound->IsSameCameraAs(camera)) {
                return slot;
            }
        }
        return std::nullopt;
    }

    // A slot whose USB camera left the bus and may be back where a key that does not stay with
    // it cannot tell: the only such slot, for a camera whose serial number is not known yet.
    std::optional<int32_t> GoneSlotToTakeOverLocked(const TSystemCamera& camera,
                                                    int32_t learned) const {
        if (camera.kind != 'U' || learned != 0 ||
            TUSBCameraEnumerator::GetInstance().KeysStayWithCameras()) {
            return std::nullopt;
        }
        std::optional<int32_t> gone;
        for (int32_t slot = 0; slot < kCameraSlotCount; ++slot) {
            const TSlotEntry& entry = mSlots[Index(slot)];
            if (entry.camera && entry.camera->kind == 'U' && !entry.camera->placeKnown &&
                entry.camera->serial != 0 && entry.usbHandle == 0) {
                if (gone) {
                    return std::nullopt;
                }
                gone = slot;
            }
        }
        return gone;
    }

    // True when a slot other than `slot` stands for the camera listed under `key`, started or
    // bound by a count.
    bool ClaimedByOtherLocked(int32_t slot, const TUsbDeviceKey& key) const {
        for (int32_t other = 0; other < kCameraSlotCount; ++other) {
            const std::optional<TSystemCamera>& bound = mSlots[Index(other)].camera;
            if (other != slot && bound && bound->kind == 'U' && bound->placeKnown &&
                bound->place == key) {
                return true;
            }
        }
        return false;
    }

    // The device through which `slot`'s camera is reached now. A USB camera that is not where it
    // was last found is looked for by its serial number: a place a start-up found it in, else the
    // first attached camera no other slot stands for and of no other serial number a start-up
    // read there, nor one another process holds. No camera known to be another is started in its
    // place.
    std::optional<TCameraDevice> DeviceOfLocked(int32_t slot, const TUSBCameras& cameras,
                                                const std::vector<int32_t>& othersLines) {
        TSystemCamera& camera = *mSlots[Index(slot)].camera;
        if (camera.kind != 'U') {
            if (camera.key < 0 || static_cast<uint32_t>(camera.key) >= GetNumberOfPCISystems()) {
                return std::nullopt;
            }
            return TCameraDevice::PCI(static_cast<uint32_t>(camera.key));
        }
        if (camera.placeKnown && FindListed(cameras, camera.place) != nullptr) {
            return TCameraDevice::USB(camera.place);
        }
        if (camera.serial == 0) {
            return std::nullopt;
        }
        const TUSBCamera* candidate = nullptr;
        for (const TUSBCamera& listed : cameras) {
            const int32_t learned = LearnedSerial(listed.key);
            if (ClaimedByOtherLocked(slot, listed.key) ||
                (learned != 0 && learned != camera.serial) ||
                std::ranges::find(othersLines, listed.portNumber) != othersLines.end()) {
                continue;
            }
            if (candidate == nullptr || learned == camera.serial) {
                candidate = &listed;
            }
        }
        if (candidate == nullptr) {
            return std::nullopt;
        }
        camera.place = candidate->key;
        camera.placeKnown = true;
        camera.key = candidate->portNumber;
        return TCameraDevice::USB(candidate->key);
    }

    std::mutex mMutex;
    std::condition_variable mStartUpEnded;
    int32_t mStartUpsUnderWay = 0;
    std::array<TSlotEntry, kCameraSlotCount> mSlots{};
    // The serial numbers start-ups read, by the place of their camera.
    std::map<TUsbDeviceKey, int32_t> mLearnedSerials;
};

TSlotCameraTable& Table() {
    static OrvelUtility::TUntilProcessEnd<TSlotCameraTable> table;
    return table.Get();
}

bool IsSlot(int32_t slot) {
    return slot >= 0 && slot < kCameraSlotCount;
}

}  // namespace

std::optional<TSystemCamera> CameraAtSystemIndex(int32_t system) {
    return CameraAt(system, TUSBCameraEnumerator::GetInstance().ListCameras());
}

std::optional<int32_t> SlotForSystemIndex(int32_t system) {
    if (!IsSlot(system)) {
        return std::nullopt;
    }
    return Table().SlotForSystemIndex(system);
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
    // Read before the table's lock: the registry's look-ups take that lock under the registry's.
    return Table().StartUpDevice(slot, LinesOfOtherProcesses('U'));
}

TUSBCameraStartUp::TUSBCameraStartUp(int32_t slot) : mSlot(slot) {
    Table().BeginStartUp();
}

TUSBCameraStartUp::~TUSBCameraStartUp() {
    Table().EndStartUp();
}

bool TUSBCameraStartUp::Started(int32_t usbHandle, int32_t serial) {
    return !IsSlot(mSlot) || Table().Started(mSlot, usbHandle, serial);
}

void CloseUSBCameraOfSlot(int32_t slot) {
    if (IsSlot(slot)) {
        Table().Close(slot);
    }
}

void ForgetSlotCameras() {
    Table().Forget();
}
