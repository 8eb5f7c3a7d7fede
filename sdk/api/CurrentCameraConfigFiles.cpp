// The current camera slot as the source of configuration files kept in the camera.
#include "api/CurrentCameraConfigFiles.h"

#include "api/CameraSlots.h"
#include "util/ConfigFileCameraSource.h"

namespace {

class TCurrentCameraConfigFiles final : public IConfigFileCameraSource {
public:
    // A slot without a settings record takes the settings record's default.
    std::int32_t GetConfigFileSource() const override {
        const TAcqData* const settings = CurrentAcqData();
        return settings != nullptr ? settings->mConfigFileSource : kDiskOrArchiveThenCamera;
    }

    std::unique_ptr<std::istream> OpenConfigFileFromCamera(const char* filePath) override {
        Micro* const micro = CurrentMicro();
        return micro != nullptr ? micro->OpenCameraStoredFile(filePath) : nullptr;
    }
};

TCurrentCameraConfigFiles gCurrentCameraConfigFiles;

}  // namespace

void InstallCurrentCameraConfigFiles() {
    SetConfigFileCameraSource(&gCurrentCameraConfigFiles);
}
