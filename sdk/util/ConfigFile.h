// One named configuration file (head program, FPGA image, readout pattern file) as an input
// stream, wherever it is kept: on disk, in the SDK's embedded archive or in the camera's memory.
#pragma once

#include <cstddef>
#include <istream>
#include <memory>
#include <string>

#include "util/ResourceArchive.h"

class TConfigFile {
public:
    // Longest file name or INI path accepted (the 260-character path limit with its NUL).
    static constexpr std::size_t kMaxPathLength = 259;

    // Keeps copies of the file name (a path for the disk; its name and extension count for the
    // archive and the camera) and of the detector INI path whose "System" key TryDir allows the
    // disk; `module` holds the archive (null: the SDK's own). Opens nothing yet. A null or
    // over-long file name, or an over-long INI path, is refused: Open then always gives null.
    // A null INI path means no INI file (TryDir off).
    TConfigFile(const char* fileName, const char* iniPath,
                OrvelPlatform::ModuleHandle module = nullptr);
    ~TConfigFile();

    TConfigFile(const TConfigFile&) = delete;
    TConfigFile& operator=(const TConfigFile&) = delete;

    // The stream of the file, or null when no allowed source has it. A stream still good is
    // returned again as it stands; one that ran out is looked up afresh where the sources allow.
    // Sources in order: disk (with TryDir, found ignoring case) or else the archive, unless the
    // camera memory is allowed and the current camera takes its files from its memory only;
    // then, when that gave nothing and `cameraMemoryAllowed`, the current camera's memory if its
    // source permits. This object owns the stream; the caller reads it and must not delete it.
    std::istream* Open(bool cameraMemoryAllowed);

    // True when the stream held came from the embedded archive.
    bool IsFromArchive() const { return mFromArchive; }

private:
    void OpenFromDiskOrArchive();
    void OpenFromCamera();
    bool IsFromDiskOrArchiveSource() const;
    bool IsFromCameraSource() const;
    bool HoldsUsableStream() const { return mStream != nullptr && !mStream->bad(); }
    void ReleaseStream();

    std::unique_ptr<std::istream> mStream;
    std::string mFileName;
    std::string mIniPath;
    OrvelPlatform::ModuleHandle mModule;
    bool mFromArchive = false;
    bool mRefused = false;
};
