// The gating state of intensified heads (the gate modes 0 to 5 of the delay-generator settings)
// on its four paths and the DDG-Lite output synchronisation.
#include <array>
#include <cstdint>

#include "device/Device.h"
#include "head/Micro.h"
#include "settings/AcqData.h"
#include "util/Log.h"

namespace {

// Puts an intensified head into one of six gate states through I2C writes and keeps the gate mode
// in step with the DDG-Lite output switch. ControlAcquisitionState separates PCI from USB heads,
// and the USB side chooses between the Quell code, six plain registers and a single code register.
// All paths but the plain-register one remember what they last wrote and skip repeats. That memory
// belongs to one device address and changes only after a successful write, so a failed write is
// tried again on the next call.
constexpr uint32_t kSuccess = 20002;
constexpr uint32_t kNoUSBLibrary = 20003;
constexpr uint32_t kBadState = 20066;
constexpr uint32_t kNotIntensified = 20130;
constexpr uint32_t kNotSupported = 20991;

constexpr int32_t kStateCount = 6;
constexpr int32_t kFallbackState = 4;
constexpr uint8_t kFirstGateRegister = 2;
constexpr uint8_t kStateCodeRegister = 199;
constexpr uint8_t kQuellGatingDevice = 65;
constexpr uint8_t kQuellCodeRegister = 1;
constexpr uint8_t kQuellLatchRegister = 3;
constexpr uint8_t kRegisterBankAddress = 43;
// Differs from both values in the gate register table, 0 and 255, so a forgotten register is
// written at the next request.
constexpr uint8_t kNoShadow = 128;
// Appears in neither code table, so the first code after a reset is sent.
constexpr uint8_t kNoCode = 255;

using TGateRegisters = std::array<uint8_t, 6>;  // registers 2 to 7

// Rows are states 0 to 5 and columns registers 2 to 7: state 4 puts 255 into register 4 and 0 into
// the other five.
constexpr std::array<TGateRegisters, kStateCount> kGateRegisters{{
    {0, 0, 0, 0, 0, 0},
    {0, 0, 0, 0, 255, 0},
    {0, 0, 0, 0, 0, 255},
    {0, 0, 0, 0, 255, 255},
    {0, 0, 255, 0, 0, 0},
    {0, 255, 0, 0, 0, 0},
}};
constexpr std::array<uint8_t, kStateCount> kStateCodes{8, 9, 6, 4, 3, 2};
constexpr std::array<uint8_t, kStateCount> kQuellCodes{4, 3, 2, 0, 15, 1};

bool IsValidState(int32_t state) {
    return state >= 0 && state < kStateCount;
}

// The state a USB path writes: the state itself, or state 4 for one out of range.
std::size_t WrittenState(int32_t state) {
    return static_cast<std::size_t>(IsValidState(state) ? state : kFallbackState);
}

// Keeps the first failure of a sequence of transfers.
void KeepFirstFailure(uint32_t& result, uint32_t transfer) {
    if (result == kSuccess && transfer != kSuccess) {
        result = transfer;
    }
}

// The range error takes precedence over the transfer result. A USB request for state 9 writes
// state 4 and still returns kBadState.
uint32_t OutOfRangeOr(int32_t state, uint32_t result) {
    return IsValidState(state) ? result : kBadState;
}

}  // namespace

uint32_t Micro::ControlAcquisitionState(uint32_t request) {
    // A request too large for the signed type turns negative, for example 0xFFFFFFFF becomes -1,
    // and then fails the range check.
    const auto state = static_cast<int32_t>(request);
    if (!IsUSB()) {
        return ControlAcquisitionStatePCI(state);
    }
    if (!HasIntensifiedHeadFlag()) {
        return kNotIntensified;
    }
    return ControlAcquisitionStateUSB(state);
}

// False for PCI heads, so EnableDDGLiteOutput leaves those untouched.
bool Micro::HasIntensifiedHeadFlag() const {
    return IsUSB() && (IsUSBQuell() || IsDEVIDIZ());
}

// The shadows describe the bank they were written to; another bank starts unknown.
void Micro::ForgetGateShadowsUnless(uint8_t address) {
    if (mGateShadowAddress != address) {
        maFrontEndRegisterShadow.fill(kNoShadow);
        miLastFrontEndMode = kNoCode;
        mGateShadowAddress = address;
    }
}

uint32_t Micro::ControlAcquisitionStatePCI(int32_t state) {
    // An invalid state writes nothing on this path, whereas the USB paths fall back to state 4.
    if (!IsValidState(state)) {
        return kBadState;
    }
    ForgetGateShadowsUnless(miFrontEndAddress2);
    const TGateRegisters& values = kGateRegisters[static_cast<std::size_t>(state)];
    uint32_t result = kSuccess;
    for (std::size_t i = 0; i < values.size(); ++i) {
        const auto reg = static_cast<uint8_t>(kFirstGateRegister + i);
        // Only registers that differ are sent: going from state 1 to state 3 writes register 7
        // alone.
        if (maFrontEndRegisterShadow[reg] == values[i]) {
            continue;
        }
        const uint32_t written = I2CWrite(miFrontEndAddress2, reg, values[i]);
        if (written == kSuccess) {
            maFrontEndRegisterShadow[reg] = values[i];
        }
        // The loop goes on after a failure, so the remaining registers still get their values and
        // the caller sees the first error.
        KeepFirstFailure(result, written);
    }
    return result;
}

