// Composition of the track-readout block code.
#include "pattern/PatternName.h"

#include "settings/AcqData.h"

namespace {

// Builds the block code by overwriting single letters of a fixed template at the positions below.
// A frame-transfer build with trigger mode 1, horizontal binning of 2 and the dump gate becomes
// "FEHCDN".
constexpr char kTemplate[] = "SINCIN";
constexpr size_t kScanPosition = 0;
constexpr size_t kTriggerPosition = 1;
constexpr size_t kBinningPosition = 2;
constexpr size_t kVariantPosition = 4;
// Engine versions above this one belong to the newer controller generation.
constexpr int32_t kLastOlderEngineVersion = 100;

}  // namespace

// Either sign is enough: the option bit, or an engine version of 101 and up.
bool IsNewerController(const TAcqData& settings) {
    return settings.mSchemeValues.mbBit4Option != 0 ||
           settings.miEngineVersion > kLastOlderEngineVersion;
}

// Returns true when the trigger mode has no pattern, not on success. `name` is filled in both
// cases, so callers must check the result before using it.
bool TPatternName::GetName(std::string& name) const {
    name = kTemplate;
    bool noPattern = false;
    switch (mTriggerMode) {
        case 0:
            break;
        case 1:
            name[kTriggerPosition] = 'E';
            break;
        case 6:
            name[kTriggerPosition] = 'S';
            break;
        default:
            noPattern = true;
            break;
    }
    if (mHorizontalBinning > 1) {
        name[kBinningPosition] = 'H';
    }
    if (mFrameTransfer > 0) {
        name[kScanPosition] = 'F';
    }
    if (mNewerController > 0 && !mbFVBOnly) {
        name[kBinningPosition] = 'H';
    }
    if (mbDumpGate) {
        name[kVariantPosition] = 'D';
    }
    return noPattern;
}
