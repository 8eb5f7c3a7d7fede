// The Cypress controller of a simulated USB camera as its silicon and boot loader serve the host:
// FW_UP/DNLD (0xA0) writes RAM and, on the FX2, holds or runs the processor at 0xE600; the FX3
// boot loader jumps to a downloaded program; the FX2 loader program, once it runs, serves 0xA3
// and 0xAC. A program that starts is recognised by what the download left in memory (the
// built-in loader's bytes, or a camera firmware's identity block), not run.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "sim/usb/UsbBusPort.h"
#include "sim/usb/UsbControllerMemory.h"
#include "sim/usb/UsbFirmwareIdentity.h"

namespace OrvelSim {

enum class UsbControllerKind : uint8_t { Fx2, Fx3 };

enum class UsbControllerProgram : uint8_t {
    BootLoader,      // nothing downloaded runs: the silicon (FX2) or boot ROM (FX3) answers
    Fx2Loader,       // the SDK's built-in loader program runs
    CameraFirmware,  // a camera firmware runs and the camera firmware's requests are served
    Crashed,         // a program started that is neither: nothing but the silicon answers
};

class UsbController {
public:
    // The highest FX2 address FW_UP/DNLD writes (its 16 KiB of program and data RAM).
    static constexpr uint32_t kFx2RamEnd = 0x4000;

    // What one request did.
    struct Answer {
        int result = 0;               // bytes moved, or a negative errno (-EPIPE: stalled)
        bool programStarted = false;  // the processor started (FX2) or jumped to (FX3) a program
    };

    explicit UsbController(UsbControllerKind kind) : mKind(kind) {}

    UsbControllerKind Kind() const { return mKind; }
    UsbControllerProgram Program() const { return mProgram; }
    // True while the FX2's processor is held in reset.
    bool IsHeld() const { return mHeld; }
    // The identity of the camera firmware while it runs.
    std::optional<UsbFirmwareIdentity> Firmware() const { return mFirmware; }
    const UsbControllerMemory& Memory() const { return mMemory; }

    // Runs `identity` as if its firmware had been downloaded.
    void StartFirmware(const UsbFirmwareIdentity& identity);
    // Power lost: RAM gone, the boot loader answers again.
    void PowerCycle();

    // Serves `setup` when the controller itself answers it; none when the request belongs to the
    // running camera firmware.
    std::optional<Answer> Serve(const UsbControlSetup& setup, std::span<uint8_t> data);

private:
    std::optional<Answer> ServeFx2(const UsbControlSetup& setup, std::span<uint8_t> data);
    std::optional<Answer> ServeFx3(const UsbControlSetup& setup, std::span<uint8_t> data);
    Answer ControlFx2Cpu(bool hold);
    Answer WriteFx2Ram(uint16_t address, std::span<const uint8_t> bytes);
    Answer JumpFx3(uint32_t entry);
    bool LoaderInPlace() const;
    std::optional<UsbFirmwareIdentity> FindFirmware(uint16_t bcdUsb) const;

    const UsbControllerKind mKind;
    UsbControllerProgram mProgram = UsbControllerProgram::BootLoader;
    bool mHeld = false;
    std::optional<UsbFirmwareIdentity> mFirmware;
    UsbControllerMemory mMemory;
};

}  // namespace OrvelSim
