// The head INI source's reader: the head description read from the camera's INI file, key group
// by key group in the fixed reading order. It only reads; the file is never written or created.
#include <filesystem>
#include <fstream>
#include <string>

#include "head/HeadData.h"
#include "head/HeadIniSections.h"
#include "settings/HeadIniReader.h"
#include "util/Log.h"

namespace {

constexpr int32_t kHeadIniRead = 0;
constexpr int32_t kHeadIniMissing = 1;

// Only a plain file that opens counts: a directory or an unreadable file named as the INI file
// would otherwise pass every default off as the head's description.
bool IsReadableFile(const char* path) {
    if (path == nullptr || *path == '\0') {
        return false;
    }
    std::error_code error;
    if (!std::filesystem::is_regular_file(path, error)) {
        return false;
    }
    return std::ifstream(path).is_open();
}

}  // namespace

int32_t THeadData::LoadHeadIni(const char* iniPath, TAcqData& acqData, int32_t productId) {
    if (!IsReadableFile(iniPath)) {
        if (OrvelLog::Record record{OrvelLog::Severity::error}) {
            record << "head INI: cannot read \"" << (iniPath != nullptr ? iniPath : "") << "\"";
        }
        return kHeadIniMissing;
    }
    using namespace HeadIniSections;
    const THeadIniReader file(iniPath);
    THeadDescription& d = Description;
    const std::string head = ReadIdentity(file, d);
    ReadSensorGeometry(file, head, d);
    ReadChannelsAndPatterns(file, head, d);
    ReadElectronics(file, head, d);
    ReadCalibrationTables(file, head, d);
    ReadFamilyKeys(file, head, d, acqData, productId);
    ReadVersionedSections(file, d, productId);
    return kHeadIniRead;
}
