// The USB trigger-board manager. It shares the libusb-0.1 back end's slots, locks, device records
// and bus scan; its records are never reused: a new board takes the next Handle at the end of the
// list.
#include "device/TriggerBoard.h"

#include <mutex>
#include <string>

#include "device/UsbIds.h"
#include "device/UsbLibraryLocation.h"
#include "device/UsbResultCodes.h"
#include "device/UsbTrace.h"

using OrvelUsb::kSlotCount;
using OrvelUsb::TAllSlotsLock;
using OrvelUsb::TLibUsbDeviceInfo;
using OrvelUsb::TLibUsbOpenDevice;
using OrvelUsb::TSlotLock;

namespace {

// Finds the trigger boards on the USB busses, opens each into the next slot and keeps the record
// list in step with the slots. The holder pairs the process-wide manager with the mutex that
// guards its creation and release. GetOrvelDevices and CloseAll change the slots under all slot
// locks and finish through UpdateDeviceRecords. GetPortNumber goes the other way, from a record to
// its slot, and takes only that slot's lock.
struct InstanceHolder {
    std::mutex mutex;
    std::unique_ptr<TTriggerBoard> manager;
};

// Function-local, so it exists before any static object that asks for the manager.
InstanceHolder& Instance() {
    static InstanceHolder holder;
    return holder;
}

}  // namespace

TTriggerBoard& TTriggerBoard::GetInstance() {
    InstanceHolder& holder = Instance();
    std::lock_guard lock(holder.mutex);
    if (!holder.manager) {
        const OrvelUsb::TUsbLibraryLocation location = OrvelUsb::LibUsbLocation();
        holder.manager =
            std::make_unique<TTriggerBoard>(location.directory, location.directoryOnly);
    }
    return *holder.manager;
}

void TTriggerBoard::ReleaseInstance() {
    // Declared outside the locked block, so the manager's destructor, which closes every board,
    // runs after the holder's mutex is free again. References handed out by GetInstance dangle
    // from then on.
    std::unique_ptr<TTriggerBoard> released;
    {
        std::lock_guard lock(Instance().mutex);
        released = std::move(Instance().manager);
    }
}

TTriggerBoard::TTriggerBoard(const TPathString& directory, bool directoryOnly)
    : mBinding(std::make_shared<TLibUsbIF>(directory.ForwardSlashed(), directoryOnly)) {
    if (!mBinding->IsLoaded()) {
        return;
    }
    mBinding->usb_init();
    GetOrvelDevices();
}

TTriggerBoard::~TTriggerBoard() {
    CloseAll();
}

bool TTriggerBoard::IsTriggerBoard(uint32_t vendorId, uint32_t productId) {
    const bool vendorKnown = vendorId == OrvelUsb::kTriggerBoardVendorId ||
                             vendorId == OrvelUsb::kTriggerBoardSecondVendorId;
    return vendorKnown && productId == OrvelUsb::kTriggerBoardProductId;
}

uint32_t TTriggerBoard::BoardSlotCount() {
    const TAllSlotsLock allSlots(mSlotLocks);
    return mSlotCount;
}

