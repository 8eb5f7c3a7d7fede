// The entry of the settings derivation and the order of its steps; the steps themselves are in
// the SettingsDerivation*.cpp files, one group of steps each.
#include "head/SettingsDerivation.h"

#include <algorithm>

#include "head/HeadData.h"
#include "head/HeadSetup.h"
#include "settings/AcqData.h"

namespace {

constexpr char kWrongMakerText[] = "Error in EEPROM";

// Only the 26 ASCII capitals change, whatever the locale: 'Q' becomes 'q', while digits,
// punctuation and bytes above 127 come back as they went in.
char LowerAscii(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

char UpperAscii(char c) {
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

// The head state of a controller that keeps none: nothing is stored, no pattern program is
// built, the head reports no firmware and converts no EM gain.
class TDetachedHeadSetup final : public IHeadSetup {
public:
    int32_t GetCameraIndex() const override { return 0; }
    IPatternGeneratorProgram* GetPatternGenerator() override { return nullptr; }
    void SetCameraSerialNumber(int32_t) override {}
    void SetTemperatureOffset(int8_t) override {}
    void SetHeadDescriptor(const THeadDescriptorTables&) override {}
    void SetGainTables(const THeadGainTables&) override {}
    void InitialiseAdditionalData() override {}
    void SetEquationCoefficients(float, float, float, float) override {}
    void SetHeadOptionByte(uint8_t) override {}
    void InitialiseTirelHead(bool, uint8_t) override {}
    // A result of 0 is below the 1 that DeriveEMGainMode asks for, so a detached head does not get
    // the calibrated gain mode.
    int32_t ConvertEMGainToDAC(const TAcqData&, int32_t, int32_t& registerValue) override {
        registerValue = 0;
        return 0;
    }
    bool DetectFinPatternSupport(std::string_view) override { return false; }
    void UpdateVerticalClockVoltageCount(TAcqData&) override {}
    bool HasFIHCDNPattern(const TAcqData&) override { return false; }
    uint32_t GetHeadFirmwareVersion(uint16_t& version, uint16_t& build) override {
        version = 0;
        build = 0;
        return IHeadController::kSuccess;
    }
    uint32_t WriteTemperatureSetPoint(float, int32_t, bool) override {
        return IHeadController::kSuccess;
    }
};

// The controller's head setup, or the detached one kept by the caller.
IHeadSetup& HeadSetupOf(IHeadController& controller, TDetachedHeadSetup& detached) {
    // The fallback belongs to the caller because the returned reference has to stay valid for the
    // whole derivation; an object local to this function would be gone on return.
    IHeadSetup* const setup = controller.GetHeadSetup();
    return setup != nullptr ? *setup : detached;
}

}  // namespace

namespace SettingsDerivationText {

std::string LowerCased(std::string_view text) {
    std::string lowered(text);
    std::ranges::transform(lowered, lowered.begin(), LowerAscii);
    return lowered;
}

std::string UpperCased(std::string_view text) {
    std::string uppered(text);
    std::ranges::transform(uppered, uppered.begin(), UpperAscii);
    return uppered;
}

}  // namespace SettingsDerivationText

int32_t UpdateAcqData(THeadData* headData, TAcqData* acqData) {
    if (headData == nullptr || acqData == nullptr) {
        return kNothingToDerive;
    }
    // Declared before the derivation, which may hold a reference to it, so it is destroyed after
    // the derivation.
    TDetachedHeadSetup detached;
    TSettingsDerivation derivation(*headData, *acqData,
                                   HeadSetupOf(headData->GetHeadController(), detached));
    return derivation.Run();
}

int32_t ApplyTemperatureRateControl(THeadData* headData, TAcqData* acqData) {
    // A missing record gives the same 0 as a completed call, unlike UpdateAcqData, which returns
    // kNothingToDerive.
    if (headData == nullptr || acqData == nullptr) {
        return 0;
    }
    TDetachedHeadSetup detached;
    TSettingsDerivation derivation(*headData, *acqData,
                                   HeadSetupOf(headData->GetHeadController(), detached));
    // Run is not called here, so the maker is not checked, and mProductId and mResult still hold
    // their initial 0 during this step.
    derivation.ApplyTemperatureRateControl();
    return 0;
}

TSettingsDerivation::TSettingsDerivation(THeadData& headData, TAcqData& acqData, IHeadSetup& setup)
    : mHeadData(headData),
      mHead(headData.Description),
      mAcqData(acqData),
      mController(headData.GetHeadController()),
      mSetup(setup) {}

int32_t TSettingsDerivation::Run() {
    // The maker is checked before any other step, so a refused head record leaves the steps below
    // undone and its error text with the head data.
    if (!MakerIsOrvel()) {
        mHeadData.SetErrorText(kWrongMakerText);
        return THeadData::kWrongMaker;
    }
    // Cleared once per run and returned at the end. Run does not look at it between steps, so a
    // code set on the way does not stop the later ones.
    mResult = 0;
    mController.GetProductID(mProductId);  // the id counts whatever the read reports

    PassCameraSerialNumber();
    DeriveHeadClass();
    BuildModelText();
    DeriveShutterAndBoardOptions();
    DeriveProductOptions();
    DeriveNewHeadFirmwareFlag();
    DeriveVerticalClockVoltages();
    CopyHeadValues();

    // The gain tables go before the channels because PassHeadDescriptor counts its offsets by the
    // speed list of the previous run, which DeriveChannels then rebuilds. Swapping the two would
    // change how many offsets the head gets.
    DeriveGainTables();
    DeriveChannels();
    DerivePreAmpGains();

    // Fetched once so that loading and the vertical speeds work on the same program. It is null
    // for a detached head, and both steps are still called.
    IPatternGeneratorProgram* const generator = mSetup.GetPatternGenerator();
    LoadPatternProgram(generator);
    DeriveVerticalSpeeds(generator);
    CopyEMGainFit();
    SelectVerticalSpeed();
    CheckImageArea();

    DeriveEMGainMode();
    // Needs the master pattern path that DeriveChannels stored. The returned flag is not used
    // here.
    mSetup.DetectFinPatternSupport(mAcqData.mMasterPatternFile);
    mSetup.UpdateVerticalClockVoltageCount(mAcqData);
    mAcqData.mbPhotonCountingCamera = IsPhotonCountingCamera() ? 1 : 0;
    mAcqData.mbHasFIHCDNPattern = mSetup.HasFIHCDNPattern(mAcqData) ? 1 : 0;
    DeriveCountConversion();
    DerivePerSpeedPreAmpGains();
    CopyRegisterTables();
    return mResult;
}
