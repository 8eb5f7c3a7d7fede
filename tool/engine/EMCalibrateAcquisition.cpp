// TEMCalibrate: the acquisition area and image buffer, the profile acquisition set-up, and the
// helpers the measurements share: the VS DAC write, the acquisition wait, the window means, the
// debug image and the EM gain switch-on.
#include "engine/EMCalibrate.h"

#include "api/orvelsdk.h"
#include "engine/EngineErrors.h"
#include "engine/HeadI2CBus.h"
#include "engine/ImageSink.h"
#include "util/Clock.h"
#include "util/OrvelException.h"

#include <algorithm>
#include <iomanip>
#include <limits>
#include <new>
#include <sstream>

namespace {

// Fits the camera's image area to the sensor, keeps a frame buffer of matching size, and turns
// finished acquisitions into the mean signal of two windows. The binning gives the image size, the
// size gives the buffer, and either area set-up ends by checking the windows against both. A
// measurement needs an acquisition that was started and waited for, because the means are taken
// from the last frame the SDK holds. The buffer, the image size and the two windows are shared
// state, so they have to change together.
constexpr unsigned int kSdkSuccess = 20002;
// The log line in SetLEDExposureTime spells this value out as 0.005, so the two have to be changed
// together.
constexpr float kLEDExposureTime = 0.005f;
constexpr uint32_t kStatusPollMs = 30;
// An acquisition of the calibration takes seconds; one still running after this much SDK time
// is taken as a camera that no longer answers.
constexpr uint64_t kAcquisitionLimitMicroseconds = 10ull * 60 * 1000 * 1000;
constexpr int32_t kHighestSwitchOnGain = 100;
constexpr uint32_t kSwitchOnWaitMs = 15000;
// In milliseconds: 10 minutes for a Mstrx2 camera, against 15 seconds for the others.
constexpr uint32_t kMstrx2SwitchOnWaitMs = 600000;
constexpr const char* kDebugImageName = "test.bmp";

constexpr uint8_t kType21VSRegister = 3;
// The upper ends of the DAC range: 255 fills one byte, 4095 fills twelve bits.
constexpr int32_t kType21VSMaximum = 255;
constexpr int32_t kOtherVSMaximum = 4095;
constexpr uint8_t kDACCommand = 0x20;

// The 1L cameras' binning and windows.
constexpr int32_t k1LHorizontalBinning = 4;
// Rows 0 and 1 of the windows below need a binned image two rows high, which at this binning means
// at least 1024 sensor rows.
constexpr int32_t k1LVerticalBinning = 512;
// First column, last column, first row, last row, counted from 0 in binned pixels with both ends
// included. Window A is 16 columns by 2 rows, 32 binned pixels; at a horizontal binning of 4 its
// columns 16 to 31 are sensor columns 64 to 127.
constexpr std::array<int32_t, 4> k1LWindowA{16, 31, 0, 1};
constexpr std::array<int32_t, 4> k1LWindowB{144, 159, 0, 1};

}  // namespace

// Integer division drops a partial bin at the edge, and the last row and column are multiplied
// back so that the area holds whole bins. A sensor 1030 columns wide at a binning of 4 gives 257
// image columns and a last column of 1028. A binning of 0 or less gives a size of 0, which the
// window check later refuses.
void TEMCalibrate::SizeImageArea() {
    miImageWidth = miHBin > 0 ? miDetectorWidth / miHBin : 0;
    miImageHeight = miVBin > 0 ? miDetectorHeight / miVBin : 0;
    miImageLastRow = miImageHeight * miVBin;
    miImageLastColumn = miImageWidth * miHBin;
}

void TEMCalibrate::AllocateImageBuffer() {
    // The product is formed in 64 bits, so a large image cannot overflow before it is compared
    // with the 32-bit limit. Above that limit the pixel count becomes 0 and the buffer stays
    // empty.
    const int64_t pixels = static_cast<int64_t>(std::max(miImageWidth, 0)) *
                           static_cast<int64_t>(std::max(miImageHeight, 0));
    miImagePixels =
        pixels <= std::numeric_limits<int32_t>::max() ? static_cast<int32_t>(pixels) : 0;
    // The old buffer is given up before the new one is requested, so that both need not fit in
    // memory at once.
    mImageBuffer.clear();
    mImageBuffer.shrink_to_fit();
    try {
        mImageBuffer.resize(static_cast<std::size_t>(miImagePixels));
    } catch (const std::bad_alloc&) {
        // No buffer: the window check refuses the camera.
        mImageBuffer.clear();
    }
}

