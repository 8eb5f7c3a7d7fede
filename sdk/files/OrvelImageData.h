// The structure and pixels of one acquisition's image: area, sub-images and offsets, per-frame
// times and time stamps, typed frames lent as floats, readout values for the metadata XML; it
// writes the image-structure record (tag 65541) and its element of the SIF metadata block.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <iosfwd>
#include <memory>
#include <string_view>
#include <vector>

#include "files/Frame.h"
#include "files/FrameSource.h"
#include "files/ImageArea.h"
#include "files/RecordVersion.h"
#include "settings/TrackArea.h"

class TSifDataXML;

// What the numbers of ReadoutPort and ReadoutDirection name, each list ended by an empty entry.
// The record and the metadata XML carry the numbers; nothing here looks the names up.
inline constexpr std::array<std::string_view, 6> kReadoutPortNames{
    "All Ports", "Bottom Left", "Bottom Right", "Top Left", "Top Right", ""};
inline constexpr std::array<std::string_view, 7> kReadoutDirectionNames{"Up (Simultaneous)",
                                                                        "Down (Simultaneous)",
                                                                        "In (Simultaneous)",
                                                                        "Out (Simultaneous)",
                                                                        "Up (Sequential)",
                                                                        "Down (Sequential)",
                                                                        ""};

class TOrvelImageData {
public:
    static constexpr TRecordVersion kRecordVersion{1, 5};

    // No sub-images, arrays or frames; the readout values at their defaults.
    TOrvelImageData() = default;
    virtual ~TOrvelImageData();
    TOrvelImageData(const TOrvelImageData&) = delete;
    TOrvelImageData& operator=(const TOrvelImageData&) = delete;

    // Replaces the frame list by `frameCount` frames of `pixelsPerFrame` pixels of `pixelType`
    // (cleared when asked). A failure throws and leaves the list empty. Returns 0.
    int32_t AllocateFrames(int32_t pixelType, uint32_t frameCount, uint32_t pixelsPerFrame,
                           bool clear);
    // Ends the loan cache's loans and destroys every frame.
    void ClearFrames();
    // Make the per-frame arrays with `count` entries (0 each whatever `zero` says); return 0.
    int32_t AllocateFrameTimes(uint32_t count, bool zero);
    int32_t AllocateFrameTimeStamps(uint32_t count, bool zero);
    int32_t FreeFrameTimes();
    int32_t FreeFrameTimeStamps();

    // The pixels of frame `frameNumber` (from 1) as pixels-per-frame floats, kept valid until
    // the matching ReleaseFrameData; null for 0, for numbers above the frame count and for
    // frames the image does not hold.
    float* GetFrameData(uint32_t frameNumber);
    // Ends the loan GetFrameData made for `frameNumber`; nothing for a frame not held.
    void ReleaseFrameData(uint32_t frameNumber);

    // The frame count field, whatever frame storage exists.
    uint32_t GetNumberOfFrames() const { return miFrameCount; }

    int32_t GetImageFormat() const { return mImageFormat; }
    int32_t GetReadoutPort() const { return mReadoutPort; }
    int32_t GetExposureWindowHeight() const { return mExposureWindowHeight; }
    float GetLineScanSpeed() const { return mLineScanSpeed; }
    int32_t GetAlternatingReadoutDirection() const { return mAlternatingReadoutDirection; }
    int32_t GetScanSpeedControl() const { return mScanSpeedControl; }
    int32_t GetReadoutDirection() const { return mReadoutDirection; }
    int32_t GetFastKineticsStorageMode() const { return mFastKineticsStorageMode; }
    int32_t GetFastKineticsTimeScanMode() const { return mFastKineticsTimeScanMode; }
    int32_t GetPIVMode() const { return mPIVMode; }
    int32_t GetExtendedDynamicRange() const { return mExtendedDynamicRange; }
    double GetTickInterval() const { return mTickInterval; }
    virtual int64_t GetValue64() { return mValue64; }

    void SetSpooled(bool spooled) { mbSpooled = spooled; }
    void SetMetaDataPresent(int32_t present) { miMetaDataPresent = present; }
    void SetReadoutPort(int32_t port) { mReadoutPort = port; }
    void SetFastKineticsStorageMode(int32_t mode) { mFastKineticsStorageMode = mode; }
    void SetFastKineticsTimeScanMode(int32_t mode) { mFastKineticsTimeScanMode = mode; }

    // True when every table, per-frame array and frame the record reads is there in full; the
    // record writer writes nothing and sets failbit otherwise.
    bool IsRecordComplete() const;

    // Adds the element "TOrvelImageData" with the twelve readout values; returns true.
    bool WriteXML(TSifDataXML& builder) const;

    // The image-structure record (tag 65541): structure line, sub-image lines, padding up to the
    // header end position when the header length is fixed, frame times, metadata line, time
    // stamps when present, then every frame's pixels as little-endian floats unless spooled.
    // An incomplete image, or a fixed header whose content would pass its end position, sets
    // failbit: nothing is written in the first case, no per-frame line or pixel in the second.
    friend std::ostream& operator<<(std::ostream& stream, TOrvelImageData& image);

    // The geometry and per-frame values; the SIF spooler and the image saver set them directly.
    std::vector<TSubImageArea> mSubImages;
    TImageArea mImageArea{0, 0, 0, 0};
    uint32_t miSubImageCount = 0;
    uint32_t miFrameCount = 0;
    std::vector<uint32_t> mSubImageOffsets;
    std::vector<uint32_t> mFrameTimes;
    std::vector<uint64_t> mFrameTimeStamps;
    uint32_t miPixelsPerFrame = 0;
    uint32_t miTotalPixels = 0;  // pixels per frame x frame count, modulo 2^32
    bool mbExternalData = false;
    TFrameSource* mFrameSource = nullptr;  // released when the image goes
    bool mbFixedHeaderLength = false;

    // Readout values of the metadata XML.
    int32_t mImageFormat = 0;
    int32_t mReadoutPort = -1;
    int32_t mExposureWindowHeight = 0;
    float mLineScanSpeed = 0.0f;
    int32_t mAlternatingReadoutDirection = 0;
    int32_t mScanSpeedControl = 0;
    int32_t mReadoutDirection = -1;
    int32_t mFastKineticsStorageMode = 0;
    int32_t mFastKineticsTimeScanMode = -1;
    int32_t mPIVMode = 0;
    int32_t mExtendedDynamicRange = 0;

    uint32_t miHeaderEndPosition = 0;
    TRecordVersion mVersion = kRecordVersion;
    std::vector<std::unique_ptr<Frame>> mFrames;
    int64_t mValue64 = 0;
    bool mbSpooled = false;
    int32_t miMetaDataPresent = 0;  // 1: the record carries the frame time stamps
    double mTickInterval = 10.0;

private:
    static constexpr std::size_t kLoanCacheSize = 2;

    Frame* HeldFrame(uint32_t frameNumber) const;
    bool CanLendEveryFrame() const;
    void KeepOnLoan(Frame& frame);

    // Frames whose float pixels the image keeps lent, oldest first: the copies of the two most
    // recently lent integer frames outlive their callers' loans.
    std::deque<Frame*> mLoanCache;
};

// Writes `count` padding bytes: lines of blanks, each at most 1024 bytes, the last byte a line
// feed. Returns 0.
int32_t WriteHeaderPadding(std::ostream& stream, uint32_t count);
