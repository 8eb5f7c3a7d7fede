// Which special readout scheme an acquisition uses, from its modes and a few head flags: the SRN
// scheme (heads whose patterns support it, triggered frame-transfer and kinetic modes) or the
// external-trigger image scheme. Callers build one on the stack, ask it and drop it.
#pragma once

#include <cstdint>

class TReadoutSchemeSelector {
public:
    // `enabled`: the settings' mSRDumpCapability; `srnSupport`: the SRN support level (0 none);
    // `srnPermitted` (mSRNPermitted) and `srDump` (mSRDump) steer the choice and are not kept;
    // `cropFrameTransfer`: TAcqData::IsCropFrameTransferMode of the settings.
    TReadoutSchemeSelector(bool enabled, int32_t srnSupport, int32_t acquisitionMode,
                           int32_t triggerMode, int32_t readMode, int32_t srnPermitted, bool srDump,
                           bool cropFrameTransfer);

    // The external-trigger image scheme, unless the SRN scheme takes precedence.
    bool UsesExternalImageScheme() const { return mbExternalImageScheme && !mbSRNScheme; }
    bool UsesSRNScheme() const { return mbSRNScheme; }
    // 0 without the SRN scheme; 1 for trigger modes 1 and 10, 2 for trigger modes 7 and 11.
    int32_t GetSRNTriggerKind() const;
    // Trigger mode 11, or acquisition mode 6 or 7, whatever the SRN choice.
    bool IsFrameTransferScheme() const;
    int32_t GetSRNSupportLevel() const { return mSRNSupport; }

private:
    bool mbEnabled;
    int32_t mSRNSupport;
    int32_t mAcquisitionMode;
    int32_t mTriggerMode;
    int32_t mReadMode;
    bool mbExternalImageScheme = false;
    bool mbSRNScheme = false;
    bool mbCropFrameTransfer;
};