// Guards the unchecked indexing in WindowMean: both windows must lie inside the image and the
// buffer must hold exactly that image. Window B of the 1L cameras ends at column 159 and row 1, so
// it needs at least 160 by 2 binned pixels.
void TEMCalibrate::CheckMeasurementWindows() const {
    const auto inside = [this](const std::array<int32_t, 4>& window) {
        return window[0] >= 0 && window[0] <= window[1] && window[1] < miImageWidth &&
               window[2] >= 0 && window[2] <= window[3] && window[3] < miImageHeight;
    };
    // The buffer's size is compared as well as the pixel count, because a failed allocation
    // empties the buffer but leaves miImagePixels at the wanted number.
    const bool sized = miImagePixels > 0 &&
                       mImageBuffer.size() == static_cast<std::size_t>(miImagePixels) &&
                       static_cast<int64_t>(miImageWidth) * miImageHeight == miImagePixels;
    if (!sized || !inside(miWindowA) || !inside(miWindowB)) {
        throw TOrvelException(kNotCompatibleText, kCameraNotCompatible);
    }
}

// Only the 1L cameras get fixed binning and windows here; any other camera keeps the values its
// members already hold. The binning has to be set before SizeImageArea, which derives the size
// that SetImage, the buffer and the final check rely on.
void TEMCalibrate::SetAcquisitionArea() {
    if (mbChannel1L) {
        miHBin = k1LHorizontalBinning;
        miVBin = k1LVerticalBinning;
        miWindowA = k1LWindowA;
        miWindowB = k1LWindowB;
    }
    SizeImageArea();
    SetImage(miHBin, miVBin, 1, miImageLastColumn, 1, miImageLastRow);
    std::ostringstream text;
    text << "Setting acq area        = [ 1, " << miImageLastColumn << ", 1, " << miImageLastRow
         << " ]\n"
         << "Horizontal Binning Height = [ " << miHBin << " ]\n"
         << "Vertical Binning Height = [ " << miVBin << " ]\n";
    Log(text.str());
    AllocateImageBuffer();
    CheckMeasurementWindows();
}

// Reads the sensor unbinned, one image pixel to one sensor pixel. The windows are left as they
// were, so their column and row numbers now count sensor pixels, and the closing check tests them
// against the larger image.
void TEMCalibrate::SetLEDAcquisitionArea() {
    miHBin = 1;
    miVBin = 1;
    SizeImageArea();
    miImageLastColumn = miDetectorWidth;
    SetImage(1, miVBin, 1, miImageLastColumn, 1, miImageLastRow);
    AllocateImageBuffer();
    std::ostringstream text;
    text << "Setting acq area (Using LEDs)        = [ 1, " << miImageLastColumn << ", 1, "
         << miImageLastRow << " ]\n"
         << "Horizontal Binning Height (Using LEDs) = [ " << miHBin << " ]\n"
         << "Vertical Binning Height (Using LEDs) = [ " << miVBin << " ]\n";
    Log(text.str());
    CheckMeasurementWindows();
}

// Puts the camera into the state the profile measurements expect: one kinetic frame with the
// shared accumulation count, the highest usable pre-amplifier gain and the last vertical shift
// speed. PrepareAcquisition follows the settings, so a new setting belongs above it.
int TEMCalibrate::SetUpProfileAcquisition() {
    GuardSdkCall("SetTriggerMode", SetTriggerMode(0));
    GuardSdkCall("SetNumberAccumulations", SetNumberAccumulations(giNumberAccumulations));
    GuardSdkCall("SetFrameTransferMode", SetFrameTransferMode(0));
    GuardSdkCall("SetNumberKinetics", SetNumberKinetics(1));
    GuardSdkCall("SetShutter", SetShutter(1, 2, 0, 0));
    // The highest pre-amplifier gain the EM amplifier offers at speed 0 of channel 0 (0 when
    // none is: the SDK's refusal then ends the set-up).
    miPreAmpGain = 0;
    for (int32_t gain = 0; gain < miNumberPreAmpGains; ++gain) {
        int status = 0;
        GuardSdkCall("IsPreAmpGainAvailable", IsPreAmpGainAvailable(0, 0, 0, gain, &status));
        if (status > 0) {
            miPreAmpGain = gain;
        }
    }
    GuardSdkCall("SetPreAmpGain", SetPreAmpGain(miPreAmpGain));
    // Speeds are indexed from 0, so the last of, say, 4 speeds is index 3. GetVSSpeed fills
    // mfVSSpeed for the log text below.
    miVSSpeed = miNumberVSSpeeds - 1;
    GuardSdkCall("GetVSSpeed", GetVSSpeed(miVSSpeed, &mfVSSpeed));
    GuardSdkCall("SetVSSpeed", SetVSSpeed(miVSSpeed));
    GuardSdkCall("SetBaselineClamp", SetBaselineClamp(1));
    if (CameraType() != kCameraType21) {
        GuardSdkCall("SetBaselineOffset", SetBaselineOffset(1000));
    }
    if (mbHasLEDs) {
        SetLEDExposureTime();
    } else {
        GuardSdkCall("SetExposureTime", SetExposureTime(0.0f));
    }
    SetRegisterSizeAndDummyPixels();
    PrepareAcquisition();

    float hsSpeed = 0.0f;
    // The speed is looked up just for the log. An index outside the table is logged as 0 MHz
    // instead of reading past its end.
    if (miADChannel >= 0 && static_cast<std::size_t>(miADChannel) < mHSSpeeds.size()) {
        const std::vector<float>& speeds = mHSSpeeds[static_cast<std::size_t>(miADChannel)];
        if (miHSSpeed >= 0 && static_cast<std::size_t>(miHSSpeed) < speeds.size()) {
            hsSpeed = speeds[static_cast<std::size_t>(miHSSpeed)];
        }
    }
    std::ostringstream text;
    text << "HS Speed         = " << std::setw(2) << hsSpeed << " MHz\n"
         << "VS Speed         = " << std::setw(2) << mfVSSpeed << " us\n";
    Log(text.str());
    return 0;
}

