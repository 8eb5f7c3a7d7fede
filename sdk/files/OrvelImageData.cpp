// Image data: frame storage and loans, and the image-structure record with its fixed-width
// per-frame lines, header padding and little-endian float pixels.
#include "files/OrvelImageData.h"

#include <algorithm>
#include <array>
#include <bit>
#include <ostream>
#include <string>

#include "files/SifDataXML.h"
#include "files/StreamNumbers.h"
#include "files/SubImageLayout.h"
#include "util/ByteOrder.h"

namespace {

using namespace OrvelFiles;

// Holds an image's frames, lends their pixels as floats and writes the image-structure record.
// AllocateFrames fills the frame list; GetFrameData lends from it, or from the external source
// when there is one, and a small cache holds loans of its own on the latest frames. The stream
// operator first checks that the tables, arrays and frames are complete, then writes the text
// lines, any padding and the pixels, borrowing and releasing one frame at a time. The fixed widths
// below let it work out the header's length before the per-frame lines are written.
constexpr int kFrameTimeWidth = 10;       // every unsigned 32-bit value
constexpr int kFrameTimeStampWidth = 20;  // every unsigned 64-bit value
constexpr std::size_t kPaddingBlockSize = 1024;

// The padding block: 1023 blanks and a line feed.
const std::array<char, kPaddingBlockSize>& PaddingBlock() {
    static const std::array<char, kPaddingBlockSize> block = [] {
        std::array<char, kPaddingBlockSize> bytes{};
        bytes.fill(' ');
        bytes.back() = '\n';
        return bytes;
    }();
    return block;
}

// Pixels as 32-bit IEEE floats in little-endian order: one block on little-endian hosts.
void WriteLittleEndianFloats(std::ostream& stream, const float* pixels, uint32_t count) {
    if constexpr (std::endian::native == std::endian::little) {
        stream.write(reinterpret_cast<const char*>(pixels),
                     static_cast<std::streamsize>(std::size_t{count} * sizeof(float)));
    } else {
        // The buffer takes 1024 floats at a time, so 2500 pixels go out as 1024, 1024 and 452.
        std::array<uint8_t, 4096> bytes{};
        std::size_t done = 0;
        while (done < count) {
            const std::size_t chunk = std::min<std::size_t>(count - done, bytes.size() / 4);
            for (std::size_t i = 0; i < chunk; ++i) {
                OrvelUtility::StoreLittleEndian32(&bytes[4 * i],
                                                  std::bit_cast<uint32_t>(pixels[done + i]));
            }
            stream.write(reinterpret_cast<const char*>(bytes.data()),
                         static_cast<std::streamsize>(4 * chunk));
            done += chunk;
        }
    }
}

}  // namespace

TOrvelImageData::~TOrvelImageData() {
    ClearFrames();
    if (mFrameSource != nullptr) {
        mFrameSource->Release();
    }
}

int32_t TOrvelImageData::AllocateFrames(int32_t pixelType, uint32_t frameCount,
                                        uint32_t pixelsPerFrame, bool clear) {
    // The old frames go first, so old and new storage are not held together. The new list grows in
    // a local, so a throw halfway leaves mFrames empty rather than partly filled.
    ClearFrames();
    std::vector<std::unique_ptr<Frame>> frames(frameCount);
    for (std::unique_ptr<Frame>& frame : frames) {
        frame = std::make_unique<Frame>(pixelType, pixelsPerFrame, clear);
    }
    mFrames = std::move(frames);
    return 0;
}

void TOrvelImageData::ClearFrames() {
    // The cache holds plain pointers to frames that mFrames owns. Its loans must end before the
    // frames are destroyed, or these calls would reach freed objects.
    for (Frame* frame : mLoanCache) {
        frame->ReleaseFloatData();
    }
    mLoanCache.clear();
    mFrames.clear();
}

int32_t TOrvelImageData::AllocateFrameTimes(uint32_t count, bool /*zero*/) {
    mFrameTimes.assign(count, 0);
    return 0;
}

int32_t TOrvelImageData::AllocateFrameTimeStamps(uint32_t count, bool /*zero*/) {
    mFrameTimeStamps.assign(count, 0);
    return 0;
}

int32_t TOrvelImageData::FreeFrameTimes() {
    mFrameTimes = {};
    return 0;
}

int32_t TOrvelImageData::FreeFrameTimeStamps() {
    mFrameTimeStamps = {};
    return 0;
}

