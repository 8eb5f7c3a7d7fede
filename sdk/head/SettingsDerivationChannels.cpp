// Settings derivation, AD channels: one channel record per AD channel the head declares, with its
// name, the path of its readout pattern file, the horizontal speeds and bit depth that file's
// speed code gives, and its calibration tables; the master pattern file's path and the speed
// limits; and the record's list of unique horizontal speeds.
#include <algorithm>
#include <array>
#include <string>
#include <string_view>

#include "head/HeadData.h"
#include "head/SettingsDerivation.h"
#include "settings/AcqData.h"
#include "settings/HSSpeedCodes.h"
#include "settings/HeadProducts.h"
#include "util/Log.h"

using SettingsDerivationText::TextOf;

namespace {

constexpr int32_t kADChannels = 4;
constexpr int32_t kCalibratedSpeeds = THeadDescription::kSpeeds;  // per channel in the head tables
constexpr int kFilterFields = 8;                                  // 2-bit fields of ADFilter
constexpr char kPatternExtension[] = ".txt";

// The per-speed calibration tables of the head, [pre-amp gain][AD channel][speed], and the
// channel record's slices of them, [pre-amp gain][speed].
template <class HeadTable>
void CopyCalibrationSlice(const HeadTable& head, int32_t channel, int32_t speeds,
                          TChannelRecord::GainTable& slice) {
    for (int32_t speed = 0; speed < speeds; ++speed) {
        for (int32_t gain = 0; gain < THeadDescription::kPreAmpGains; ++gain) {
            slice[gain][speed] = head[gain][channel][speed];
        }
    }
}

template <class HeadTable>
void CopyAnalogueSlice(const HeadTable& head, int32_t channel, uint16_t (&slice)[2][4]) {
    for (int i = 0; i < 4; ++i) {
        for (int j = 0; j < 2; ++j) {
            slice[j][i] = static_cast<uint16_t>(head[j][channel][i]);
        }
    }
}

}  // namespace

void TSettingsDerivation::DeriveChannels() {
    const std::string patternDirectory = PatternDirectory();
    mAcqData.mMasterPatternFile = patternDirectory + std::string(TextOf(mHead.HellMaster));
    mAcqData.mOffsetRangeAdjust = mHead.OffsetRangeAdjust;
    mAcqData.mMaxLSSpeed = mHead.MaxLSSpeed;
    mAcqData.mMaxHRSpeed = mHead.MaxHRSpeed;
    mAcqData.mMaxHSSpeed = mHead.MaxHSSpeed;
    mAcqData.mNumChannels = 0;
    // The channels' pattern files add their speeds to these lists.
    std::ranges::fill(mAcqData.mAllowedEMSpeeds, 0.0f);
    std::ranges::fill(mAcqData.mAllowedConvSpeeds, 0.0f);
    for (int32_t channel = 0; channel < kADChannels; ++channel) {
        if (!TextOf(mHead.ADChannelType[channel]).empty()) {
            DeriveChannel(channel, patternDirectory);
        }
    }
    mAcqData.BuildUniqueSpeedList();
    std::copy_n(&mHead.SpeedPAGState[0][0][0], sizeof(mHead.SpeedPAGState) / sizeof(float),
                &mAcqData.mSpeedPAGState[0][0][0]);
    mAcqData.mfBaselineTempCalibration = mHead.BaselineTempCalibration;
}

// The folder of the camera's INI file, ending in "/" ("\\" separates folders too); an INI path
// without a folder gives "/".
std::string TSettingsDerivation::PatternDirectory() const {
    const std::string_view iniPath = mController.GetIniPath();
    const std::size_t separator = iniPath.find_last_of("/\\");
    std::string directory(separator == std::string_view::npos ? std::string_view{}
                                                              : iniPath.substr(0, separator));
    return directory + '/';
}

void TSettingsDerivation::DeriveChannel(int32_t channel, const std::string& patternDirectory) {
    TChannelRecord& record = mAcqData.mADChannel[mAcqData.mNumChannels];
    record.mPipeLine = mHead.ADPipeLine[channel];
    record.mSensitivity = mHead.ChLSSensitivity[channel];

    int32_t filter = mHead.ADFilter[channel];
    for (int i = 0; i < kFilterFields; ++i) {
        record.mFilter[kFilterFields - 1 - i] = filter & 3;
        filter >>= 2;
    }

    const std::string name =
        std::to_string(channel + 1) + std::string(TextOf(mHead.ADChannelType[channel]));
    SettingsDerivationText::CopyText(record.mChannelName, name);
    std::string patternFile = patternDirectory + std::string(TextOf(mHead.PatternPrefix[channel])) +
                              std::string(TextOf(mHead.HeadModelNumber));
    if (!mHead.HellLoopMode) {
        patternFile += "_" + std::string(TextOf(record.mChannelName));
    }
    record.mPatternFileName = patternFile + kPatternExtension;

    std::array<float, kMaxHSSpeedCodeSpeeds> speeds{};
    int32_t count = 0;
    int32_t bitDepth = 0;
    DecodeHSSpeedCode(mAcqData, record.mPatternFileName.c_str(), count, speeds, bitDepth);
    if (count < 0 || count > kMaxHSSpeedCodeSpeeds) {
        if (OrvelLog::Record log{OrvelLog::Severity::error}) {
            log << "speed count " << count << " of " << record.mPatternFileName
                << " refused: a channel holds " << kMaxHSSpeedCodeSpeeds << " speeds";
        }
        count = 0;
    }
    record.mNumSpeeds = count;
    record.mNumSpeeds2 = count;
    record.mNumSpeeds3 = count;
    record.mBitDepth = bitDepth;
    std::copy_n(speeds.begin(), count, record.mSpeeds);
    std::copy_n(speeds.begin(), count, record.mSpeeds2);
    std::copy_n(speeds.begin(), count, record.mSpeeds3);
    ++mAcqData.mNumChannels;

    const int32_t calibrated = std::min(count, kCalibratedSpeeds);
    CopyCalibrationSlice(mHead.ChNormal, channel, calibrated, record.mGainTableA);
    CopyCalibrationSlice(mHead.ChMin, channel, calibrated, record.mGainTableB);
    CopyCalibrationSlice(mHead.ChMax, channel, calibrated, record.mGainTableC);
    CopyCalibrationSlice(mHead.ChRange, channel, calibrated, record.mGainTableD);
    CopyCalibrationSlice(mHead.ChHRRange, channel, calibrated, record.mGainTableE);
    CopyCalibrationSlice(mHead.ChHROffset, channel, calibrated, record.mGainTableF);
    if (HeadProducts::IsVexaUltra(mProductId)) {
        CopyCalibrationSlice(mHead.ChNormalADC2, channel, calibrated, record.mGainTableG);
        CopyCalibrationSlice(mHead.ChMinADC2, channel, calibrated, record.mChMinADC2);
        CopyCalibrationSlice(mHead.ChMaxADC2, channel, calibrated, record.mChMaxADC2);
        CopyCalibrationSlice(mHead.ChHROffsetADC2, channel, calibrated, record.mGainTableH);
    }
    CopyAnalogueSlice(mHead.ChVGA, channel, record.mChVGA);
    CopyAnalogueSlice(mHead.ChPxGA, channel, record.mChPxGA);
    CopyAnalogueSlice(mHead.ChClamp, channel, record.mChClamp);
}