uint32_t Micro::ControlAcquisitionStateUSB(int32_t state) {
    if (!IsUSBLibraryLoaded()) {
        return kNoUSBLibrary;
    }
    // Quell heads are picked out first because they use a fixed device address; miFrontEndAddress2
    // decides only for the others.
    if (IsUSBQuell()) {
        return WriteQuellGateState(state);
    }
    if (miFrontEndAddress2 == kRegisterBankAddress) {
        return WriteGateStateRegisters(state);
    }
    return WriteGateStateCode(state);
}

uint32_t Micro::WriteGateStateRegisters(int32_t state) {
    if (!mp_device) {
        return kNotReachable;
    }
    const TGateRegisters& values = kGateRegisters[WrittenState(state)];
    uint32_t result = kSuccess;
    // All six registers are written on each call, without consulting the shadows.
    for (std::size_t i = 0; i < values.size(); ++i) {
        KeepFirstFailure(
            result, mp_device->I2CWrite(miFrontEndAddress2,
                                        static_cast<uint8_t>(kFirstGateRegister + i), values[i]));
    }
    return OutOfRangeOr(state, result);
}

uint32_t Micro::WriteGateStateCode(int32_t state) {
    if (!mp_device) {
        return kNotReachable;
    }
    ForgetGateShadowsUnless(miFrontEndAddress2);
    const uint8_t code = kStateCodes[WrittenState(state)];
    uint32_t result = kSuccess;
    // A repeated state costs no transfer and reports success.
    if (code != miLastFrontEndMode) {
        result = mp_device->I2CWrite(miFrontEndAddress2, kStateCodeRegister, code);
        if (result == kSuccess) {
            miLastFrontEndMode = code;
        }
    }
    return OutOfRangeOr(state, result);
}

uint32_t Micro::WriteQuellGateState(int32_t state) {
    ForgetGateShadowsUnless(kQuellGatingDevice);
    const uint8_t code = kQuellCodes[WrittenState(state)];
    uint32_t result = kSuccess;
    if (code != miLastFrontEndMode) {
        KeepFirstFailure(result, I2CWrite(kQuellGatingDevice, kQuellCodeRegister, code));
        // Register 3 is written after the code, even when the code write failed. The code is
        // remembered only if both writes succeed, so a failure in either repeats the pair next
        // time.
        KeepFirstFailure(result, I2CWrite(kQuellGatingDevice, kQuellLatchRegister, 0));
        if (result == kSuccess) {
            miLastFrontEndMode = code;
        }
    }
    return OutOfRangeOr(state, result);
}

uint32_t Micro::EnableDDGLiteOutput(TAcqData& settings) {
    if (!IsDDGLitePresent() || !HasIntensifiedHeadFlag()) {
        return kSuccess;
    }
    constexpr int32_t kOutputOn = 5;
    constexpr int32_t kOutputOff = 4;
    TDDGSettings& ddg = settings.mDDGSettings;
    // Bit 0 of control byte 0 is the output switch. When it is off, only gate mode 5 is changed,
    // to 4; other modes stay as they are. When it is on, any other mode becomes 5. The return
    // value is kSuccess whatever the gate write reports.
    const bool outputEnabled = (settings.mDDGLiteSettings.GetControlByte(0) & 1u) != 0;
    if (!outputEnabled) {
        if (ddg.GetGateMode() == kOutputOn) {
            ddg.SetGateMode(kOutputOff);
            ControlAcquisitionState(kOutputOff);
        }
        return kSuccess;
    }
    if (ddg.GetGateMode() == kOutputOn) {
        return kSuccess;
    }
    ddg.SetGateMode(kOutputOn);
    ControlAcquisitionState(kOutputOn);
    const uint8_t global = settings.mDDGLiteSettings.GetGlobalControlByte();
    // Sets bit 0 of the stored global byte once and keeps its other bits.
    if ((global & 1u) == 0) {
        settings.mDDGLiteSettings.SetGlobalControlByte(static_cast<uint8_t>(global | 1u));
        SetDDGLiteGlobalControlByte(1);
    }
    return kSuccess;
}

bool Micro::IsUSBLibraryLoaded() const {
    return mp_device && mp_device->usbLibraryLoaded();
}

uint32_t Micro::SendI2CWriteCommand(uint32_t command, uint8_t address, uint8_t reg, uint8_t value) {
    constexpr uint8_t kLastAddress = 127;
    // I2C device addresses have seven bits, so anything above 127 is refused before the mailbox is
    // used, as is address 0.
    if (address == 0 || address > kLastAddress) {
        return kBadState;
    }
    TMailboxRecord request{command, address, reg, value};
    TMailboxRecord reply;
    return ExecuteMailboxCommand(request, reply);
}
