// Reset values, record 65567 with its nested records, the header's XML element, and the
// conversion of a time record to calendar time.
#include "files/InstaImageData.h"

#include <chrono>
#include <cstring>
#include <ctime>
#include <locale>
#include <ostream>
#include <sstream>
#include <string_view>

#include "files/SifDataXML.h"
#include "files/StreamNumbers.h"
#include "util/SafeString.h"
#include "util/SystemTime.h"

namespace {

using OrvelFiles::WriteFloating;
using OrvelFiles::WriteInteger;
using OrvelFiles::WriteUnsigned;

constexpr std::size_t kXmlTextCapacity = 101;
constexpr std::size_t kXmlTextLimit = 100;

// Stops at the first terminator or at the field's end, so a completely filled field without a
// terminator is still read within its bounds.
std::string_view TextOf(const char* field, std::size_t capacity) {
    return std::string_view(field, strnlen(field, capacity));
}

// The settings records' own writers, with every number in the classic form whatever locale the
// target stream carries: they are formatted on a classic-locale stream with the target's
// precision and notation, then copied.
template <class Record>
void WriteWithoutLocale(std::ostream& stream, const Record& record) {
    std::ostringstream text(std::ios::binary);
    // A new string stream starts with the program's global locale, which may bring a decimal comma
    // or digit grouping, so the classic one is set before anything is written.
    text.imbue(std::locale::classic());
    text.flags(stream.flags());
    text.precision(stream.precision());
    text << record;
    OrvelFiles::WriteText(stream, text.view());
}

// " length\ntext \n"
void WriteCountedLine(std::ostream& stream, std::string_view text) {
    stream.put(' ');
    WriteUnsigned(stream, text.size());
    stream.put('\n');
    OrvelFiles::WriteText(stream, text);
    stream.write(" \n", 2);
}

}  // namespace

TInstaImageData::TInstaImageData() {
    Reset();
}

// Runs in the constructor and again when TInstaImage initialises its header. The averaging fields,
// the user text and the shutter, DDG and crop records are not assigned here and keep what they
// hold.
void TInstaImageData::Reset() {
    mVersion = kRecordVersion;
    mByte1 = mByte2 = mByte3 = mByte4 = mByte5 = 0;
    mAcquisitionMode = 0;
    mTriggerMode = 0;
    mReadMode = 0;
    miWord1 = 0;
    miWord2 = 0;
    miWord3 = 1;
    miNumberAccumulations = 0;
    // Takes the width from before the reset, so it has to precede the next line: a header 1024
    // wide ends up with 1024 here and 0 in miImageWidth.
    miInteger1 = miImageWidth;
    miImageWidth = 0;
    miImageHeight = 0;
    miFastKineticsHeight = 0;
    miInteger2 = miInteger3 = miInteger4 = miInteger5 = 0;
    miTypeOfSystem = 0;
    miTrackOffset = 0;
    miCentreRow = 0;
    miFlipX = miFlipY = miRotateClockwise = miRotateAnticlockwise = 0;
    miGain = 0;
    miGatingOption = 0;
    miInsertionDelay = 0;
    miIOCEnabled = 0;
    mIOCFrequency = 0.0f;
    miIOCPulses = 0;
    miKineticSeriesFlag = 1;
    miBaselineClamp = 0;
    miPrescans = 0;
    miEMTrueMultGain = 0;
    miBaselineOffset = 0;
    miSpoolerWord = 0;
    mSoftwareVersion = {0, 0, 0, 0};
    miVerticalClockAmplitude = 0;
    mVerticalShiftSpeed = 1.6e-05f;
    mPreAmpGain = 0.0f;
    std::memset(mPreAmpGainText, 0, sizeof mPreAmpGainText);
    mSensitivity = 0.0f;
    mDetectionWavelength = 0.0f;
    miCountConvertMode = 0;
    miPhotonCounting = 0;
    miCountConvert = 0;
    miNoiseFilterMode = 0;
    mNoiseFilterThreshold = 0.0f;
    mPhotonCountingThresholds = {0.0f, 0.0f, 0.0f, 0.0f};
    miNumberPhotonCountingThresholds = 0;
    miOutputAmplifier = 0;
    miSerialNumber = 0;
    std::memset(mFullSerialNumber, 0, sizeof mFullSerialNumber);
    std::memset(mHeadModel, 0, sizeof mHeadModel);
    SafeStrCpy(mHeadModel, "Unknown");
    miTimeStamp = CurrentCalendarTime();
    miMilliseconds = 0;
    std::memset(mTitle, 0, sizeof mTitle);
    mTemperature = -999.0f;
    mUnstabilisedTemperature = -999.0f;
    mFloat1 = 0.0f;
    mExposureTime = 0.0f;
    mDelay = 0.0f;
    mAccumulateCycleTime = 0.0f;
    mKineticCycleTime = 0.0f;
    mGateDelay = mGateWidth = mGateStep = 0.0f;
    miGateMode = -1;
    mPixelReadoutTime = 0.0f;
    miReadMode6Parameter1 = 0;
    miReadMode6Parameter2 = 1;
    miPreCropValue = -1;
    mCalvorSpectrograph.Reset();
    mSpectrograph.Reset();
}

