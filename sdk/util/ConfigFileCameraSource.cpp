// The process-wide current-camera source of configuration-file look-ups.
#include "util/ConfigFileCameraSource.h"

#include <atomic>

namespace {

std::atomic<IConfigFileCameraSource*> gCameraSource{nullptr};

}  // namespace

void SetConfigFileCameraSource(IConfigFileCameraSource* source) {
    gCameraSource.store(source);
}

IConfigFileCameraSource* GetConfigFileCameraSource() {
    return gCameraSource.load();
}
