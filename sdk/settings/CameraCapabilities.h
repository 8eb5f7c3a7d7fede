// The capability record of one camera slot: classifies the camera once (an internal type code
// and flags from its head, settings and pattern files) and then answers every "can this camera
// do this?" question that the API's guards and capability words ask.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string_view>

class IHeadCapabilityQueries;
class IPatternFileQueries;
class TAcqData;

// The bit words of the API's capability record (the camera type and the maximum readout rate
// are values of their own).
enum class TCapabilityWord : uint8_t {
    AcqModes,
    ReadModes,
    TriggerModes,
    PixelModes,
    SetFunctions,
    GetFunctions,
    Features,
    EMGain,
    FTReadModes,
    Features2,
};

class TCameraCapabilities {
public:
    // Builds the record (see Build).
    TCameraCapabilities(IHeadCapabilityQueries& micro, TAcqData& acqData,
                        const IPatternFileQueries& patternFiles);

    TCameraCapabilities(const TCameraCapabilities&) = delete;
    TCameraCapabilities& operator=(const TCameraCapabilities&) = delete;

    // Classifies the camera afresh, replacing every flag. Keeps both objects for the live
    // queries; they must outlive the record. Writes into the settings record: the pattern
    // header's keep-clean-time and start-up-time support, whether all five vertical pattern
    // blocks exist and whether the baseline clamp can be set.
    // The pattern files are read through `patternFiles` during the call only.
    void Build(IHeadCapabilityQueries& micro, TAcqData& acqData,
               const IPatternFileQueries& patternFiles);

    // The bits of one capability word, each set when its query is true.
    uint32_t GetCapabilityBits(TCapabilityWord word) const;
    // The camera type as the API reports it; none for a code without a reported value.
    std::optional<uint32_t> GetReportedCameraType() const;
    // The fastest readout in Hz (0 for the families that report no rate).
    int32_t GetMaxReadoutRate() const;

    // Internal camera type code, 0 to 23.
    int32_t GetCameraType() const { return mCameraType; }
    // Whether output amplifier `amplifier` suits this camera type.
    bool CheckAmplifierForType(int32_t amplifier) const;

    // --- Single flags ---
    bool IsFrameTransferChip() const { return mbFrameTransferChip; }
    bool IsType11() const { return mbQuell; }
    bool IsType4() const { return mbSystemOperation5; }
    bool HasType4Option() const { return mbGainOption; }
    bool IsType2Path() const { return mbVexa; }
    bool IsMasterType2() const { return mbMasterType2; }
    bool Is1LVariant() const { return mb1LVariant; }
    bool IsRawType1() const { return mbProduct1; }
    bool IsType18() const { return mbInGaAs; }
    bool IsUSBIntensified() const { return mbProduct9; }
    bool IsUSBQuell() const { return mbProduct15; }
    bool HasEMGain() const { return mbEMCCD; }

    // --- Acquisition modes ---
    bool AcqModeBit0() const { return true; }
    bool AcqModeBit1() const { return true; }
    bool AcqModeBit2() const { return true; }
    bool AcqModeBit3() const { return true; }
    bool HasFrameTransferAcqMode() const { return mbFrameTransferChip; }
    bool AcqModeBit5() const;
    bool AcqModeBit6() const { return mbProduct14; }
    bool HasPatternSEHTDI() const { return mbHasSEHTDI; }

    // --- Read modes (also the first bits of the frame-transfer read modes) ---
    bool ReadModeBit0() const { return true; }
    bool ReadModeBit1() const { return true; }
    bool ReadModeBit2() const { return true; }
    bool ReadModeBit3() const;
    bool ReadModeBit4() const;
    bool ReadModeBit5() const { return ReadModeBit4(); }
    bool ReadModeBit6() const;

    // --- Trigger modes ---
    bool TriggerModeBit0() const { return true; }
    bool TriggerModeBit1() const { return true; }
    bool TriggerModeBit4() const { return true; }
    bool TriggerMode9Available() const;
    bool TriggerMode10Available() const { return HasSRNSupport(); }
    bool TriggerMode7Available() const;
    bool TriggerModeBit6() const { return IsTypeOneOf({14, 15}); }
    bool TriggerMode12Available() const { return mbSEHPSNAllUp; }
    bool TriggerMode13Available() const { return HasSRNSupport() && IsTypeOneOf({5, 12}); }

