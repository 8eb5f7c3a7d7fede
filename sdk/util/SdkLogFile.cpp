// Rotation of the SDK log's backups and the start of the logger.
#include "util/SdkLogFile.h"

#include <cstdlib>
#include <string>
#include <system_error>

#include "util/Log.h"

namespace fs = std::filesystem;

fs::path SdkTemporaryFolder() {
    const char* folder = std::getenv("TMPDIR");
    if (folder == nullptr || *folder == '\0') {
        return fs::path("/tmp");
    }
    return fs::path(folder);
}

fs::path SdkLogBackupPath(const fs::path& folder, int32_t number) {
    return folder / ("orvelsdk2." + std::to_string(number) + ".bck");
}

void RotateSdkLogFiles(const fs::path& folder) {
    std::error_code ignored;
    for (int32_t number = kSdkLogBackupCount; number >= 2; --number) {
        const fs::path source = SdkLogBackupPath(folder, number - 1);
        if (fs::exists(source, ignored)) {
            fs::copy_file(source, SdkLogBackupPath(folder, number),
                          fs::copy_options::overwrite_existing, ignored);
        }
    }
    // A rename keeps what another process still writes to its live log (in backup 1) rather than
    // cutting it off by deleting the file under it.
    const fs::path log = folder / kSdkLogFileName;
    const fs::path newestBackup = SdkLogBackupPath(folder, 1);
    if (fs::exists(log, ignored)) {
        std::error_code renameFailed;
        fs::rename(log, newestBackup, renameFailed);
        if (renameFailed) {
            fs::copy_file(log, newestBackup, fs::copy_options::overwrite_existing, ignored);
        }
    }
    fs::remove(log, ignored);
}

void SetUpSDKLogFile() {
    const fs::path folder = SdkTemporaryFolder();
    RotateSdkLogFiles(folder);
    OrvelLog::Initialise(OrvelLog::Severity::info, folder / kSdkLogFileName, kSdkLogMaxFileSize, 0);
}
