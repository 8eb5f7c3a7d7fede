// The simulated Cypress controller. Choices where the host side leaves the far side open: the FX2
// takes RAM writes only while its processor is held (a download that forgets to hold it is
// stalled), a record may start at or below 0x2000 and run on up to the end of the 16 KiB RAM, and
// a program is recognised when the processor is let run: the loader when its bytes are all in
// place (it owns the reset vector), else a camera firmware when its identity block is there and
// its external part arrived whole.
#include "sim/usb/UsbController.h"

#include <algorithm>
#include <cerrno>
#include <numeric>
#include <utility>

#include "device/DeviceUSBLoaderImage.h"
#include "device/DeviceUSBRequests.h"
#include "device/UsbIds.h"

namespace OrvelSim {
namespace {

constexpr uint8_t kDirectionIn = 0x80;
constexpr uint8_t kTypeMask = 0x60;
constexpr uint8_t kTypeVendor = 0x40;
constexpr uint8_t kFx2LoaderAnswer = 1;

bool IsVendorOut(const UsbControlSetup& setup) {
    return (setup.requestType & kTypeMask) == kTypeVendor &&
           (setup.requestType & kDirectionIn) == 0;
}

bool IsVendorIn(const UsbControlSetup& setup) {
    return (setup.requestType & kTypeMask) == kTypeVendor &&
           (setup.requestType & kDirectionIn) != 0;
}

UsbController::Answer Stalled() {
    return {-EPIPE, false};
}

UsbController::Answer Moved(size_t bytes) {
    return {static_cast<int>(bytes), false};
}

}  // namespace

void UsbController::StartFirmware(const UsbFirmwareIdentity& identity) {
    mProgram = UsbControllerProgram::CameraFirmware;
    mFirmware = identity;
    mHeld = false;
}

void UsbController::PowerCycle() {
    mMemory.Clear();
    mProgram = UsbControllerProgram::BootLoader;
    mFirmware.reset();
    mHeld = false;
}

std::optional<UsbController::Answer> UsbController::Serve(const UsbControlSetup& setup,
                                                          std::span<uint8_t> data) {
    return mKind == UsbControllerKind::Fx2 ? ServeFx2(setup, data) : ServeFx3(setup, data);
}

// FW_UP/DNLD is the FX2 silicon's own and works whatever runs; 0xA3 and 0xAC only while the
// loader runs; everything else belongs to a running camera firmware.
std::optional<UsbController::Answer> UsbController::ServeFx2(const UsbControlSetup& setup,
                                                             std::span<uint8_t> data) {
    if (IsVendorOut(setup) && setup.request == OrvelUsb::Request::kFirmwareLoad) {
        if (setup.value == OrvelUsb::kFx2CpuControlAddress) {
            return data.empty() ? Stalled() : ControlFx2Cpu((data[0] & 0x01) != 0);
        }
        return WriteFx2Ram(setup.value, data);
    }
    const bool loaderRuns = mProgram == UsbControllerProgram::Fx2Loader && !mHeld;
    if (loaderRuns && IsVendorOut(setup) &&
        setup.request == OrvelUsb::Request::kLoaderWriteExternal) {
        mMemory.Write(setup.value, data);
        return Moved(data.size());
    }
    if (loaderRuns && IsVendorIn(setup) && setup.request == OrvelUsb::Request::kLoaderQuery) {
        std::fill(data.begin(), data.end(), 0);
        if (!data.empty()) {
            data[0] = kFx2LoaderAnswer;
        }
        return Moved(data.size());
    }
    if (mProgram == UsbControllerProgram::CameraFirmware && !mHeld) {
        return std::nullopt;
    }
    return Stalled();
}

// The FX3 boot loader serves FW_UP/DNLD until a program runs; then the program answers alone.
std::optional<UsbController::Answer> UsbController::ServeFx3(const UsbControlSetup& setup,
                                                             std::span<uint8_t> data) {
    if (mProgram == UsbControllerProgram::CameraFirmware) {
        return std::nullopt;
    }
    if (mProgram != UsbControllerProgram::BootLoader || !IsVendorOut(setup) ||
        setup.request != OrvelUsb::Request::kFirmwareLoad) {
        return Stalled();
    }
    const uint32_t address = uint32_t{setup.index} << 16 | setup.value;
    if (data.empty()) {
        return JumpFx3(address);
    }
    if (data.size() > OrvelUsb::kFx3ChunkSize) {
        return Stalled();
    }
    mMemory.Write(address, data);
    return Moved(data.size());
}

UsbController::Answer UsbController::WriteFx2Ram(uint16_t address, std::span<const uint8_t> bytes) {
    const bool fits = address <= OrvelUsb::kFx2InternalMemoryEnd &&
                      uint32_t{address} + bytes.size() <= kFx2RamEnd;
    if (!mHeld || !fits) {
        return Stalled();
    }
    mMemory.Write(address, bytes);
    return Moved(bytes.size());
}

UsbController::Answer UsbController::ControlFx2Cpu(bool hold) {
    if (hold) {
        mHeld = true;
        return Moved(1);
    }
    const bool wasHeld = std::exchange(mHeld, false);
    if (!wasHeld) {
        return Moved(1);  // already running: nothing restarts
    }
    mFirmware.reset();
    if (LoaderInPlace()) {
        mProgram = UsbControllerProgram::Fx2Loader;
    } else if ((mFirmware = FindFirmware(UsbFirmwareIdentity::kUsb2))) {
        mProgram = UsbControllerProgram::CameraFirmware;
    } else {
        mProgram = UsbControllerProgram::Crashed;
    }
    return {1, true};
}

UsbController::Answer UsbController::JumpFx3(uint32_t entry) {
    mFirmware.reset();
    if (mMemory.IsWritten(entry)) {
        mFirmware = FindFirmware(UsbFirmwareIdentity::kUsb3);
    }
    mProgram = mFirmware ? UsbControllerProgram::CameraFirmware : UsbControllerProgram::Crashed;
    return {0, true};
}

bool UsbController::LoaderInPlace() const {
    return std::ranges::all_of(Fx2LoaderImage(), [this](const TLoaderRecord& record) {
        const auto stored = mMemory.Read(record.address, record.length);
        return stored && std::equal(stored->begin(), stored->end(), record.data.begin());
    });
}

// A camera firmware for this controller: the camera's vendor id, a camera release, the
// controller's USB version, and its external part (FX2) all there with the right byte sum.
std::optional<UsbFirmwareIdentity> UsbController::FindFirmware(uint16_t bcdUsb) const {
    for (const UsbControllerMemory::Run& run : mMemory.Runs()) {
        const auto identity = UsbFirmwareIdentity::Find(run.bytes);
        if (!identity || identity->vendorId != OrvelUsb::kCameraVendorId ||
            identity->bcdUsb != bcdUsb || identity->release < UsbFirmwareIdentity::kLowestRelease ||
            identity->release > UsbFirmwareIdentity::kHighestRelease) {
            continue;
        }
        if (identity->externalLength == 0) {
            return identity;
        }
        const auto external = mMemory.Read(identity->externalStart, identity->externalLength);
        if (external && std::accumulate(external->begin(), external->end(), uint32_t{0}) ==
                            identity->externalSum) {
            return identity;
        }
    }
    return std::nullopt;
}

}  // namespace OrvelSim
