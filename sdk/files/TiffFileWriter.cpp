// The TIFF file writer: header, per-image directory blocks built in one reused buffer, pixels
// straight from the caller's buffer, and the patch that ends the directory chain at close.
#include "files/TiffFileWriter.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <filesystem>
#include <new>

#include "acquisition/PixelRange.h"
#include "util/ByteOrder.h"
#include "util/Log.h"

// The file header declares little-endian data, and the 16-bit WritePixels hands memory to the
// stream unconverted; on a big-endian machine each sample would come out byte-swapped. Directory
// fields do not depend on this, as they go through the StoreLittleEndian helpers.
static_assert(std::endian::native == std::endian::little,
              "16-bit pixels are written from the caller's buffer as they lie in memory");

namespace {

constexpr uint32_t kRowsPerStrip = 4;
// Must equal the number of Entry and FloatEntry calls in FillImageFileDirectory: the offsets below
// and the size of the directory block are derived from it.
constexpr uint16_t kEntryCount = 19;
constexpr uint32_t kEntriesEnd = 2 + 12 * kEntryCount;  // 230: the next-directory field
constexpr uint32_t kTablesStart = kEntriesEnd + 4;      // 234
constexpr std::size_t kStreamBufferBytes = 1 << 20;
// In pixels, so one chunk is 64 KiB of 16-bit output.
constexpr std::size_t kNarrowChunk = 1 << 15;

enum FieldType : uint16_t { kByte = 1, kShort = 3, kLong = 4, kRational = 5, kFloat = 11 };

// A write cursor over the directory block. The order of the calls is the layout in the file, and
// nothing checks bounds, so the buffer must already have the full block size.
class DirectoryFiller {
public:
    explicit DirectoryFiller(uint8_t* bytes) : mp_bytes(bytes) {}

    // One 12-byte TIFF entry. Storing the value as 32-bit little-endian also suits the byte and
    // short types: their value lands in the first bytes of the field, with zeros behind it.
    void Entry(uint16_t tag, uint16_t type, uint32_t count, uint32_t value) {
        OrvelUtility::StoreLittleEndian16(mp_bytes + miAt, tag);
        OrvelUtility::StoreLittleEndian16(mp_bytes + miAt + 2, type);
        OrvelUtility::StoreLittleEndian32(mp_bytes + miAt + 4, count);
        OrvelUtility::StoreLittleEndian32(mp_bytes + miAt + 8, value);
        miAt += 12;
    }
    void FloatEntry(uint16_t tag, float value) {
        Entry(tag, kFloat, 1, std::bit_cast<uint32_t>(value));
    }
    void Word(uint32_t value) {
        OrvelUtility::StoreLittleEndian32(mp_bytes + miAt, value);
        miAt += 4;
    }
    void Short(uint16_t value) {
        OrvelUtility::StoreLittleEndian16(mp_bytes + miAt, value);
        miAt += 2;
    }

private:
    uint8_t* mp_bytes;
    std::size_t miAt = 0;
};

}  // namespace

// The image size is the directory block plus the pixels: 100 x 10 gives 3 strips, a block of 234 +
// 16 + 24 = 274 bytes and 2000 pixel bytes, 2274 in all. miStrips must stay declared before
// miImageBytes and mDirectory, whose initialisers use it. The height must be at least 1, since the
// last strip is worked out from strips - 1.
TTiffFileWriter::TTiffFileWriter(const TAcquisitionSetup& setup, uint32_t width, uint32_t height)
    : miWidth(width),
      miHeight(height),
      miStrips((height + kRowsPerStrip - 1) / kRowsPerStrip),
      miImageBytes(kTablesStart + 16 + 8 * uint64_t{miStrips} +
                   2 * uint64_t{width} * uint64_t{height}),
      miAcquisitionMode(static_cast<uint8_t>(setup.mAcquisitionMode)),
      miTriggerMode(static_cast<uint8_t>(setup.mTriggerMode)),
      mExposureTime(setup.mExposureTime),
      mAccumulateCycleTime(setup.mAccumulateCycleTime),
      mKineticCycleTime(setup.mKineticCycleTime),
      mPixelReadoutTime(setup.mReadoutTime),
      mVerticalShiftSpeed(setup.mVSSpeed),
      mDirectory(kTablesStart + 16 + 8 * std::size_t{miStrips}),
      mStreamBuffer(std::make_unique<char[]>(kStreamBufferBytes)) {
    // The buffer has to be handed over before a file is opened; later the call may have no effect.
    mStream.rdbuf()->pubsetbuf(mStreamBuffer.get(), kStreamBufferBytes);
}

TTiffFileWriter::~TTiffFileWriter() {
    // mStreamBuffer is declared after mStream and so is destroyed first; closing here means the
    // stream has no bytes left to flush through a freed buffer.
    Close();
}