Frame* TOrvelImageData::HeldFrame(uint32_t frameNumber) const {
    // Both limits are needed: an image of external data can be built with a frame count of 50 and
    // only one frame in the list. Frame numbers start at 1, so 0 is refused before the subtraction
    // below.
    if (frameNumber == 0 || frameNumber > miFrameCount || frameNumber > mFrames.size()) {
        return nullptr;
    }
    return mFrames[frameNumber - 1].get();
}

float* TOrvelImageData::GetFrameData(uint32_t frameNumber) {
    if (frameNumber == 0 || frameNumber > miFrameCount) {
        return nullptr;
    }
    // The source numbers its frames from 0, and its loans bypass the cache. An external image
    // without a source falls back on the frames it holds.
    if (mbExternalData && mFrameSource != nullptr) {
        return mFrameSource->GetFrame(frameNumber - 1);
    }
    Frame* frame = HeldFrame(frameNumber);
    if (frame == nullptr) {
        return nullptr;
    }
    // The cache takes its loan first, then the caller gets a separate one below, which
    // ReleaseFrameData ends without touching the cache's.
    KeepOnLoan(*frame);
    return frame->GetFloatData();
}

void TOrvelImageData::ReleaseFrameData(uint32_t frameNumber) {
    if (mbExternalData && mFrameSource != nullptr) {
        mFrameSource->ReleaseFrame(frameNumber - 1);
        return;
    }
    if (Frame* frame = HeldFrame(frameNumber)) {
        frame->ReleaseFloatData();
    }
}

void TOrvelImageData::KeepOnLoan(Frame& frame) {
    // A frame already cached moves to the back without a second cache loan. With A and B cached,
    // lending A again gives B, A, so a new frame C then pushes out B and not A.
    const auto cached = std::ranges::find(mLoanCache, &frame);
    if (cached != mLoanCache.end()) {
        mLoanCache.erase(cached);
        mLoanCache.push_back(&frame);
        return;
    }
    if (mLoanCache.size() >= kLoanCacheSize) {
        // The oldest loan ends before the new one is taken, so the cache does not hold more than
        // two.
        mLoanCache.front()->ReleaseFloatData();
        mLoanCache.pop_front();
    }
    frame.GetFloatData();
    mLoanCache.push_back(&frame);
}

bool TOrvelImageData::CanLendEveryFrame() const {
    if (mbExternalData && mFrameSource != nullptr) {
        return true;
    }
    if (mFrames.size() < miFrameCount) {
        return false;
    }
    return std::all_of(mFrames.begin(), mFrames.begin() + miFrameCount, [this](const auto& frame) {
        // The writer reads miPixelsPerFrame floats from each frame; a smaller frame would be read
        // past its end. A larger one passes, and its surplus is not written.
        return frame && frame->GetStore().GetPixelCount() >= miPixelsPerFrame;
    });
}

bool TOrvelImageData::IsRecordComplete() const {
    // The fields are public and can be set apart from one another, so each size is compared with
    // its count. Longer arrays pass. Time stamps matter only when the record carries them, and
    // frames only when the image is not spooled.
    return mSubImages.size() >= miSubImageCount && mSubImageOffsets.size() >= miSubImageCount &&
           mFrameTimes.size() >= miFrameCount &&
           (miMetaDataPresent != 1 || mFrameTimeStamps.size() >= miFrameCount) &&
           (mbSpooled || CanLendEveryFrame());
}

