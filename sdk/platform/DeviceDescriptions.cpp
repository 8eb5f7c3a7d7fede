// The list of present device descriptions, from the installed source.
#include "platform/DeviceDescriptions.h"

#include <mutex>
#include <utility>

namespace OrvelPlatform {
namespace {

// Holds one process-wide source of device descriptions behind a mutex; setting replaces it and
// listing calls it.
struct TInstalledSource {
    std::mutex mutex;
    TDeviceDescriptionSource source;
};

TInstalledSource& Installed() {
    static TInstalledSource installed;
    return installed;
}

}  // namespace

void SetDeviceDescriptionSource(TDeviceDescriptionSource source) {
    TInstalledSource& installed = Installed();
    std::lock_guard lock(installed.mutex);
    installed.source = std::move(source);
}

std::vector<std::string> PresentDeviceDescriptions() {
    TInstalledSource& installed = Installed();
    TDeviceDescriptionSource source;
    {
        std::lock_guard lock(installed.mutex);
        // The copy lets the source run without the lock, so it may itself install another source
        // without deadlock.
        source = installed.source;
    }
    // Calling an empty std::function would throw, hence the test.
    return source ? source() : std::vector<std::string>{};
}

}  // namespace OrvelPlatform
