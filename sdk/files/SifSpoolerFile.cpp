// The layout of one spooled SIF file: the header filled from the acquisition set-up, the two
// text lines and image records, and the XML metadata block with its length and "SIFX" trailer.
#include <cstring>

#include "files/InstaImage.h"
#include "files/OrvelFileMapStream.h"
#include "files/SifDataXML.h"
#include "files/SifSpooler.h"
#include "util/ByteOrder.h"

namespace {

// Copies the acquisition set-up into the image record, prints that record as the text header of a
// SIF file and later appends the same record as XML. FillImageInfo has to run first, since
// WriteHeader and WriteMetadataXml both print what it stored in mp_image. All output goes to
// mp_stream, and neither pointer is checked here, so the caller must have set both. WriteHeader
// also leaves the header's end position and fixed-length flag in the record for a later rewrite.
constexpr const char* kCallerText = "User Type";
constexpr uint8_t kPixelNumberAxis = 1;

// The search for the terminator stops at the array's size, so a text that fills all kTextSize
// characters without a terminator is taken whole and nothing beyond it is read.
std::string TerminatedText(const std::array<char, TAcquisitionSetup::kTextSize>& text) {
    return std::string(text.data(), strnlen(text.data(), text.size()));
}

}  // namespace

// `count` sets the frame count, the total pixels and the length of the two time lists; the other
// values come from the set-up, the file name and miPixelsPerImage. mFileName must already be that
// of the new file, because it becomes the title. The fixed-length flag set by WriteHeader is not
// cleared here.
template <typename T>
void TSifSpooler<T>::FillImageInfo(uint32_t count) {
    TInstaImage& image = *mp_image;
    const TAcquisitionSetup& s = mSetup;
    image.SetTimeStamp(s.mTimeStamp);
    image.SetTitle(mFileName.c_str());
    image.SetTemperature(s.mTemperature);
    image.SetHeadModel(TerminatedText(s.mHeadModel).c_str());
    image.mByte3 = static_cast<uint8_t>(s.mDataType);
    image.SetAcquisitionMode(static_cast<uint8_t>(s.mAcquisitionMode));
    image.SetTriggerMode(static_cast<uint8_t>(s.mTriggerMode));
    image.SetExposureTime(s.mExposureTime);
    image.SetAccumulateCycleTime(s.mAccumulateCycleTime);
    image.SetNumberAccumulations(s.mNumberAccumulations);
    image.SetKineticCycleTime(s.mKineticCycleTime);
    image.SetReadMode(static_cast<uint8_t>(s.mReadMode));
    image.SetPixelReadoutTime(s.mReadoutTime);
    image.SetSystemOperation(s.mOperationMode);
    image.SetEMGain(s.mEMGain);
    image.SetEMTrueMultGain(s.mbEMTrueMult);
    image.SetVerticalClockAmplitude(s.mVSAmplitude);
    image.SetVerticalShiftSpeed(s.mVSSpeed);
    image.SetOutputAmplifier(s.mOutputAmplifier);
    image.SetPreAmpGain(s.mPreAmpGain);
    image.SetSerialNumber(s.mSerialNumber);
    image.SetUnstabilisedTemperature(s.mUnstableTemperature);
    image.SetBaselineClamp(s.mBaselineClamp);
    image.SetPrescans(s.mPrecan);
    image.SetBaselineOffset(s.mBaselineOffset);
    image.miSpoolerWord = static_cast<uint32_t>(s.mPackedVersion);
    image.SetSoftwareVersion(
        static_cast<uint32_t>(s.mVersion[0]), static_cast<uint32_t>(s.mVersion[1]),
        static_cast<uint32_t>(s.mVersion[2]), static_cast<uint32_t>(s.mVersion[3]));
    const std::string userText = TerminatedText(s.mUserText);
    image.mUserText.SetText(userText.data(), static_cast<uint32_t>(userText.size()));
    image.SetXCalibration(s.mXCalibration[0], s.mXCalibration[1], s.mXCalibration[2],
                          s.mXCalibration[3]);
    image.SetXType(static_cast<uint8_t>(s.mXType), kCallerText);
    // The qualified name calls the TCalibImage version directly, whatever TInstaImage itself
    // declares under that name. The same set-up value also goes into mByte3 above.
    image.TCalibImage::SetDataType(static_cast<uint8_t>(s.mDataType), kCallerText);
    image.SetThirdAxisType(kPixelNumberAxis, kCallerText);
    image.SetXUnit(static_cast<uint8_t>(s.mXUnit), kCallerText);

    image.miFrameCount = count;
    // A set-up without an image area gives an all-zero rectangle, and so a width and height of 0.
    const TImageArea area = s.mImageArea ? *s.mImageArea : TImageArea(0, 0, 0, 0);
    // Width and height are the right and top edges themselves, not differences: an area from 1 to
    // 1024 gives 1024, and one from 101 to 200 gives 200.
    image.miImageWidth = area.right;
    image.miImageHeight = area.top;
    image.mImageArea = area;
    const auto subImages = static_cast<uint32_t>(s.mNumberSubImages);
    image.miSubImageCount = subImages;
    // Both lists are replaced rather than extended, so filling the record again leaves no entries
    // from an earlier call.
    image.mSubImages.assign(subImages, TSubImageArea{});
    image.mSubImageOffsets.assign(subImages, 0);
    uint32_t offset = 0;
    for (uint32_t i = 0; i < subImages; ++i) {
        const TImageArea& rect = s.mSubImages[i];
        TSubImageArea& sub = image.mSubImages[i];
        sub.left = rect.left;
        sub.top = rect.top;
        sub.right = rect.right;
        sub.bottom = rect.bottom;
        sub.vertical_bin = s.mVBin[i];
        sub.horizontal_bin = s.mHBin[i];
        // The offset is the sum of the binned pixels of the sub-images before this one: with 6400
        // pixels in the first, the second starts at 6400.
        image.mSubImageOffsets[i] = offset;
        // Edges are inclusive, hence the + 1, and top is the larger row. The area is divided once
        // by the product of both binnings: 512 by 100 pixels binned 2 by 4 give 51200 / 8 = 6400,
        // and 5 by 5 binned 2 by 2 give 25 / 4 = 6. The constructor refuses binnings below 1,
        // which keeps the divisor from being zero. The 64-bit operands keep the products from
        // overflowing an int.
        const int64_t pixels = (int64_t{rect.right} - rect.left + 1) *
                               (int64_t{rect.top} - rect.bottom + 1) /
                               (int64_t{s.mVBin[i]} * s.mHBin[i]);
        offset += static_cast<uint32_t>(pixels);
    }
    image.miPixelsPerFrame = miPixelsPerImage;
    image.miTotalPixels = count * miPixelsPerImage;
    // One zero entry for each frame, so both lists match miFrameCount.
    image.mFrameTimes.assign(count, 0);
    image.mFrameTimeStamps.assign(count, 0);
    image.miMetaDataPresent = 0;
    image.SetAveragingFilterMode(s.mAveragingFilterMode);
    image.SetAveragingFactor(s.mAveragingFactor);
    // This passes on the set-up's own frame count, which is separate from `count`, the frames of
    // this file.
    image.SetFrameCount(s.mFrameCount);
    image.mDDGRecord = s.mDDGRecord;
}