std::ostream& operator<<(std::ostream& stream, TOrvelImageData& image) {
    image.mVersion = TOrvelImageData::kRecordVersion;
    // Checked before the first byte, so an incomplete image leaves no partial record behind. The
    // version field has been stamped by then all the same.
    if (!image.IsRecordComplete()) {
        stream.setstate(std::ios_base::failbit);
        return stream;
    }

    WriteUnsigned(stream, image.mVersion.Tag());
    WriteText(stream, " ");
    stream << image.mImageArea;
    for (const uint32_t count :
         {image.miFrameCount, image.miSubImageCount, image.miTotalPixels, image.miPixelsPerFrame}) {
        WriteText(stream, " ");
        WriteUnsigned(stream, count);
    }
    WriteText(stream, "\n");

    for (uint32_t i = 0; i < image.miSubImageCount; ++i) {
        stream << image.mSubImages[i];
        WriteText(stream, " ");
        WriteUnsigned(stream, image.mSubImageOffsets[i]);
        WriteText(stream, "\n");
    }

    // Built ahead of its turn because its length is part of the header end computed below.
    const std::string metaDataLine = FormatInteger(image.miMetaDataPresent) + "\n";
    if (image.mbFixedHeaderLength && image.miFrameCount > 0) {
        const std::streamoff position = stream.tellp();
        // A stream that cannot tell its position gives -1; the record is then written without
        // padding.
        if (position >= 0) {
            const uint64_t frames = image.miFrameCount;
            // Each line counts its width plus a line feed. With 100 frames, time stamps and a
            // position of 500, the end is 500 + 1100 + 2 + 2100 = 3702; a header end position of
            // 4096 then takes 394 bytes of padding, written before the frame times.
            const uint64_t headerEnd =
                static_cast<uint64_t>(position) + (kFrameTimeWidth + 1) * frames +
                metaDataLine.size() +
                (image.miMetaDataPresent == 1 ? (kFrameTimeStampWidth + 1) * frames : 0);
            if (headerEnd > image.miHeaderEndPosition) {
                // The rewritten header would run into the pixels stored behind it.
                stream.setstate(std::ios_base::failbit);
                return stream;
            }
            WriteHeaderPadding(stream,
                               static_cast<uint32_t>(image.miHeaderEndPosition - headerEnd));
        }
    }

    for (uint32_t i = 0; i < image.miFrameCount; ++i) {
        WriteRightAligned(stream, image.mFrameTimes[i], kFrameTimeWidth);
        WriteText(stream, "\n");
    }
    WriteText(stream, metaDataLine);
    if (image.miMetaDataPresent == 1) {
        for (uint32_t i = 0; i < image.miFrameCount; ++i) {
            WriteRightAligned(stream, image.mFrameTimeStamps[i], kFrameTimeStampWidth);
            WriteText(stream, "\n");
        }
    }

    if (!image.mbSpooled) {
        // The counter has 64 bits so that the loop ends even for a frame count of 2^32 - 1, where
        // a 32-bit counter would wrap to 0.
        for (uint64_t frame = 1; frame <= image.miFrameCount && stream.good(); ++frame) {
            const auto n = static_cast<uint32_t>(frame);
            const float* pixels = image.GetFrameData(n);
            // The completeness check does not ask an external source for its frames, so a missing
            // one shows up only here, after the earlier frames have been written.
            if (pixels == nullptr) {
                stream.setstate(std::ios_base::failbit);
                break;
            }
            WriteLittleEndianFloats(stream, pixels, image.miPixelsPerFrame);
            image.ReleaseFrameData(n);
        }
    }
    return stream;
}

int32_t WriteHeaderPadding(std::ostream& stream, uint32_t count) {
    const std::array<char, kPaddingBlockSize>& block = PaddingBlock();
    // A count of 2500 gives two whole blocks, then 451 blanks and a line feed. A count of 0 writes
    // nothing, and the test after the loop also keeps count - 1 from wrapping.
    while (count >= kPaddingBlockSize) {
        stream.write(block.data(), kPaddingBlockSize);
        count -= kPaddingBlockSize;
    }
    if (count > 0) {
        stream.write(block.data(), count - 1);
        stream.put('\n');
    }
    return 0;
}

bool TOrvelImageData::WriteXML(TSifDataXML& builder) const {
    builder.OpenElement("TOrvelImageData");
    builder.AddValue("ImageFormat", mImageFormat);
    builder.AddValue("ReadoutPort", mReadoutPort);
    builder.AddValue("ExposureWindowHeight", mExposureWindowHeight);
    builder.AddValue("LineScanSpeed", mLineScanSpeed);
    builder.AddValue("AlternatingReadoutDirection", mAlternatingReadoutDirection);
    builder.AddValue("ScanSpeedControl", mScanSpeedControl);
    builder.AddValue("ReadoutDirection", mReadoutDirection);
    builder.AddValue("FastKineticsStorageMode", mFastKineticsStorageMode);
    builder.AddValue("FastKineticsTimeScanMode", mFastKineticsTimeScanMode);
    builder.AddValue("TickInterval", mTickInterval);
    builder.AddValue("PIVMode", mPIVMode);
    builder.AddValue("ExtendedDynamicRange", mExtendedDynamicRange);
    builder.CloseElement();
    return true;
}