void TInstaImageData::SetTitle(const char* text) {
    SafeStrCpy(mTitle, text);
}

void TInstaImageData::SetPreAmpGainText(const char* text) {
    SafeStrCpy(mPreAmpGainText, text);
}

void TInstaImageData::SetHeadModel(const char* text) {
    SafeStrCpy(mHeadModel, text);
}

bool TInstaImageData::WriteXML(TSifDataXML& builder) const {
    char text[kXmlTextCapacity];
    builder.OpenElement("TInstaImageData");
    SafeStrNCpy(text, mPreAmpGainText, kXmlTextLimit);
    builder.AddValue("PreAmpGainText", text);
    const char* serial = "";
    // The Calvor spectrograph takes precedence: with both present its serial is written, the
    // other's only when it is absent, and an empty text when neither is there.
    if (mCalvorSpectrograph.miPresent != 0) {
        serial = mCalvorSpectrograph.mSerialNumber;
    } else if (mSpectrograph.miPresent != 0) {
        serial = mSpectrograph.mSerialNumber;
    }
    SafeStrNCpy(text, serial, kXmlTextLimit);
    builder.AddValue("SpectrographSerial", text);
    builder.AddValue("mSec", miMilliseconds);
    // The iris values come from mSpectrograph whichever record supplied the serial, and are
    // written even when its present flag is 0.
    builder.AddValue("DIRECT_IRIS_PRESENT", mSpectrograph.miDirectIrisPresent);
    builder.AddValue("DIRECT_IRIS_POSITION", mSpectrograph.miDirectIrisPosition);
    builder.AddValue("SIDE_IRIS_PRESENT", mSpectrograph.miSideIrisPresent);
    builder.AddValue("SIDE_IRIS_POSITION", mSpectrograph.miSideIrisPosition);
    // The limit here follows the source field rather than the 100 used above, so
    // kFullSerialCapacity must not grow beyond the 101 bytes of the buffer.
    SafeStrNCpy(text, mFullSerialNumber, kFullSerialCapacity - 1);
    builder.AddValue("FullSerialNumber", text);
    builder.CloseElement();
    return true;
}

