// The derivation of a camera's settings record from its loaded head record (UpdateAcqData): one
// strictly ordered run of steps that fills the record, hands the head's tables to the head
// controller and rebuilds the camera's readout pattern program. Runs on the caller's thread under
// the lock the caller holds for the camera; keeps no state between runs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

class IHeadController;
class IHeadSetup;
class IPatternGeneratorProgram;
class TAcqData;
class THeadData;
struct THeadDescription;

// Results of UpdateAcqData beside THeadData's codes: a pattern file that could not be read
// (the derivation goes on), and no vertical shift speed in the list.
inline constexpr int32_t kChannelPatternFileUnreadable = 3;
inline constexpr int32_t kMasterPatternFileUnreadable = 4;
inline constexpr int32_t kNoVerticalSpeed = 8;
// UpdateAcqData without a head record or a settings record: nothing is derived.
inline constexpr int32_t kNothingToDerive = -1;

// Copies the head's temperature rate control into the record (switched on for the EMCCD family's
// "df" heads that leave it off), clamps it into range and writes it to the head. Returns 0.
int32_t ApplyTemperatureRateControl(THeadData* headData, TAcqData* acqData);

// Text helpers of the derivation's steps.
namespace SettingsDerivationText {

// The text of a fixed-width field up to its terminator, or the whole field when it has none.
template <std::size_t N>
std::string_view TextOf(const char (&field)[N]) {
    return {field, ::strnlen(field, N)};
}

// Copies `text` into `field`, cut to fit with its terminator.
template <std::size_t N>
void CopyText(char (&field)[N], std::string_view text) {
    static_assert(N > 0);
    const std::size_t length = text.size() < N - 1 ? text.size() : N - 1;
    text.copy(field, length);
    field[length] = '\0';
}

inline bool Contains(std::string_view text, std::string_view part) {
    return text.find(part) != std::string_view::npos;
}

// Copies of `text` in ASCII lower and upper case.
std::string LowerCased(std::string_view text);
std::string UpperCased(std::string_view text);

}  // namespace SettingsDerivationText

class TSettingsDerivation {
public:
    // All three must outlive the derivation; `setup` stands in for the head controller's own
    // state (a controller without any gets one that keeps nothing).
    TSettingsDerivation(THeadData& headData, TAcqData& acqData, IHeadSetup& setup);

    TSettingsDerivation(const TSettingsDerivation&) = delete;
    TSettingsDerivation& operator=(const TSettingsDerivation&) = delete;

    // The whole derivation; the result UpdateAcqData returns.
    int32_t Run();

    // The temperature rate control step on its own.
    void ApplyTemperatureRateControl();

private:
    // Identity and head options.
    bool MakerIsOrvel();
    void PassCameraSerialNumber();
    void DeriveHeadClass();
    void BuildModelText();
    void DeriveShutterAndBoardOptions();
    void DeriveProductOptions();
    void DeriveNewHeadFirmwareFlag();
    void DeriveVerticalClockVoltages();
    // Plain copies of geometry, electronics and intensifier values.
    void CopyHeadValues();
    void CopyTemperatureValues();
    void CopyGeometry();
    void CopyElectronics();
    void CopyIntensifierValues();

    // Gain tables, head descriptor and temperature equation.
    void DeriveGainTables();
    void PassHeadDescriptor();
    void PassVoltageAdjust();
    void CopyDigitalPreAmpTables();
    void CopyExtendedGainTables();
    void PassTemperatureEquation();
    void PassGainTables();

    // AD channels, pattern-file names and horizontal speeds.
    void DeriveChannels();
    std::string PatternDirectory() const;
    void DeriveChannel(int32_t channel, const std::string& patternDirectory);

    // Pre-amplifier gains, readout pattern program, vertical speeds and image binning.
    void DerivePreAmpGains();
    void LoadPatternProgram(IPatternGeneratorProgram* generator);
    void DeriveVerticalSpeeds(IPatternGeneratorProgram* generator);
    void SelectVerticalSpeed();
    void CheckImageArea();

    // EM gain mode, sensor flags and head register tables.
    void CopyEMGainFit();
    void DeriveEMGainMode();
    bool IsPhotonCountingCamera() const;
    void DeriveCountConversion();
    void DerivePerSpeedPreAmpGains();
    void CopyRegisterTables();

    THeadData& mHeadData;
    THeadDescription& mHead;
    TAcqData& mAcqData;
    IHeadController& mController;
    IHeadSetup& mSetup;
    int32_t mProductId = 0;
    int32_t mResult = 0;
    int32_t mVSAllLength = 0;
};