// After the first writing the header keeps its length: a rewrite pads up to it.
template <typename T>
void TSifSpooler<T>::WriteHeader() {
    // Output begins wherever the stream stands, so a rewrite has to seek back to the start of the
    // file first.
    TOrvelFileMap_fstream& stream = *mp_stream;
    stream << "Orvel Technology Multi-Channel File\n";
    stream.flush();
    stream << "65538 1\n";
    stream.flush();
    stream << *mp_image;
    mp_image->mbFixedHeaderLength = true;
    // The position can be taken only once the record is out, because its length is not known
    // before.
    mp_image->miHeaderEndPosition = static_cast<uint32_t>(static_cast<int64_t>(stream.tellp()));
}

// Appends the XML text, its length as 8 little-endian bytes and the 4 characters "SIFX". The
// length stands behind the text, so a reader can start at the end of the file: the last 12 bytes
// tell how far back the XML begins. An XML text of 5000 bytes (hex 1388) is followed by 88 13 and
// six zero bytes, then "SIFX".
template <typename T>
void TSifSpooler<T>::WriteMetadataXml() {
    TOrvelFileMap_fstream& stream = *mp_stream;
    stream.seekp(0, std::ios::end);
    // Taken after the seek, so that the length counts the XML alone and not the frames before it.
    const std::streamoff start = stream.tellp();
    TSifDataXML xml;
    xml.OpenElement("Signals");
    xml.OpenElement("Signal");
    mp_image->WriteXML(xml);
    xml.CloseElement();
    xml.CloseElement();
    // These sections stay empty and are siblings of "Signals", which is already closed here.
    for (const char* section : {"References", "Backgrounds", "Lives", "Sources"}) {
        xml.OpenElement(section);
        xml.CloseElement();
    }
    stream << xml;
    // Read before the trailer is written, which keeps those 12 bytes out of the length.
    const std::streamoff end = stream.tellp();
    uint8_t length[8];
    const auto bytes = static_cast<uint64_t>(static_cast<int64_t>(end - start));
    OrvelUtility::StoreLittleEndian32(length, static_cast<uint32_t>(bytes));
    OrvelUtility::StoreLittleEndian32(length + 4, static_cast<uint32_t>(bytes >> 32));
    stream.write(reinterpret_cast<const char*>(length), sizeof length);
    stream.write("SIFX", 4);
}

// The header declares the class templates extern and these bodies are visible only here, so each
// pixel type needs its three members instantiated in this file, or the link fails.
template void TSifSpooler<uint16_t>::FillImageInfo(uint32_t);
template void TSifSpooler<uint32_t>::FillImageInfo(uint32_t);
template void TSifSpooler<uint16_t>::WriteHeader();
template void TSifSpooler<uint32_t>::WriteHeader();
template void TSifSpooler<uint16_t>::WriteMetadataXml();
template void TSifSpooler<uint32_t>::WriteMetadataXml();
