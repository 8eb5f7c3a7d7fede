// ITTCombinedRead1: the intensifier tube's temperature and MCP voltage in one vendor request of
// heads with the small I2C delay generator.
#include <array>
#include <cmath>

#include "api/ApiCall.h"
#include "api/CameraSlots.h"
#include "api/IntensifierReadings.h"
#include "api/orvelsdk.h"

// Turns a three-byte reply from the head into a tube temperature and a plate voltage.
// ITTCombinedRead1 sends the vendor request, has byte 0 converted to a temperature and hands the
// DAC count in bytes 1 and 2 to MCPDACToVoltage, which can also be called on its own. The DAC
// resolution the head reports then picks between a line through the stored bounds and the
// amplifier formula.
extern "C" const uint8_t _COMBINED_READ_REQUEST = 189;

namespace {

constexpr uint32_t kDacBoundsEqual = 20049;
constexpr int32_t kDeviceToHost = 1;
constexpr float kNoTemperature = -999.0f;
constexpr int32_t kNoVoltage = -1;
constexpr int32_t kEightBitDac = 8;
constexpr int32_t kUsbQuellType = 15;

// The 12-bit DAC drives the MCP supply through an amplifier of gain (B + A) / A.
struct TMcpAmplifier {
    double a;
    double b;
};
constexpr TMcpAmplifier kUsbQuellAmplifier{51.0, 20000.0};
constexpr TMcpAmplifier kOtherAmplifier{1.68, 1000.0};
constexpr double kDacFullScaleVolts = 3.3;
constexpr double kDacFullScaleCount = 4095.0;

// The result is cut towards zero, not rounded. Full scale 4095 gives 3.3 * 20051 / 51 = 1297.4, so
// 1297, for camera type 15, and 3.3 * 1001.68 / 1.68 = 1967.6, so 1967, for the others.
int32_t TwelveBitVoltage(uint32_t dac, int32_t cameraType) {
    const TMcpAmplifier amplifier =
        cameraType == kUsbQuellType ? kUsbQuellAmplifier : kOtherAmplifier;
    const double factor = (amplifier.b + amplifier.a) / amplifier.a;
    return static_cast<int32_t>(std::trunc(kDacFullScaleVolts * dac / kDacFullScaleCount * factor));
}

// The voltage falls as the count rises: mMinMCPDAC gives mMinMCPPot and mMaxMCPDAC gives 0. With
// bounds 55 and 255 and 1000 volts, count 105 gives 1000 * 150 / 200 = 750. The bounds must
// differ, which the caller checks before this division.
int32_t EightBitVoltage(uint32_t dac, const TAcqData& settings) {
    const double low = settings.mMinMCPDAC;
    const double high = settings.mMaxMCPDAC;
    const double volts = settings.mMinMCPPot * (high - static_cast<double>(dac)) / (high - low);
    return static_cast<int32_t>(std::trunc(volts));
}

}  // namespace

uint32_t MCPDACToVoltage(uint32_t dac, int32_t* voltage) {
    return TApiCall::Guarded([&](TApiCall& call) {
        call.Params("Params: _ui32_dac[ %lu ] _i_voltage[%p ]\n", static_cast<unsigned long>(dac),
                    static_cast<void*>(voltage));
        const Micro* micro = CurrentMicro();
        const TAcqData* settings = CurrentAcqData();
        if (micro == nullptr || settings == nullptr) {
            call.SetResult(kResultNotInitialised);
        } else if (voltage == nullptr) {
            call.SetResult(kResultParameter2Invalid);
        } else if (micro->GetMCPDACResolution() == kEightBitDac) {
            if (settings->mMinMCPDAC == settings->mMaxMCPDAC) {
                call.SetResult(kDacBoundsEqual);
            } else {
                *voltage = EightBitVoltage(dac, *settings);
            }
        } else {
            // Without capabilities the camera type counts as 0, which selects kOtherAmplifier.
            const TCameraCapabilities* capabilities = CurrentCapabilities();
            *voltage =
                TwelveBitVoltage(dac, capabilities != nullptr ? capabilities->GetCameraType() : 0);
        }
        return call.Finish("Result: ui ret[ %u ]  voltage[ %d ]\n", call.GetResult(),
                           voltage != nullptr ? *voltage : 0);
    });
}

unsigned int ITTCombinedRead1(float* pf_temp, int* pi_voltage) {
    return TApiCall::Guarded([&](TApiCall& call) {
        call.Params("Params: pf_temp[%p ] pi_voltage[%p ]\n", static_cast<void*>(pf_temp),
                    static_cast<void*>(pi_voltage));
        if (call.RequireParameter(1, pf_temp != nullptr) &&
            call.RequireParameter(2, pi_voltage != nullptr)) {
            *pf_temp = kNoTemperature;
            *pi_voltage = kNoVoltage;
            // Dereferenced only at the end of the check chain, which stops at the first refusal.
            Micro* micro = CurrentMicro();
            if (call.RequireSlotSetUp() && call.RequireSlotRecords() &&
                call.RequireSupported(micro->HasDDGLite())) {
                call.LockSDK();
                std::array<uint8_t, 3> reply{};
                const uint32_t result =
                    micro->OrvelVendorRequest(_COMBINED_READ_REQUEST, 0, 0, kDeviceToHost, reply);
                call.SetResult(result);
                // After a failed request the outputs keep the -999 and -1 written before the
                // checks.
                if (result == kResultSuccess) {
                    *pf_temp = micro->ConvertRawTemperature(reply[0]);
                    // The high byte comes first: 0x0C and 0x80 give 3200.
                    const uint32_t dac = (uint32_t{reply[1]} << 8) | reply[2];
                    // The conversion's code replaces the request's, so a call can fail here with
                    // the temperature already stored.
                    call.SetResult(MCPDACToVoltage(dac, pi_voltage));
                }
            }
        }
        return call.Finish("Result: ui ret[ %u ]  temp[ %f ]  voltage[ %d ]\n", call.GetResult(),
                           pf_temp != nullptr ? static_cast<double>(*pf_temp) : 0.0,
                           pi_voltage != nullptr ? *pi_voltage : 0);
    });
}