uint32_t TTriggerBoard::GetOrvelDevices() {
    const TAllSlotsLock allSlots(mSlotLocks);
    // A rescan starts from empty slots: boards are dropped here and opened again below, possibly
    // in a different slot than before.
    for (size_t slot = 0; slot < mSlotCount; ++slot) {
        mSlots[slot].reset();
    }
    mSlotCount = 0;
    bool slotsFull = false;
    {
        std::lock_guard listLock(TLibUsbIF::ListLock());
        mBinding->usb_find_busses();
        mBinding->usb_find_devices();
        struct usb_bus* const busses = mBinding->usb_get_busses();
        if (busses == nullptr) {
            UpdateDeviceRecords();
            return OrvelUsb::kFailure;
        }
        for (struct usb_bus* bus = busses; bus != nullptr && !slotsFull; bus = bus->next) {
            OrvelUsb::Trace(OrvelLog::Severity::debug, "GetOrvelDevices",
                            std::string("BusDir = [ ") + bus->dirname + " ]\n");
            for (struct usb_device* device = bus->devices; device != nullptr;
                 device = device->next) {
                if (!IsTriggerBoard(device->descriptor.idVendor, device->descriptor.idProduct)) {
                    continue;
                }
                // Tested only once a further board has matched, so exactly 256 boards do not count
                // as too many. The break leaves the inner loop, and the flag ends the outer one.
                if (mSlotCount == kSlotCount) {
                    slotsFull = true;
                    break;
                }
                OrvelUsb::Trace(OrvelLog::Severity::debug, "GetOrvelDevices",
                                std::string("Filename = [ ") + device->filename + " ]\n");
                usb_dev_handle* const handle = mBinding->usb_open(device);
                if (handle != nullptr) {
                    mSlots[mSlotCount] = std::make_shared<TLibUsbOpenDevice>(
                        mBinding, handle, TLibUsbDeviceInfo::Read(*device));
                }
                // A board that failed to open still takes its slot, which stays null, and
                // UpdateDeviceRecords then passes no identity for it.
                ++mSlotCount;
            }
        }
    }
    if (slotsFull) {
        OrvelUsb::Trace(OrvelLog::Severity::warning, "GetOrvelDevices",
                        "More than 256 USB trigger boards: the others are not opened");
    }
    UpdateDeviceRecords();
    return OrvelUsb::kSuccess;
}

// Takes no lock itself: the callers hold all slot locks. Entry n of the identities stands for slot
// n, so the vector keeps empty entries for boards that did not open instead of closing the gaps.
void TTriggerBoard::UpdateDeviceRecords() {
    std::vector<std::optional<OrvelUsb::TUsbSlotIdentity>> identities(mSlotCount);
    for (size_t slot = 0; slot < mSlotCount; ++slot) {
        if (mSlots[slot]) {
            identities[slot] = mSlots[slot]->Info().Identity();
        }
    }
    mRecords.Update(identities);
    for (const int32_t slot : mRecords.OpenSlots()) {
        if (slot >= 0 && static_cast<uint32_t>(slot) < mSlotCount && mSlots[slot]) {
            mSlots[slot]->ConfigureAndClaim();
        }
    }
}

// A board's interface is released only when it was claimed, so closing never stops at a board
// that was opened but not claimed.
uint32_t TTriggerBoard::CloseAll() {
    const TAllSlotsLock allSlots(mSlotLocks);
    for (size_t slot = 0; slot < mSlotCount; ++slot) {
        if (!mSlots[slot]) {
            continue;
        }
        mSlots[slot].reset();
        mRecords.SetOpenBySlot(static_cast<int32_t>(slot), false);
        // mSlotCount still has its old value here, so the boards not yet closed keep their
        // identities in this update. The update after the loop runs with a count of 0 and passes
        // an empty list.
        UpdateDeviceRecords();
    }
    mSlotCount = 0;
    UpdateDeviceRecords();
    return OrvelUsb::kSuccess;
}

// The slot to lock is known only from the record, so the record is read once without the lock and
// again under it. If Handle or Index changed in between, the lock belongs to the wrong slot and
// the loop starts over. Once both reads agree, a rescan or CloseAll cannot swap the slot's board
// while its number is read.
int32_t TTriggerBoard::GetPortNumber(uint32_t boardIndex) const {
    for (;;) {
        const auto record = mRecords.At(boardIndex);
        if (!record || record->Index < 0 || static_cast<size_t>(record->Index) >= kSlotCount) {
            return -1;
        }
        const TSlotLock lock(mSlotLocks, static_cast<size_t>(record->Index));
        const auto again = mRecords.At(boardIndex);
        if (!again || again->Handle != record->Handle || again->Index != record->Index) {
            continue;
        }
        const auto& board = mSlots[static_cast<size_t>(record->Index)];
        return board ? board->Info().devNum : -1;
    }
}
