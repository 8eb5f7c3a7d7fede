// Writes a run of monochrome camera images into one little-endian TIFF file: 16-bit grey samples
// in strips of four rows, one directory per image with eight private acquisition tags, the
// directories chained in arrival order. The TIFF spooler opens, fills and closes its files.
#pragma once

#include <cstdint>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "files/AcquisitionSetup.h"

class TTiffFileWriter {
public:
    // TIFF offsets are 32-bit: no file grows past this.
    static constexpr uint64_t kMaxFileBytes = 0xFFFFFFFFull;
    static constexpr uint32_t kHeaderBytes = 8;

    // Copies the private tags' values from `setup`; no file is opened.
    TTiffFileWriter(const TAcquisitionSetup& setup, uint32_t width, uint32_t height);
    // Closes the current file as Close does.
    ~TTiffFileWriter();
    TTiffFileWriter(const TTiffFileWriter&) = delete;
    TTiffFileWriter& operator=(const TTiffFileWriter&) = delete;

    // Closes the current file, then creates (or empties) `fileName` and writes the header.
    // False when the file cannot be created; later writes then refuse until an Open succeeds.
    bool Open(const std::string& fileName);
    // Appends one image: at most width x height of the `count` pixels at `pixels`, zeros for
    // the rest (a null `pixels` is a blank image). 32-bit pixels saturate at 65535. False, with
    // nothing more written to this file, when no file is open, a write failed or the image
    // would take the file past 4 GiB.
    bool WriteImage(const uint16_t* pixels, uint64_t count);
    bool WriteImage(const uint32_t* pixels, uint64_t count);
    // Ends the directory chain and closes the file. A file that holds no whole image is
    // removed; after a write error the file keeps its whole images. False when the file held a
    // failed write or could not be finished. Nothing happens without an open file.
    bool Close();

    bool IsOpen() const { return mStream.is_open(); }
    bool HasFailed() const { return mbFailed; }
    uint32_t GetImagesInFile() const { return miImagesInFile; }
    // Bytes one image takes in a file: its directory, strip tables, resolutions and pixels.
    uint64_t GetImageBytes() const { return miImageBytes; }
    uint32_t GetWidth() const { return miWidth; }
    uint32_t GetHeight() const { return miHeight; }

private:
    template <typename Pixel>
    bool AppendImage(const Pixel* pixels, uint64_t count);
    void FillImageFileDirectory(uint32_t offset);
    void WritePixels(const uint16_t* pixels, uint64_t count);
    void WritePixels(const uint32_t* pixels, uint64_t count);
    void SkipZeros(uint64_t pixels);
    void EndFailedFile();

    uint32_t miWidth;
    uint32_t miHeight;
    uint32_t miStrips;
    uint64_t miImageBytes;
    // The private tags' values, fixed for the writer's life.
    uint8_t miAcquisitionMode;
    uint8_t miTriggerMode;
    float mExposureTime;
    float mAccumulateCycleTime;
    float mKineticCycleTime;
    float mPixelReadoutTime;
    float mVerticalShiftSpeed;

    std::ofstream mStream;
    std::string mFileName;
    uint64_t miNextOffset = 0;
    // The next-directory field of the last whole image of the file, 0 when there is none.
    uint64_t miPendingNextField = 0;
    uint32_t miImagesInFile = 0;
    bool mbFailed = false;
    std::vector<uint8_t> mDirectory;  // one image's directory block, reused
    std::vector<uint16_t> mNarrowed;  // 32-bit pixels narrowed a chunk at a time
    std::unique_ptr<char[]> mStreamBuffer;
};
