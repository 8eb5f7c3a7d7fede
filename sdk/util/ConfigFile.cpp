// Configuration-file look-up across the disk, the embedded archive and the camera's memory, in
// the order the detector INI file and the current camera's settings choose.
#include "util/ConfigFile.h"

#include <cstring>
#include <fstream>
#include <optional>

#include "util/CaseInsensitivePath.h"
#include "util/ConfigFileCameraSource.h"
#include "util/EmbeddedArchive.h"
#include "util/SystemSettings.h"

namespace {

// Resolves one configuration file to a stream and keeps that stream until a later look-up or
// destruction replaces it. The constructor only checks and copies its inputs; Open asks the
// installed camera source which places are permitted, tries disk or archive first and camera
// memory after. Both OpenFrom methods drop the old stream before filling mStream, and mFromArchive
// travels with it so that ReleaseStream knows how to let it go.
constexpr const char* kArchiveResourceName = "ConfigFiles";

// A text within the path limit, or nothing for one that does not fit.
std::optional<std::string> FittingPath(const char* text) {
    // The scan stops after 260 characters, so a longer text is not measured to its end: 259
    // passes, 260 is refused.
    const std::size_t length = ::strnlen(text, TConfigFile::kMaxPathLength + 1);
    if (length > TConfigFile::kMaxPathLength) {
        return std::nullopt;
    }
    return std::string(text, length);
}

std::int32_t CurrentConfigFileSource() {
    const IConfigFileCameraSource* const camera = GetConfigFileCameraSource();
    return camera != nullptr ? camera->GetConfigFileSource()
                             : IConfigFileCameraSource::kDiskOrArchiveThenCamera;
}

}  // namespace

TConfigFile::TConfigFile(const char* fileName, const char* iniPath,
                         OrvelPlatform::ModuleHandle module)
    : mModule(module) {
    const std::optional<std::string> name =
        fileName != nullptr ? FittingPath(fileName) : std::nullopt;
    // A null INI path becomes an empty string, which leaves nullopt to mean an over-long one.
    const std::optional<std::string> ini =
        iniPath != nullptr ? FittingPath(iniPath) : std::optional<std::string>("");
    if (!name || !ini) {
        mRefused = true;
        return;
    }
    mFileName = *name;
    mIniPath = *ini;
}

TConfigFile::~TConfigFile() {
    ReleaseStream();
}

std::istream* TConfigFile::Open(bool cameraMemoryAllowed) {
    if (mRefused) {
        return nullptr;
    }
    if (mStream != nullptr && mStream->good()) {
        return mStream.get();
    }
    // When camera memory is not allowed, the camera's setting is not consulted, so even a
    // kCameraOnly camera gets disk or archive here.
    if (!cameraMemoryAllowed || IsFromDiskOrArchiveSource()) {
        OpenFromDiskOrArchive();
    }
    if (!HoldsUsableStream() && cameraMemoryAllowed && IsFromCameraSource()) {
        OpenFromCamera();
    }
    if (!HoldsUsableStream()) {
        ReleaseStream();
        return nullptr;
    }
    return mStream.get();
}

void TConfigFile::OpenFromDiskOrArchive() {
    ReleaseStream();
    const TSystemSettings settings(mIniPath.empty() ? nullptr : mIniPath.c_str());
    if (settings.GetTryDir()) {
        if (const auto onDisk = OrvelPlatform::FindFileIgnoringCase(mFileName)) {
            auto file = std::make_unique<std::ifstream>(*onDisk, std::ios::in | std::ios::binary);
            // A file that is found but cannot be opened falls through to the archive, like one not
            // found.
            if (file->good()) {
                mStream = std::move(file);
                return;
            }
        }
    }
    mStream = OpenEmbeddedConfigFile(kArchiveResourceName, mFileName.c_str(), mModule);
    // Set even when the archive gave null; Open then reaches ReleaseStream, directly or through
    // OpenFromCamera, which clears it.
    mFromArchive = true;
}

void TConfigFile::OpenFromCamera() {
    ReleaseStream();
    IConfigFileCameraSource* const camera = GetConfigFileCameraSource();
    if (camera != nullptr) {
        mStream = camera->OpenConfigFileFromCamera(mFileName.c_str());
    }
}

bool TConfigFile::IsFromDiskOrArchiveSource() const {
    const std::int32_t source = CurrentConfigFileSource();
    return source == IConfigFileCameraSource::kDiskOrArchiveThenCamera ||
           source == IConfigFileCameraSource::kDiskOrArchiveOnly;
}

bool TConfigFile::IsFromCameraSource() const {
    const std::int32_t source = CurrentConfigFileSource();
    return source == IConfigFileCameraSource::kDiskOrArchiveThenCamera ||
           source == IConfigFileCameraSource::kCameraOnly;
}

void TConfigFile::ReleaseStream() {
    if (mStream != nullptr && mFromArchive) {
        // Must come before the reset, which destroys the stream passed here.
        CloseEmbeddedConfigFile(mStream.get());
    }
    mStream.reset();
    mFromArchive = false;
}
