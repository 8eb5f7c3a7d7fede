// What configuration-file look-ups need of the current camera: where its configuration files
// may come from, and the items stored in the camera's own memory. The API implements it over
// its camera slots and head controllers and installs it for the process.
#pragma once

#include <cstdint>
#include <istream>
#include <memory>

class IConfigFileCameraSource {
public:
    // Values of the settings record's configuration-file source.
    static constexpr std::int32_t kDiskOrArchiveThenCamera = 0;
    static constexpr std::int32_t kDiskOrArchiveOnly = 1;
    static constexpr std::int32_t kCameraOnly = 2;

    virtual ~IConfigFileCameraSource() = default;

    // The current camera's configuration-file source (one of the values above).
    virtual std::int32_t GetConfigFileSource() const = 0;

    // A new stream, positioned at its start, over the item the current camera keeps under the
    // file name and extension of `filePath`; null when the camera has no such item or no
    // store. The caller owns the stream.
    virtual std::unique_ptr<std::istream> OpenConfigFileFromCamera(const char* filePath) = 0;
};

// Installs the current-camera source of the process (null: no camera, so configuration files
// come from disk or the archive only). The source must outlive its installation; look-ups run
// under the global SDK lock, which also covers changing the current camera.
void SetConfigFileCameraSource(IConfigFileCameraSource* source);

// The source installed, or null.
IConfigFileCameraSource* GetConfigFileCameraSource();
