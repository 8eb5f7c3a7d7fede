// The metadata of a multi-image spool series: how its files are cut, what one image looks like,
// compression, pixel encoding and layout, gathered in an INI document and saved as
// "acquisitionmetadata.ini" in the series' folder. Failures return 1 and write a debug record.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "util/OrvelIniParser.h"

class ISpooledFilesMetadata {
public:
    virtual int SetFileSize(int32_t value) = 0;
    virtual int GetFileSize(int32_t* value) = 0;
    virtual int SetFilesPerDir(int32_t value) = 0;
    virtual int GetFilesPerDir(int32_t* value) = 0;
    virtual int SetImageSizeBytes(int32_t value) = 0;
    virtual int GetImageSizeBytes(int32_t* value) = 0;
    virtual int SetImageCompression(bool value) = 0;
    virtual int GetImageCompression(bool* value) = 0;
    virtual int SetPixelEncoding(int code) = 0;  // 1 "Mono16", 2 "Mono32"
    virtual int GetPixelEncoding(int* code) = 0;
    virtual int SetStorageLayout(int code) = 0;  // 1 "FractionalMultiImageMultiDir"
    virtual int GetStorageLayout(int* code) = 0;

protected:
    ~ISpooledFilesMetadata() = default;
};

class TSpooledFilesMetadata final : public ISpooledFilesMetadata {
public:
    TSpooledFilesMetadata();
    ~TSpooledFilesMetadata();
    TSpooledFilesMetadata(const TSpooledFilesMetadata&) = delete;
    TSpooledFilesMetadata& operator=(const TSpooledFilesMetadata&) = delete;

    int SetFileSize(int32_t value) override;
    int GetFileSize(int32_t* value) override;
    int SetFilesPerDir(int32_t value) override;
    int GetFilesPerDir(int32_t* value) override;
    int SetImageSizeBytes(int32_t value) override;
    int GetImageSizeBytes(int32_t* value) override;
    int SetImageCompression(bool value) override;
    int GetImageCompression(bool* value) override;
    int SetPixelEncoding(int code) override;
    int GetPixelEncoding(int* code) override;
    int SetStorageLayout(int code) override;
    int GetStorageLayout(int* code) override;
    int SetAOIHeight(int32_t value);
    int SetAOIWidth(int32_t value);
    int SetAOIStride(int32_t value);

    // Writes the whole document as "acquisitionmetadata.ini" into `directory` (no folder is
    // created); 0 done, 1 failed.
    int SaveFile(const char* directory);
    // The file's path in `directory` (the bare name for an empty directory).
    static std::string BuildFilePath(const char* directory);

private:
    int writeIfGreaterThanZero(const char* section, const char* key, int32_t value);
    int write(const char* section, const char* key, int32_t value);
    int write(const char* section, const char* key, bool value);
    int write(const char* section, const char* key, const char* value);
    int read(const char* section, const char* key, int32_t* value);
    int read(const char* section, const char* key, bool* value);
    int read(const char* section, const char* key, char* buffer, size_t size);

    std::unique_ptr<TOrvelIniParser> mp_orvelIniParser;
};