bool TTiffFileWriter::Open(const std::string& fileName) {
    // Must precede the resets below, because finishing the previous file still needs its name,
    // image count and offsets.
    Close();
    mbFailed = false;
    miImagesInFile = 0;
    miPendingNextField = 0;
    miNextOffset = 0;
    mFileName = fileName;
    mStream.clear();
    mStream.open(fileName, std::ios::out | std::ios::binary | std::ios::trunc);
    if (!mStream.is_open()) {
        mStream.clear();
        mbFailed = true;
        if (OrvelLog::Record record{OrvelLog::Severity::error}) {
            record << "TIFF file " << fileName << " could not be created";
        }
        return false;
    }
    // "II" for little-endian, the TIFF number 42, then the offset of the first directory, which
    // directly follows these 8 bytes.
    const uint8_t header[kHeaderBytes] = {0x49, 0x49, 42, 0, kHeaderBytes, 0, 0, 0};
    mStream.write(reinterpret_cast<const char*>(header), sizeof header);
    // Flushing now makes a full or unwritable disk show up in Open rather than at the first image.
    mStream.flush();
    miNextOffset = kHeaderBytes;
    if (!mStream.good()) {
        EndFailedFile();
        return false;
    }
    return true;
}

bool TTiffFileWriter::WriteImage(const uint16_t* pixels, uint64_t count) {
    return AppendImage(pixels, count);
}

bool TTiffFileWriter::WriteImage(const uint32_t* pixels, uint64_t count) {
    return AppendImage(pixels, count);
}

// Writes directory block, pixels and zero padding in file order, and moves the offsets and the
// image count only after the flush has succeeded. They therefore describe whole images at any
// time, which is what EndFailedFile relies on to cut off a partial one.
template <typename Pixel>
bool TTiffFileWriter::AppendImage(const Pixel* pixels, uint64_t count) {
    if (!mStream.is_open() || mbFailed) {
        return false;
    }
    // A full file is not a failed one: mbFailed stays clear, so Close still finishes it normally.
    // The test also keeps the offsets in the directory, including the one just past this image,
    // within 32 bits.
    if (miNextOffset + miImageBytes > kMaxFileBytes) {
        if (OrvelLog::Record record{OrvelLog::Severity::error}) {
            record << "TIFF file " << mFileName << " is full: an image would pass 4 GiB";
        }
        return false;
    }
    const auto offset = static_cast<uint32_t>(miNextOffset);
    try {
        FillImageFileDirectory(offset);
        mStream.write(reinterpret_cast<const char*>(mDirectory.data()),
                      static_cast<std::streamsize>(mDirectory.size()));
        const uint64_t imagePixels = uint64_t{miWidth} * miHeight;
        // Surplus pixels are ignored and missing ones become zeros: 600 pixels for a 100 x 10
        // image leave 400 to SkipZeros.
        const uint64_t delivered = pixels != nullptr ? std::min(count, imagePixels) : 0;
        if (delivered > 0) {
            WritePixels(pixels, delivered);
        }
        SkipZeros(imagePixels - delivered);
        mStream.flush();
    } catch (const std::exception& error) {
        // Turns an exception, such as a failed allocation of the narrowing buffer, into a stream
        // error, so the one check below handles both kinds of failure.
        mStream.setstate(std::ios::badbit);
        if (OrvelLog::Record record{OrvelLog::Severity::error}) {
            record << "TIFF file " << mFileName << ": " << error.what();
        }
    }
    if (!mStream.good()) {
        if (OrvelLog::Record record{OrvelLog::Severity::error}) {
            record << "TIFF file " << mFileName << ": image " << miImagesInFile + 1
                   << " could not be written";
        }
        mbFailed = true;
        return false;
    }
    // For the first image this is 8 + 230 = 238, the field Close sets to zero if no further image
    // follows.
    miPendingNextField = miNextOffset + kEntriesEnd;
    miNextOffset += miImageBytes;
    ++miImagesInFile;
    return true;
}

