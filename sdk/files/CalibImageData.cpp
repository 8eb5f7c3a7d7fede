// The calibration record and the class-wide head defaults, kept under one lock so that a
// reader never sees the width of one head with the height of another.
#include "files/CalibImageData.h"

#include <mutex>
#include <ostream>

#include "files/SifDataXML.h"
#include "files/StreamNumbers.h"

namespace {

using namespace OrvelFiles;

// Holds the process-wide default pixel sizes and writes the calibration record to a stream. A new
// record copies the defaults at construction, so a later SetHeadDefaults does not reach existing
// records. The writer emits version, codes, coefficients, sizes, flag and texts in a fixed order
// that a reader has to follow.
constexpr std::streamsize kCalibrationDigits = 15;

// A function-local static is built on first use, so records constructed during static
// initialisation can already take the lock.
std::mutex& HeadDefaultsLock() {
    static std::mutex lock;
    return lock;
}

TCalibImageData::THeadDefaults& StoredHeadDefaults() {
    static TCalibImageData::THeadDefaults defaults;
    return defaults;
}

template <typename Value, std::size_t N>
void WriteCoefficientLine(std::ostream& stream, const std::array<Value, N>& coefficients) {
    for (std::size_t i = 0; i < N; ++i) {
        if (i > 0) {
            WriteText(stream, " ");
        }
        WriteFloating(stream, static_cast<double>(coefficients[i]));
    }
    WriteText(stream, "\n");
}

void WriteSizedText(std::ostream& stream, const std::string& text) {
    // The length goes first because nothing ends the text: the next length follows its last
    // character directly.
    WriteUnsigned(stream, text.size());
    WriteText(stream, "\n");
    WriteText(stream, text);
}

}  // namespace

void TCalibImageData::SetHeadDefaults(float pixelWidth, float pixelHeight) {
    const std::scoped_lock lock(HeadDefaultsLock());
    StoredHeadDefaults() = {pixelWidth, pixelHeight};
}

TCalibImageData::THeadDefaults TCalibImageData::GetHeadDefaults() {
    const std::scoped_lock lock(HeadDefaultsLock());
    return StoredHeadDefaults();
}

TCalibImageData::TCalibImageData() {
    const THeadDefaults defaults = GetHeadDefaults();
    mPixelWidth = defaults.pixelWidth;
    mPixelHeight = defaults.pixelHeight;
}

bool TCalibImageData::WriteXML(TSifDataXML& builder) const {
    builder.OpenElement("TCalibImageData");
    builder.CloseElement();
    return true;
}

std::ostream& operator<<(std::ostream& stream, TCalibImageData& record) {
    // Writing stamps the current version into the record itself, which is why it is taken by
    // non-const reference.
    record.mVersion = TCalibImageData::kRecordVersion;
    WriteUnsigned(stream, record.mVersion.Tag());
    WriteText(stream, " ");

    // The raised precision covers the three coefficient lines only; the caller's setting is back
    // before the sizes are written.
    const std::streamsize oldPrecision = stream.precision(kCalibrationDigits);
    const uint8_t codes[] = {record.mXQuantity,         record.mXUnit,
                             record.mDataQuantity,      record.mDataUnit,
                             record.mThirdAxisQuantity, record.mThirdAxisUnit};
    for (std::size_t i = 0; i < std::size(codes); ++i) {
        // Each code goes out as one raw byte, not as digits: code 1 is the byte 0x01. Code 10 has
        // the value of a line feed, so a reader has to count bytes here instead of splitting at
        // line ends.
        stream.put(static_cast<char>(codes[i]));
        WriteText(stream, i + 1 < std::size(codes) ? " " : "\n");
    }
    WriteCoefficientLine(stream, record.mXCalibration);
    WriteCoefficientLine(stream, record.mDataCalibration);
    WriteCoefficientLine(stream, record.mThirdAxisCalibration);
    stream.precision(oldPrecision);

    for (const float value : {record.mSpareValue, record.mPixelWidth, record.mPixelHeight}) {
        WriteFloating(stream, static_cast<double>(value));
        WriteText(stream, "\n");
    }
    WriteInteger(stream, record.mSpareFlag);
    WriteText(stream, "\n");

    WriteSizedText(stream, record.mXText);
    WriteSizedText(stream, record.mDataText);
    WriteSizedText(stream, record.mThirdAxisText);
    return stream;
}