int TEMCalibrate::SetRegisterSizeAndDummyPixels() {
    // The EM register moves into the left dummy pixels, beside half the sensor and half the two
    // side counts.
    const int32_t left =
        miDetectorWidth / 2 + (miDummyPixels[0] + miDummyPixels[1]) / 2 + miRegisterSize;
    // The register is declared as size 0 because its length is already counted in `left`. With
    // 1024 columns, side counts of 10 and 20 and a register of 500, `left` is 512 + 15 + 500 =
    // 1027, and it takes the place of the second dummy count.
    GuardSdkCall("ovsys_SetRegisterSize", ovsys_SetRegisterSize(0));
    GuardSdkCall("ovsys_SetDummyPixels",
                 ovsys_SetDummyPixels(miDummyPixels[0], left, miDummyPixels[2], miDummyPixels[3]));
    return 0;
}

// Type 21 cameras take a register number and one data byte, and `channel` plays no part there. The
// others take the channel, then the command joined with the top four bits, then the low byte: 1000
// is 0x3E8 and goes out as 0x23, 0xE8.
void TEMCalibrate::WriteVSDAC(uint8_t channel, int32_t value, int32_t address) {
    const bool type21 = CameraType() == kCameraType21;
    // The clamp keeps the level within its bits. Above 4095 the shifted high part would run into
    // the command bits, and a negative value would set them all.
    const int32_t level = std::clamp(value, 0, type21 ? kType21VSMaximum : kOtherVSMaximum);
    std::array<uint8_t, 3> bytes{};
    uint32_t count = 0;
    if (type21) {
        bytes = {kType21VSRegister, static_cast<uint8_t>(level & 0xFF), 0};
        count = 2;
    } else {
        bytes = {channel, static_cast<uint8_t>(kDACCommand | (level >> 8)),
                 static_cast<uint8_t>(level & 0xFF)};
        count = 3;
    }
    THeadI2CBus bus;
    GuardSdkCall("ovsys_EnableExternalI2CBus", bus.SwitchResult());
    GuardSdkCall("I2CBurstWrite",
                 bus.Write(static_cast<uint8_t>(address & 0xFF), {bytes.data(), count}));
    // Released by an explicit call so that the result of switching the bus back reaches the guard
    // too.
    GuardSdkCall("ovsys_EnableExternalI2CBus", bus.Release());
}

void TEMCalibrate::SetLEDExposureTime() {
    GuardSdkCall("SetExposureTime", SetExposureTime(kLEDExposureTime));
    Log("Setting exposure time (Using LEDs)        = [ 0.005 ]\n");
}

// The time is read before the status: a camera found acquiring was still acquiring at that time,
// while a time read after the answer would also count a pause of this thread against the camera.
void TEMCalibrate::WaitWhileAcquiring() {
    const uint64_t start = OrvelUtility::SdkClock::Microseconds();
    // Starting as acquiring makes the loop ask the camera at least once. Any other status ends the
    // wait.
    int status = ORVEL_ACQUIRING;
    while (status == ORVEL_ACQUIRING) {
        SleepMilliseconds(kStatusPollMs);
        const uint64_t asked = OrvelUtility::SdkClock::Microseconds();
        GuardSdkCall("GetStatus", GetStatus(&status));
        if (status == ORVEL_ACQUIRING && asked - start > kAcquisitionLimitMicroseconds) {
            // Running out of time is reported through the same guard as a failed status call, with
            // the acquiring status as the code.
            GuardSdkCall("GetStatus", ORVEL_ACQUIRING);
        }
    }
}