// Offsets are absolute in the file. For a 100 x 10 image at offset 8 the pixels start at 8 + 234 +
// 16 + 24 = 282; full strips take 800 bytes and the last, with two rows, 400. The strips start at
// 282, 1082 and 1882 and end at 2282, where the next directory would begin.
void TTiffFileWriter::FillImageFileDirectory(uint32_t offset) {
    const uint32_t strips = miStrips;
    const uint32_t fullStripBytes = 8 * miWidth;
    const uint32_t pixelStart = offset + kTablesStart + 16 + 8 * strips;
    const uint32_t lastStripBytes = (miHeight - kRowsPerStrip * (strips - 1)) * 2 * miWidth;
    const uint32_t offsetTable = offset + kTablesStart;
    const uint32_t countTable = offsetTable + 4 * strips;
    const uint32_t xResolution = offset + kTablesStart + 8 * strips;

    DirectoryFiller d(mDirectory.data());
    d.Short(kEntryCount);
    // TIFF requires entries in ascending tag order, so a new one has to be inserted at its place.
    d.Entry(256, kLong, 1, miWidth);
    d.Entry(257, kLong, 1, miHeight);
    d.Entry(258, kShort, 1, 16);
    d.Entry(259, kShort, 1, 1);
    d.Entry(262, kShort, 1, 1);
    // A single offset fits the entry's value field and must stand there directly instead of a
    // pointer to a table. The tables are written below even then, which keeps the block size
    // formula the same for any strip count.
    d.Entry(273, kLong, strips, strips == 1 ? pixelStart : offsetTable);
    d.Entry(278, kLong, 1, kRowsPerStrip);
    d.Entry(279, kLong, strips, strips == 1 ? lastStripBytes : countTable);
    d.Entry(282, kRational, 1, xResolution);
    d.Entry(283, kRational, 1, xResolution + 8);
    d.Entry(296, kShort, 1, 1);
    d.Entry(4873, kByte, 1, miAcquisitionMode);
    d.Entry(4874, kByte, 1, miTriggerMode);
    d.FloatEntry(4876, mExposureTime);
    d.FloatEntry(4877, mAccumulateCycleTime);
    d.FloatEntry(4878, mAccumulateCycleTime);
    d.FloatEntry(4881, mKineticCycleTime);
    d.FloatEntry(4882, mPixelReadoutTime);
    d.FloatEntry(4905, mVerticalShiftSpeed);
    // Points to where a next image would go, before it is known whether one comes; Close or
    // EndFailedFile zeroes it in the last directory.
    d.Word(static_cast<uint32_t>(offset + miImageBytes));
    for (uint32_t strip = 0; strip < strips; ++strip) {
        d.Word(pixelStart + fullStripBytes * strip);
    }
    for (uint32_t strip = 0; strip < strips; ++strip) {
        d.Word(strip + 1 < strips ? fullStripBytes : lastStripBytes);
    }
    for (int resolution = 0; resolution < 2; ++resolution) {
        d.Word(100);
        d.Word(1);
    }
}

void TTiffFileWriter::WritePixels(const uint16_t* pixels, uint64_t count) {
    mStream.write(reinterpret_cast<const char*>(pixels), static_cast<std::streamsize>(count * 2));
}

void TTiffFileWriter::WritePixels(const uint32_t* pixels, uint64_t count) {
    // Allocated on the first 32-bit image, so a writer given only 16-bit pixels never holds this
    // buffer.
    if (mNarrowed.empty()) {
        mNarrowed.resize(kNarrowChunk);
    }
    for (uint64_t done = 0; done < count && mStream.good();) {
        const std::size_t chunk =
            static_cast<std::size_t>(std::min<uint64_t>(count - done, kNarrowChunk));
        // Widening to int64_t before the clamp keeps values of 2^31 and above positive.
        std::transform(pixels + done, pixels + done + chunk, mNarrowed.begin(),
                       [](uint32_t value) { return ClampedPixel<uint16_t>(int64_t{value}); });
        mStream.write(reinterpret_cast<const char*>(mNarrowed.data()),
                      static_cast<std::streamsize>(chunk * 2));
        done += chunk;
    }
}

// The skipped bytes read as zeros; the last one is written so the file reaches past them.
void TTiffFileWriter::SkipZeros(uint64_t pixels) {
    // Zero pixels must return here, because 2 * pixels - 1 would wrap around.
    if (pixels == 0 || !mStream.good()) {
        return;
    }
    mStream.seekp(static_cast<std::streamoff>(2 * pixels - 1), std::ios::cur);
    mStream.put('\0');
}

// Without an open file this returns true, so repeated calls do no harm. The image count survives
// until the next Open.
bool TTiffFileWriter::Close() {
    if (!mStream.is_open()) {
        return true;
    }
    if (mbFailed) {
        EndFailedFile();
        return false;
    }
    // The header points to a directory that was never written, so the file would not be a valid
    // TIFF.
    if (miImagesInFile == 0) {
        mStream.close();
        std::error_code ignored;
        std::filesystem::remove(mFileName, ignored);
        return true;
    }
    const uint8_t zeros[4] = {};
    mStream.seekp(static_cast<std::streamoff>(miPendingNextField));
    mStream.write(reinterpret_cast<const char*>(zeros), sizeof zeros);
    mStream.close();
    // Checked after closing, so it covers the seek, the patch and the final flush together.
    if (mStream.fail()) {
        mStream.clear();
        if (OrvelLog::Record record{OrvelLog::Severity::error}) {
            record << "TIFF file " << mFileName << " could not be finished";
        }
        return false;
    }
    return true;
}

// Keeps the file's whole images, their chain ended at the last of them; a file without any is
// removed. The failed stream may still hold bytes it cannot write, so the file is finished
// through a stream of its own.
void TTiffFileWriter::EndFailedFile() {
    // Closing comes before clear because the close can itself set the failure flags again.
    mStream.close();
    mStream.clear();
    mbFailed = true;
    std::error_code ignored;
    if (miImagesInFile == 0) {
        std::filesystem::remove(mFileName, ignored);
        return;
    }
    // miNextOffset is the end of the last whole image, so this drops the partial one. With two
    // images of 2274 bytes the file is cut at 4556 and the field at 2512 is zeroed.
    std::filesystem::resize_file(mFileName, miNextOffset, ignored);
    std::fstream patch(mFileName, std::ios::in | std::ios::out | std::ios::binary);
    const uint8_t zeros[4] = {};
    patch.seekp(static_cast<std::streamoff>(miPendingNextField));
    patch.write(reinterpret_cast<const char*>(zeros), sizeof zeros);
}