// The values carry no names and are known only by their position, so adding, dropping or swapping
// a line here changes the format for every reader. The header is not const because its version is
// set back to the record's own before writing.
std::ostream& operator<<(std::ostream& stream, TInstaImageData& header) {
    header.mVersion = TInstaImageData::kRecordVersion;
    // The separator goes in front of a value; numbers that open a line, the version tag and the
    // pre-crop value, are written directly instead.
    const auto blank = [&stream] { stream.put(' '); };
    const auto unsignedValue = [&](uint64_t value) {
        blank();
        WriteUnsigned(stream, value);
    };
    const auto signedValue = [&](int64_t value) {
        blank();
        WriteInteger(stream, value);
    };
    const auto floatValue = [&](float value) {
        blank();
        WriteFloating(stream, value);
    };
    // Puts out the byte itself, not its decimal digits: acquisition mode 3 is one byte of value 3.
    // A value of 10 or 32 looks like a line break or a blank, so the stream must be binary and
    // readers cannot split this part on white space.
    const auto rawByte = [&](uint8_t value) {
        blank();
        stream.put(static_cast<char>(value));
    };

    WriteUnsigned(stream, header.mVersion.Tag());
    unsignedValue(header.miWord1);
    unsignedValue(header.miWord2);
    unsignedValue(header.miWord3);
    signedValue(header.miTimeStamp);
    floatValue(header.mTemperature);
    rawByte(header.mByte1);
    rawByte(header.mByte2);
    rawByte(header.mByte3);
    rawByte(header.mAcquisitionMode);
    rawByte(header.mTriggerMode);
    floatValue(header.mFloat1);
    floatValue(header.mExposureTime);
    floatValue(header.mDelay);
    floatValue(header.mAccumulateCycleTime);
    signedValue(header.miNumberAccumulations);
    rawByte(header.mByte4);
    floatValue(header.mKineticCycleTime);
    floatValue(header.mPixelReadoutTime);
    signedValue(header.miInteger1);
    signedValue(header.miFastKineticsHeight);
    signedValue(header.miGain);
    floatValue(header.mGateDelay);
    floatValue(header.mGateWidth);
    floatValue(header.mGateStep);
    signedValue(header.miInteger2);
    signedValue(header.miInteger3);
    rawByte(header.mReadMode);
    rawByte(header.mByte5);
    signedValue(header.miCentreRow);
    signedValue(header.miTrackOffset);
    signedValue(header.miTypeOfSystem);
    signedValue(header.miFlipX);
    signedValue(header.miFlipY);
    signedValue(header.miRotateClockwise);
    signedValue(header.miRotateAnticlockwise);
    signedValue(header.miGatingOption);
    signedValue(header.miInsertionDelay);
    signedValue(header.miIOCEnabled);
    floatValue(header.mIOCFrequency);
    signedValue(header.miVerticalClockAmplitude);
    floatValue(header.mVerticalShiftSpeed);
    signedValue(header.miOutputAmplifier);
    floatValue(header.mPreAmpGain);
    signedValue(header.miSerialNumber);
    signedValue(header.miIOCPulses);
    signedValue(header.miKineticSeriesFlag);
    floatValue(header.mUnstabilisedTemperature);
    signedValue(header.miBaselineClamp);
    signedValue(header.miPrescans);
    signedValue(header.miEMTrueMultGain);
    signedValue(header.miBaselineOffset);
    unsignedValue(header.miSpoolerWord);
    signedValue(header.miGateMode);
    for (const uint32_t part : header.mSoftwareVersion) {
        unsignedValue(part);
    }
    signedValue(header.miReadMode6Parameter1);
    signedValue(header.miReadMode6Parameter2);
    signedValue(header.miInteger4);
    unsignedValue(header.miCountConvert);
    signedValue(header.miCountConvertMode);
    floatValue(header.mSensitivity);
    floatValue(header.mDetectionWavelength);
    unsignedValue(header.miNoiseFilterMode);
    floatValue(header.mNoiseFilterThreshold);
    signedValue(header.miPhotonCounting);
    signedValue(header.miNumberPhotonCountingThresholds);
    // Every threshold is written whatever the number before them says, which keeps the count of
    // values, and so the position of the later ones, fixed.
    for (const float threshold : header.mPhotonCountingThresholds) {
        floatValue(threshold);
    }
    signedValue(header.miAveragingFilterMode);
    signedValue(header.miAveragingFactor);
    signedValue(header.miAveragingFrameCount);

    // The length ends the line of numbers above and the text gets the next line. The image size
    // then shares a line with the title's length: a 1024 x 256 image with the title "Test" gives "
    // 1024 256 4", then "Test " on its own line.
    WriteCountedLine(stream, TextOf(header.mHeadModel, sizeof header.mHeadModel));
    signedValue(header.miImageWidth);
    signedValue(header.miImageHeight);
    WriteCountedLine(stream, TextOf(header.mTitle, sizeof header.mTitle));
    stream << header.mUserText;
    stream.put('\n');
    WriteWithoutLocale(stream, header.mShutter);
    stream.put('\n');
    stream << header.mCalvorSpectrograph;
    stream.put('\n');
    stream << header.mSpectrograph;
    stream.put('\n');
    stream << header.mDDGRecord;
    stream.put('\n');
    WriteInteger(stream, header.miPreCropValue);
    stream.put('\n');
    WriteWithoutLocale(stream, header.mCrop);
    stream.put('\n');
    return stream;
}

// Counts the clock's fields as they stand, with no time zone applied: 00:01:05 on the second day
// of 1970 gives 86400 + 65 = 86465. Milliseconds are dropped.
int32_t CurrentCalendarTime() {
    TSystemTime now;
    GetCurrentSystemTime(&now);
    using namespace std::chrono;
    const year_month_day date{year{now.wYear}, month{now.wMonth}, day{now.wDay}};
    const auto time =
        sys_days{date} + hours{now.wHour} + minutes{now.wMinute} + seconds{now.wSecond};
    return static_cast<int32_t>(time.time_since_epoch().count());
}

int32_t SystemTimeToTimeT(const TSystemTime& time) {
    // mktime reads the fields as local time, unlike CurrentCalendarTime, so the same fields can
    // give another number outside UTC. It also normalises the structure it is given, hence the
    // local copy, and its -1 for a time it cannot represent is passed on.
    std::tm broken = BrokenDownTimeOf(time);
    return static_cast<int32_t>(std::mktime(&broken));
}
