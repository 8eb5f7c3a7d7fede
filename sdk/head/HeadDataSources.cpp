// Head record steps whose readers are not part of this build yet: the derivation of the settings
// record. It logs and reports that it read nothing, so a load fails instead of passing the
// description's defaults off as the head. Its reader replaces this definition.
#include "head/HeadData.h"

#include "util/Log.h"

namespace {

void LogUnavailable(const char* step) {
    if (OrvelLog::Record record{OrvelLog::Severity::error}) {
        record << step << ": reader not available in this build";
    }
}

}  // namespace

int32_t UpdateAcqData(THeadData*, TAcqData*) {
    LogUnavailable("UpdateAcqData");
    return THeadData::kNoStructureEEPROM;
}
