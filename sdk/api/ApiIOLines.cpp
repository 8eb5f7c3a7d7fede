// GetNumberIO, SetIODirection, SetDACOutputScale and SetDACOutput: the eight TTL lines and the two
// analogue outputs of Ovida and Vexa Ultra heads, each call one short block on the head's I2C bus.
#include <array>

#include "api/ApiCall.h"
#include "api/ApiCallChecks.h"
#include "api/ApiGuards.h"
#include "api/CameraSlots.h"
#include "api/orvelsdk.h"

namespace {

constexpr int kLineCount = 8;
constexpr int32_t kOvidaCameraType = 14;
// SetIODirection writes the line pattern to this address when the camera type is 14, and to
// kLinePort for every other type.
constexpr uint8_t kOvidaLinePort = 0x38;
constexpr uint8_t kLinePort = 0x3B;
constexpr uint8_t kRegisterDevice = 0x70;
constexpr uint8_t kDACScaleRegister = 0x2A;
constexpr uint8_t kDACDevice = 0x30;
constexpr std::array<uint8_t, 2> kDACOutputCommand{0x30, 0x31};

// Every line set as an output contributes its bit; an input line its level.
uint8_t LinePattern(const TAcqData& settings) {
    uint32_t pattern = 0;
    for (int line = 0; line < kLineCount; ++line) {
        const uint32_t bit = settings.mIODirection[line] == 1
                                 ? 1u
                                 : static_cast<uint32_t>(settings.mIOLineTable[line]);
        pattern += bit << line;
    }
    return static_cast<uint8_t>(pattern & 0xFF);
}

// The value left-aligned in the 16-bit output code.
uint16_t DACOutputCode(int resolution, int value) {
    // Needs a resolution of at most 16 and a value that fits it, which SetDACOutput checks first.
    // At 8 bits, 255 moves up by 8 to 0xFF00; at 16 bits the value is unchanged.
    return static_cast<uint16_t>(static_cast<uint32_t>(value) << (16 - resolution));
}

bool IsDACResolution(int resolution) {
    return resolution >= 2 && resolution <= 16 && resolution % 2 == 0;
}

}  // namespace

unsigned int GetNumberIO(int* _iNumber) {
    return TApiCall::Guarded([&](TApiCall& call) {
        call.Params("Params: _iNumber[%p ]\n", static_cast<void*>(_iNumber));
        // Cleared before the checks, so a refused call leaves 0 and not the caller's old value. A
        // null pointer is reported only after the slot, support and acquisition checks have
        // passed.
        if (_iNumber != nullptr) {
            *_iNumber = 0;
        }
        if (call.RequireSlotInitialised() &&
            call.RequireSupported(CurrentCameraHas(&TCameraCapabilities::HasIOControl)) &&
            call.RequireNotAcquiring() && call.RequireParameter(1, _iNumber != nullptr)) {
            *_iNumber = kLineCount;
        }
        return call.Finish("Result: ui ret[ %u ]  number[ %d ]\n", call.GetResult(),
                           _iNumber != nullptr ? *_iNumber : 0);
    });
}

unsigned int SetIODirection(int _index, int _iDirection) {
    return TApiCall::Guarded([&](TApiCall& call) {
        call.Params("Params: _index[ %d ] _iDirection[ %d ]\n", _index, _iDirection);
        int count = 0;
        // GetNumberIO makes the slot, support and acquisition checks for this call too, and its
        // failure code is handed on. Its count then bounds the index to 0 to 7.
        const uint32_t counted = GetNumberIO(&count);
        if (RequireCheck(call, counted == kResultSuccess, counted) &&
            call.RequireParameter(1, _index >= 0 && _index < count) &&
            call.RequireParameter(2, _iDirection == 0 || _iDirection == 1) &&
            call.RequireSlotRecords()) {
            TAcqData& settings = *CurrentAcqData();
            // Stored before the pattern is built, so that the byte sent already has the new
            // direction. One byte carries all eight lines, so the other seven are sent again from
            // the settings. The direction stays stored whatever the write returns.
            settings.mIODirection[_index] = _iDirection;
            const uint8_t pattern = LinePattern(settings);
            const uint8_t port = CurrentCapabilities()->GetCameraType() == kOvidaCameraType
                                     ? kOvidaLinePort
                                     : kLinePort;
            call.SetResult(CurrentMicro()->I2CBlockWrite(port, 1, &pattern));
        }
        return call.Finish("Result: ui ret[ %u ]\n", call.GetResult());
    });
}

unsigned int SetDACOutputScale(int _iScale) {
    return TApiCall::Guarded([&](TApiCall& call) {
        call.Params("Params: _iScale[ %d \n", _iScale);
        if (call.RequireSlotInitialised() && call.RequireNotAcquiring() &&
            call.RequireAvailable(CurrentCameraHas(&TCameraCapabilities::HasDACOutput)) &&
            call.RequireParameter(1, _iScale == 1 || _iScale == 2) && call.RequireSlotRecords()) {
            // The register number goes first, then the scale counted from 0: scale 2 sends 0x2A,
            // 0x01.
            const std::array<uint8_t, 2> block{kDACScaleRegister,
                                               static_cast<uint8_t>(_iScale - 1)};
            call.SetResult(CurrentMicro()->I2CBlockWrite(kRegisterDevice, 2, block.data()));
        }
        return call.Finish("Result: ui ret[ %u ]\n", call.GetResult());
    });
}

unsigned int SetDACOutput(int _iOption, int _iResolution, int _iValue) {
    return TApiCall::Guarded([&](TApiCall& call) {
        call.Params("Params: _iOption[ %d ] _iResolution[ %d ] _iValue[ %d ]\n", _iOption,
                    _iResolution, _iValue);
        // The resolution must be checked before the value, because the value's limit shifts by it.
        // A resolution of 8 admits 0 to 255.
        if (call.RequireSlotInitialised() && call.RequireNotAcquiring() &&
            call.RequireAvailable(CurrentCameraHas(&TCameraCapabilities::HasDACOutput)) &&
            call.RequireParameter(1, _iOption == 1 || _iOption == 2) &&
            call.RequireParameter(2, IsDACResolution(_iResolution)) &&
            call.RequireParameter(3, _iValue >= 0 && _iValue < (1 << _iResolution)) &&
            call.RequireSlotRecords()) {
            const uint16_t code = DACOutputCode(_iResolution, _iValue);
            // The command byte picks the output and the code follows high byte first: option 2 at
            // 12 bits with value 0xABC gives code 0xABC0 and sends 0x31, 0xAB, 0xC0.
            const std::array<uint8_t, 3> block{
                kDACOutputCommand[static_cast<std::size_t>(_iOption - 1)],
                static_cast<uint8_t>(code >> 8), static_cast<uint8_t>(code & 0xFF)};
            call.SetResult(CurrentMicro()->I2CBlockWrite(kDACDevice, 3, block.data()));
        }
        return call.Finish("Result: ui ret[ %u ]\n", call.GetResult());
    });
}