    // --- Pixel modes ---
    bool PixelModeBit0() const { return false; }
    bool PixelModeBit3() const { return false; }
    bool PixelModeBit16() const { return false; }
    bool PixelMode14Bit() const;
    bool PixelMode16Bit() const;
    bool PixelModeBit17() const;
    bool PixelModeMono() const { return !PixelModeBit17(); }

    // --- Set functions ---
    bool SetFunctionBit0() const { return !IsTypeOneOf({7, 8}); }
    bool SetFunctionBit1() const { return !IsTypeOneOf({7, 8}); }
    bool CanSetTemperature() const;
    bool SetFunctionBit3() const;
    bool CanSetEMCCDGain() const { return mbEMCCD; }
    bool CanSetBaselineClamp() const;
    bool CanSetVSAmplitude() const;
    bool SetFunctionBit7() const;
    bool CanSetBaselineOffset() const { return mCameraType == 2; }
    bool SetFunctionBit9() const;
    bool SetFunctionBit10() const;
    bool SetFunctionBit11() const;
    bool SetFunctionBit12() const { return !mbProduct1 && !mbInGaAs; }
    bool SetFunctionBit13() const;
    bool SetFunctionBit14() const;
    bool CanSetEMAdvanced() const { return EMGainBit2(); }
    bool SetFunctionBit16() const;
    bool SetFunctionBit17() const;
    bool SetFunctionBit18() const { return SetFunctionBit17(); }
    bool SetFunctionBit19() const;
    bool SetFunctionBit20() const { return mbProduct15 || mbQuell; }
    bool SetFunctionBit21() const;
    bool SetFunctionBit22() const { return mbProduct15; }
    bool SetFunctionBit23() const { return mCameraType == 14; }
    bool SetFunctionBit24() const { return false; }
    bool HasPatternFIHSSN() const { return mbHasFIHSSN; }
    bool SetFunctionBit26() const { return mbDriverBuildFlag; }
    bool SetFunctionBit27() const { return mbProduct15; }
    bool SetFunctionBit28() const { return mbAcceleratedCrop; }
    bool SetFunctionBit29() const { return mbMasterVSImage; }
    bool HasPatternKIHLIN() const { return mbHasKIHLIN; }
    bool SetFunctionBit31() const { return mbProduct17or18; }

    // --- Get functions ---
    bool GetFunctionBit0() const { return true; }
    bool GetFunctionBit1() const { return false; }
    bool GetFunctionBit2() const { return true; }
    bool GetFunctionBit3() const { return true; }
    bool GetFunctionBit4() const { return SetFunctionBit3(); }
    bool GetFunctionBit5() const { return mbEMCCD; }
    bool GetFunctionBit6() const;
    bool GetFunctionBit7() const { return SetFunctionBit16(); }
    bool GetFunctionBit8() const { return SetFunctionBit17(); }
    bool GetFunctionBit9() const { return SetFunctionBit18(); }
    bool GetFunctionBit10() const { return SetFunctionBit19(); }
    bool GetFunctionBit11() const { return SetFunctionBit20(); }
    bool GetFunctionBit12() const { return SetFunctionBit21(); }
    bool GetFunctionBit13() const { return mbProduct15 || mbProduct9; }
    bool GetFunctionBit14() const { return mbProduct15 || mbProduct9; }
    bool GetFunctionBit15() const { return CanSetBaselineClamp(); }
    bool GetFunctionBit16() const { return SetFunctionBit27(); }

