// The head registers set outside the readout set-up: the front end's start-up state after a
// firmware download, the Tirel 285 and Ovida analog front ends, and the photon-counting mode and
// thresholds of the heads that count photons in hardware.
#include <algorithm>
#include <array>
#include <memory>

#include "device/DeviceUSBRequests.h"
#include "head/AFEOvida.h"
#include "head/AFETirel285.h"
#include "head/Micro.h"
#include "settings/AcqData.h"
#include "settings/PhotonCounting.h"
#include "util/Clock.h"

namespace {

constexpr uint8_t kFrontEndControlRegister = 0xC9;
constexpr uint8_t kFrontEndControlSet = 0x08;
constexpr uint32_t kFrontEndSettleMs = 100;

// The automatic-EM block: its first two bytes are the flags that a head without the Tirel 285
// front end must start with cleared.
constexpr std::size_t kAutoEMBlockBytes = 5;
constexpr std::size_t kAutoEMFlagBytes = 2;

constexpr uint8_t kPhotonCountingControlRegister = 0xFA;
constexpr uint8_t kDivisionRegister = 0x6D;
constexpr uint8_t kFirstThresholdRegister = 0x6B;
constexpr uint8_t kSecondThresholdRegister = 0x6C;
// Where the acquisition set-up's front-end writes go once photon counting is set up.
constexpr uint8_t kPhotonCountingFrontEnd = 0x61;
constexpr uint8_t kPhotonCountingFrontEnd2 = 0x41;

// {register, low byte, high byte} of a 16-bit threshold (the low 16 bits of the field).
std::array<uint8_t, 3> ThresholdBlock(uint8_t reg, int32_t threshold) {
    const auto value = static_cast<uint16_t>(threshold & 0xFFFF);
    return {reg, static_cast<uint8_t>(value & 0xFF), static_cast<uint8_t>(value >> 8)};
}

}  // namespace

void Micro::InitialiseTirelHead(bool sensor285, uint8_t frontEndOptions) {
    InitialiseFrontEnd(sensor285, frontEndOptions);
}

void Micro::InitialiseFrontEnd(bool tirel285, uint8_t frontEndFlags) {
    if (!mbFirmwareLoaded || mbFrontEndCreated) {
        return;
    }
    mbTirel285 = tirel285;
    if (!tirel285) {
        ClearAutoEMFlag();
    }
    SetFrontEndControl(frontEndFlags);
    CreateTirel285FrontEnd();
    mbFrontEndCreated = true;
}

// Writing back a block that was never read would put whatever the buffer held into the head.
void Micro::ClearAutoEMFlag() {
    std::array<uint8_t, kAutoEMBlockBytes> block{};
    const uint32_t read =
        OrvelVendorRequest(OrvelUsb::Request::kAutoEm, 0, 0, OrvelUsb::kDirectionIn, block);
    const bool flagsSet = block[0] != 0 || block[1] != 0;
    if (read == kSuccess && flagsSet) {
        std::fill_n(block.begin(), kAutoEMFlagBytes, uint8_t{0});
        OrvelVendorRequest(OrvelUsb::Request::kAutoEm, 0, 0, OrvelUsb::kDirectionOut, block);
    }
    SleepMilliseconds(kFrontEndSettleMs);
}

void Micro::SetFrontEndControl(uint8_t flags) {
    if ((flags & kFrontEndControlSet) != 0) {
        return;
    }
    I2CWrite(kFrontEndDevice, kFrontEndControlRegister,
             static_cast<uint8_t>(flags | kFrontEndControlSet));
    SleepMilliseconds(kFrontEndSettleMs);
}

void Micro::CreateTirel285FrontEnd() {
    if (!IsTirel285() || mp_afe) {
        return;
    }
    mp_afe = std::make_unique<AFETirel285>(GetI2CInterface());
}

void Micro::ApplyOvidaFrontEnd(uint16_t valueA, uint16_t valueB, uint16_t valueC) {
    if (!IsOvida()) {
        return;
    }
    if (!mp_afeRegisters) {
        mp_afeRegisters = std::make_unique<AFEOvida>(GetI2CInterface());
        mp_afeRegisters->Initialise();
    }
    mp_afeRegisters->SetRegister1(valueA);
    mp_afeRegisters->SetRegisters4To7(valueB);
    mp_afeRegisters->SetRegister2(valueC);
}

void Micro::WritePhotonCountingRegisters(const TAcqData& settings) {
    const TPhotonCountingLevels& levels = settings.mPhotonCountingLevels;
    const TPhotonCounting* const photonCounting = settings.GetPhotonCounting();
    if (photonCounting != nullptr && photonCounting->IsDivisionMode()) {
        I2CWrite(kFrontEndDevice, kPhotonCountingControlRegister, 0);
        I2CWrite(kFrontEndDevice, kDivisionRegister, static_cast<uint8_t>(levels.mDivision));
        I2CBlockWrite(kFrontEndDevice,
                      ThresholdBlock(kFirstThresholdRegister, levels.mFirstThreshold));
        I2CBlockWrite(kFrontEndDevice,
                      ThresholdBlock(kSecondThresholdRegister, levels.mSecondThreshold));
    } else {
        I2CWrite(kFrontEndDevice, kPhotonCountingControlRegister,
                 static_cast<uint8_t>(levels.mControl));
        I2CWrite(kFrontEndDevice, kDivisionRegister, 0);
    }
    miFrontEndAddress = kPhotonCountingFrontEnd;
    miFrontEndAddress2 = kPhotonCountingFrontEnd2;
}