// The sum is kept in single precision, as the engine's readings always were.
float TEMCalibrate::WindowMean(const std::array<int32_t, 4>& window, bool& saturated) const {
    float sum = 0.0f;
    for (int32_t row = window[2]; row <= window[3]; ++row) {
        const std::size_t rowStart =
            static_cast<std::size_t>(row) * static_cast<std::size_t>(miImageWidth);
        for (int32_t column = window[0]; column <= window[1]; ++column) {
            const int32_t value = mImageBuffer[rowStart + static_cast<std::size_t>(column)];
            sum += static_cast<float>(value);
            // The flag is raised here but not cleared, so the caller has to set it to false first.
            // A pixel exactly at the saturation level does not count as saturated.
            saturated = saturated || static_cast<float>(value) > mfSaturationLevel;
        }
    }
    // Both ends belong to the window, hence the + 1: columns 16 to 31 and rows 0 to 1 give 16 * 2
    // = 32 pixels.
    const int32_t pixels = (window[1] - window[0] + 1) * (window[3] - window[2] + 1);
    return sum / static_cast<float>(pixels);
}

// Refills the whole buffer from the SDK, then averages one window of it. The window must already
// have passed CheckMeasurementWindows, as nothing is checked here.
float TEMCalibrate::MeasureRegionMean(const std::array<int32_t, 4>& window, bool& saturated) {
    GuardSdkCall("GetAcquiredData", GetAcquiredData(mImageBuffer.data(), mImageBuffer.size()));
    saturated = false;
    return WindowMean(window, saturated);
}

// Each window reads the last acquisition anew.
float TEMCalibrate::MeasureWindowMeans(float& meanA, float& meanB, bool& saturated) {
    // Never read outside the buffer, whatever area the camera was given.
    CheckMeasurementWindows();
    // Window B needs its own flag: MeasureRegionMean clears the one it is given, so sharing it
    // would lose a saturation found in window A.
    bool saturatedB = false;
    meanA = MeasureRegionMean(miWindowA, saturated);
    meanB = MeasureRegionMean(miWindowB, saturatedB);
    SaveDebugImage();
    saturated = saturated || saturatedB;
    // The difference keeps its sign: means of 1200 in A and 1500 in B give -300.
    return meanA - meanB;
}

float TEMCalibrate::MeasureWindowDifference(float& meanA, float& meanB) {
    bool saturated = false;
    return MeasureWindowMeans(meanA, meanB, saturated);
}

float TEMCalibrate::GetMeanDifference() {
    float meanA = 0.0f;
    float meanB = 0.0f;
    return MeasureWindowDifference(meanA, meanB);
}

// The empty test has to come before the minimum and maximum are dereferenced. A frame whose pixels
// are all equal has no range to spread over the picture's levels and is skipped.
void TEMCalibrate::SaveDebugImage() {
    if (mImageBuffer.empty() || mpImageSink == nullptr) {
        return;
    }
    const auto [smallest, largest] = std::ranges::minmax_element(mImageBuffer);
    if (*smallest == *largest) {
        return;
    }
    SaveAsBmp(kDebugImageName, "", *smallest, *largest);
    mpImageSink->ImageSaved(kDebugImageName);
}

// Tries gains 1, 2, 3 and so on until the camera reads back the value just set, and leaves that
// gain in `gain`. If 1 and 2 read back as 0 and 3 reads back as 3, the result is 3.
int TEMCalibrate::FindEMGainSwitchOn(int32_t& gain) {
    gain = 1;
    int readBack = 0;
    while (gain != readBack) {
        const unsigned int setResult = SetEMCCDGain(gain);
        GuardSdkCall("GetEMCCDGain", GetEMCCDGain(&readBack));
        if (readBack == gain) {
            break;
        }
        ++gain;
        // A refused set ends the search only when the read-back does not match either. After a
        // mismatch at 100 the counter is 101, so 100 is the last gain tried. The state goes to
        // idle before the throw, so the run is not left marked as active.
        if (gain > kHighestSwitchOnGain || setResult != kSdkSuccess) {
            SetState(TRunState::kIdle);
            throw TOrvelException("Could not switch on EM Gain", kEMGainNotSwitchedOn);
        }
    }
    // A plain wait: a stop request is not seen during it.
    SleepMilliseconds(IsMstrx2Camera() ? kMstrx2SwitchOnWaitMs : kSwitchOnWaitMs);
    return 0;
}
