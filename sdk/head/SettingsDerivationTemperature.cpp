// Settings derivation, temperature rate control: the head's rate control copied into the record,
// switched on for the EMCCD family's "df" heads that leave it off, clamped into range and written
// to the head.
#include <string>

#include "head/HeadData.h"
#include "head/HeadSetup.h"
#include "head/SettingsDerivation.h"
#include "settings/AcqData.h"

using SettingsDerivationText::Contains;
using SettingsDerivationText::TextOf;

namespace {

// Head firmware builds above this one switch the "df" heads' rate control on (USB heads always).
constexpr uint16_t kLastBuildWithoutRateControl = 53;
constexpr uint32_t kDFRate = 4;
constexpr int32_t kDFShutdown = 10;
constexpr uint32_t kDFCheckInterval = 60;
constexpr double kSecondsPerMinute = 60.0;

}  // namespace

void TSettingsDerivation::ApplyTemperatureRateControl() {
    TTemperatureRateControl& control = mAcqData.TemperatureRateControl;
    control = mHead.TemperatureRateControl;
    if (mAcqData.bVexa != 0 && !control.TempRateControlEnable) {
        uint16_t version = 0;
        uint16_t build = 0;
        mSetup.GetHeadFirmwareVersion(version, build);
        if (build > kLastBuildWithoutRateControl || mController.IsUSB()) {
            if (Contains(SettingsDerivationText::LowerCased(TextOf(mAcqData.szHead)), "df")) {
                control.TempRateControlEnable = true;
                control.TemperatureShutdown = kDFShutdown;
                control.TemperatureRate = kDFRate;
                control.TemperatureCheckInterval = kDFCheckInterval;
            }
        }
    }
    control.Clamp();
    const auto ratePerInterval =
        static_cast<float>(static_cast<double>(control.TemperatureCheckInterval) /
                           kSecondsPerMinute * static_cast<double>(control.TemperatureRate));
    mSetup.WriteTemperatureSetPoint(ratePerInterval, control.TemperatureShutdown,
                                    control.TempRateControlEnable);
}