    // --- Features ---
    bool FeatureBit0() const { return true; }
    bool FeatureBit1() const { return true; }
    bool FeatureBit2() const { return true; }
    bool HasShutterControl() const { return !IsTypeOneOf({7, 8}); }
    bool HasInternalMechanicalShutter() const;
    bool FeatureBit5() const;
    bool FeatureBit6() const;
    bool FeatureBit7() const;
    bool FeatureBit8() const;
    bool FeatureBit9() const;
    bool FeatureBit10() const { return IsTypeOneOf({5, 12}); }
    bool FeatureBit11() const;
    bool TriggerMode11Available() const;
    bool FeatureBit13() const { return TriggerMode7Available(); }
    bool HasDACOutput() const { return IsTypeOneOf({14, 17}); }
    bool HasMetaData() const { return mbMetaData; }
    bool HasIOControl() const { return IsTypeOneOf({14, 17}); }
    bool FeatureBit17() const;
    bool HasCountConvert() const;
    bool FeatureBit19() const;
    bool FeatureBit20() const;
    bool FeatureBit21() const { return !ModelContains("8285"); }
    bool FeatureBit22() const { return true; }
    bool FeatureBit23() const;
    bool FeatureBit24() const;
    bool FeatureBit25() const;
    bool FeatureBit26() const;
    bool FeatureBit27() const { return mCameraType == 17 && !mb1LVariant; }
    bool FeatureBit28() const { return mbProductGroup1; }
    bool IsKolmXL() const { return mCameraType == 22; }
    bool FeatureBit30() const { return mCameraType == 22; }
    bool FeatureBit31() const { return mbFrontEndVersionFlag; }

    // --- EM gain ---
    bool EMGainBit0() const { return mbEMCCD; }
    bool EMGainBit1() const;
    bool EMGainBit2() const;
    bool EMGainBit3() const;

    // --- Frame-transfer read modes (the first three bits are ReadModeBit0..2) ---
    bool FTReadModeBit4() const;
    bool FTReadModeBit5() const;

    // --- Features 2 ---
    bool Features2Bit0() const;
    bool Features2Bit1() const { return false; }
    bool Features2Bit2() const { return mbProductGroup2; }

private:
    void SetSettingsFlags();
    void SetProductFlags(int32_t productId);
    int32_t ChooseCameraType(int32_t productId);
    void ClearPatternKeyFlags();
    // The header flags and block keys of the head's master pattern file; accelerated crop also
    // needs block "VS-imH" in every channel's pattern file.
    void ReadMasterPatternKeys(const IPatternFileQueries& patternFiles,
                               bool everyChannelHasImageHigh);
    void ReadFrontEndVersion();
    // True when the settings' pattern-file name, lower-cased, holds "mstr+.txt" (the name is
    // left as it is).
    bool IsMasterPlusPatternFile() const;

    bool IsTypeOneOf(std::initializer_list<int32_t> types) const;
    bool ModelContains(std::string_view text) const;
    bool HasSRNSupport() const;

    IHeadCapabilityQueries* mMicro = nullptr;
    TAcqData* mAcqData = nullptr;
    int32_t mCameraType = 0;
    bool mbFrameTransferChip = false;
    bool mbAllVerticalKeys = false;
    bool mbHasFIHMIN = false;
    bool mbHasFIHCIN = false;
    bool mbHasCIHCDN = false;
    bool mbMetaData = false;
    bool mbFrontEndVersionFlag = false;
    bool mbHasSEHPVN = false;
    bool mbSEHPSNAllUp = false;
    bool mbMasterVSImage = false;
    bool mbHasFIHSSN = false;
    bool mbDriverBuildFlag = false;
    bool mbAcceleratedCrop = false;
    bool mbProductGroup1 = false;
    bool mbProductGroup2 = false;
    bool mbHasKIHLIN = false;
    bool mbHasSEHTDI = false;
    bool mbQuell = false;
    bool mbSystemOperation5 = false;
    bool mbSystemOperation1 = false;
    bool mbGainOption = false;
    bool mbVexa = false;
    bool mbMasterType2 = false;
    bool mb1LVariant = false;
    bool mbProduct1 = false;
    bool mbInGaAs = false;
    bool mbProduct9 = false;
    bool mbProduct15 = false;
    bool mbProduct17or18 = false;
    bool mbProduct14 = false;
    bool mbEMCCD = false;
    bool mbTirel285 = false;
};
