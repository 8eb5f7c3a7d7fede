// How the simulated USB controller recognises the camera firmware it was given. The firmware
// stand-ins of resources/ ("OrvelCam.hex" for the FX2, "OrvelCam.img" for the FX3) carry an
// identity block in their code: the simulator does not run the program, it checks that the
// download put a whole, well-formed firmware in place and takes the camera's USB identity from it.
//
// Identity block, little-endian (36 bytes):
//   0  16  "OrvelCamFirmware"
//   16  2  USB vendor id of the programmed camera
//   18  2  firmware release (bcdDevice, 64 to 128 for camera firmware)
//   20  2  bcdUSB: 0x0200 for FX2 firmware, 0x0300 for FX3 firmware
//   22  2  0
//   24  4  start of the FX2 firmware's part in external memory (above 0x2000; 0 when none)
//   28  4  its length in bytes
//   32  4  the sum of its bytes, modulo 2^32
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace OrvelSim {

struct UsbFirmwareIdentity {
    static constexpr std::string_view kTag = "OrvelCamFirmware";
    static constexpr size_t kSize = 36;
    static constexpr uint16_t kUsb2 = 0x0200;
    static constexpr uint16_t kUsb3 = 0x0300;
    static constexpr uint16_t kLowestRelease = 64;
    static constexpr uint16_t kHighestRelease = 128;

    uint16_t vendorId = 0;
    uint16_t release = 0;
    uint16_t bcdUsb = 0;
    uint32_t externalStart = 0;
    uint32_t externalLength = 0;
    uint32_t externalSum = 0;

    // The first identity block in `memory` whose bytes are all there; none when there is none.
    static std::optional<UsbFirmwareIdentity> Find(std::span<const uint8_t> memory);
};

}  // namespace OrvelSim
