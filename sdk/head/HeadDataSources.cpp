// Head record steps whose readers are not part of this build yet: the head INI sections and the
// speed-register tables. Each logs and reports that it read nothing, so a load fails instead of
// passing the description's defaults off as the head.
// Their readers replace these definitions.
#include "head/HeadData.h"

#include "util/Log.h"

namespace {

void LogUnavailable(const char* step) {
    if (OrvelLog::Record record{OrvelLog::Severity::error}) {
        record << step << ": reader not available in this build";
    }
}

}  // namespace

int32_t THeadData::LoadHeadIni(const char*, TAcqData&, int32_t) {
    LogUnavailable("LoadHeadIni");
    return 1;
}

int32_t THeadData::ReadRegisterTables(const char*) {
    LogUnavailable("ReadRegisterTables");
    return 1;
}
