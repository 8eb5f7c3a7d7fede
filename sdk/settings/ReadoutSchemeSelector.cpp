// The readout scheme choice, made once at construction from the acquisition's modes.
#include "settings/ReadoutSchemeSelector.h"

#include <initializer_list>

namespace {

constexpr int32_t kImageReadMode = 4;

bool IsOneOf(int32_t value, std::initializer_list<int32_t> values) {
    for (const int32_t candidate : values) {
        if (value == candidate) {
            return true;
        }
    }
    return false;
}

// Trigger mode 11 is enough by itself, so acquisition mode 5 with trigger mode 11 counts as well.
bool IsFrameTransferAcquisition(int32_t acquisitionMode, int32_t triggerMode) {
    return triggerMode == 11 || IsOneOf(acquisitionMode, {6, 7});
}

}  // namespace

TReadoutSchemeSelector::TReadoutSchemeSelector(bool enabled, int32_t srnSupport,
                                               int32_t acquisitionMode, int32_t triggerMode,
                                               int32_t readMode, int32_t srnPermitted, bool srDump,
                                               bool cropFrameTransfer)
    : mbEnabled(enabled),
      mSRNSupport(srnSupport),
      mAcquisitionMode(acquisitionMode),
      mTriggerMode(triggerMode),
      mReadMode(readMode),
      mbCropFrameTransfer(cropFrameTransfer) {
    // Decided before the early return below, so it stands even when the SRN scheme is ruled out.
    // Acquisition mode 5 with trigger mode 1 can set both flags; UsesExternalImageScheme then
    // gives way to SRN.
    mbExternalImageScheme = mbEnabled && !IsOneOf(mAcquisitionMode, {6, 7, 4, 10}) &&
                            mTriggerMode == 1 && mReadMode == kImageReadMode;

    // Externally triggered frame transfer needs the shift-register dump for the SRN scheme.
    const bool frameTransferWithoutDump =
        mTriggerMode == 1 && IsOneOf(mAcquisitionMode, {6, 7}) && !srDump;
    // Returning here leaves mbSRNScheme at its default, false.
    if (frameTransferWithoutDump || srnPermitted == 0) {
        return;
    }
    // Acquisition mode 6 with trigger mode 7 gets here without the dump, while with trigger mode 1
    // it needs `srDump`. Mode 5 never needs it.
    mbSRNScheme = mSRNSupport != 0 && mReadMode == kImageReadMode && !mbCropFrameTransfer &&
                  IsOneOf(mAcquisitionMode, {5, 6, 7}) && IsOneOf(mTriggerMode, {1, 7, 10, 11});
}

// The two lists together match the trigger modes the constructor accepts for the SRN scheme, so
// the last return is only a fallback. A trigger mode added there needs a kind here, or it reports
// 0 as if there were no scheme.
int32_t TReadoutSchemeSelector::GetSRNTriggerKind() const {
    if (!mbSRNScheme) {
        return 0;
    }
    if (IsOneOf(mTriggerMode, {1, 10})) {
        return 1;
    }
    if (IsOneOf(mTriggerMode, {7, 11})) {
        return 2;
    }
    return 0;
}

bool TReadoutSchemeSelector::IsFrameTransferScheme() const {
    return IsFrameTransferAcquisition(mAcquisitionMode, mTriggerMode);
}
