// Settings derivation, readout: the pre-amplifier gains, the camera's readout pattern program
// rebuilt from the channel and master pattern files, the vertical shift speeds the pattern clock
// allows within the head's limits, and the image read mode's binning and area brought within the
// detector.
#include <algorithm>
#include <cstdint>
#include <string>

#include "head/HeadData.h"
#include "head/HeadSetup.h"
#include "head/ImageBinningLimits.h"
#include "head/SettingsDerivation.h"
#include "pattern/PatternGeneratorProgram.h"
#include "settings/AcqData.h"
#include "settings/HeadProducts.h"
#include "util/Log.h"

using SettingsDerivationText::Contains;
using SettingsDerivationText::TextOf;

namespace {

// Products with two pre-amplifier gains; other heads have three from structure version 5.
constexpr int32_t kTwoPreAmpGainProducts[] = {1, HeadProducts::kOvida};
constexpr int32_t kFirstThreePreAmpGainsVersion = 5;

constexpr int32_t kVerticalSpeedSlots = 16;
constexpr uint32_t kTimingCodes = 16;
// Below this clock period (ns) the candidates between timing codes 0 and 1 go in single periods.
constexpr float kFineStepClockPeriod = 13.0f;
// The second vertical-shift timing code is the first whose shift is longer than this (s).
constexpr double kSecondTimingCodeShift = 5e-6;
constexpr double kNanosecond = 1e-9;
constexpr double kMicrosecond = 1e-6;
constexpr float kMicrosecondsPerSecond = 1000000.0f;

// A binning outside 1..maximum becomes 1.
void CheckBinning(int32_t& bin, int32_t maximum) {
    if (bin < 1 || bin > maximum) {
        bin = 1;
    }
}

// One dimension of the image area: its binning and first and last (1-based) pixel.
struct AreaAxis {
    int32_t bin;
    int32_t& start;
    int32_t& end;
};

// Brings the axis within 1..pixels with a whole number of bins (worked in 64 bits, so a head's
// odd geometry cannot overflow it). When the last step leaves the area ending before its first
// bin does, the start moves back so the area holds one bin.
void CheckAxis(AreaAxis axis, int32_t pixels) {
    const int64_t bin = axis.bin;
    int64_t start = axis.start;
    int64_t end = axis.end;
    if (start < 1 || start > pixels) {
        start = 1;
    }
    if (end < start + bin - 1) {
        end = start + bin - 1;
    }
    if (end > pixels) {
        end = pixels;
    }
    const int64_t remainder = (end - start + 1) % bin;
    if (remainder != 0) {
        end += bin - remainder;
    }
    if (end > pixels) {
        end -= bin;
    }
    if (end < start + bin - 1 && end - bin + 1 >= 1) {
        start = end - bin + 1;
    }
    axis.start = static_cast<int32_t>(start);
    axis.end = static_cast<int32_t>(end);
}

}  // namespace

void TSettingsDerivation::DerivePreAmpGains() {
    int32_t gains = 1;
    if (!(mHead.PreAmpMult[0] == mHead.PreAmpMult[1])) {
        if (std::ranges::find(kTwoPreAmpGainProducts, mProductId) !=
            std::end(kTwoPreAmpGainProducts)) {
            gains = 2;
        } else if (mHead.EPROMVersion >= kFirstThreePreAmpGainsVersion) {
            gains = 3;
        }
    }
    mAcqData.mNumPreAmpGains = gains;
    std::copy_n(mHead.PreAmpMult, gains, mAcqData.mPreAmpGain);
}

void TSettingsDerivation::LoadPatternProgram(IPatternGeneratorProgram* generator) {
    if (HeadProducts::IsTirelOrPemrin(mProductId)) {
        const std::string_view head = TextOf(mAcqData.szHead);
        mSetup.InitialiseTirelHead(Contains(head, "285") || Contains(head, "04"), mHead.Options);
    }
    mVSAllLength = IPatternGeneratorProgram::kDefaultVSAllWordCount;
    if (generator == nullptr) {
        return;
    }
    generator->Release();
    generator->Allocate(mSetup.GetCameraIndex());
    const char* const iniPath = mAcqData.mIniFileName;
    const int32_t channels =
        std::clamp(mAcqData.mNumChannels, 0, IPatternGeneratorProgram::kPatternLists);
    for (int32_t channel = 0; channel < channels; ++channel) {
        const std::string& file = mAcqData.mADChannel[channel].mPatternFileName;
        if (generator->LoadChannelPatterns(channel, file.c_str(), iniPath) >= 1) {
            mResult = kChannelPatternFileUnreadable;
            mHeadData.SetErrorText(file.c_str());
        }
    }
    if (mResult == 0 &&
        generator->LoadMasterFile(mAcqData.mMasterPatternFile.c_str(), iniPath) >= 1) {
        mResult = kMasterPatternFileUnreadable;
        mHeadData.SetErrorText(mAcqData.mMasterPatternFile.c_str());
    }
    mVSAllLength = generator->GetVSAllWordCount();
}

// Candidates from the fastest on: one "VS-all" pattern at each timing code (with single clock
// periods between codes 0 and 1 on fast clocks); those within the head's limits form the list.
void TSettingsDerivation::DeriveVerticalSpeeds(IPatternGeneratorProgram* generator) {
    mAcqData.EdgeChange = mHead.EdgeChange;
    mAcqData.mRecommendedVSSpeed = mHead.NormalVSSpeed;
    const auto minSpeed =
        static_cast<float>(static_cast<double>(mHead.DataVSSpeed2) * kMicrosecond);
    const auto maxSpeed = static_cast<float>(static_cast<double>(mHead.DataVSSpeed) * kMicrosecond);

    const float clock = mHead.CrystalSpeed;
    const auto clockPeriod = static_cast<float>(static_cast<double>(clock) * kNanosecond);
    const int32_t n = mVSAllLength;
    uint32_t code = 0;
    int32_t listed = 0;  // candidates taken or passed over as too slow
    int32_t fineStep = 1;
    bool secondCodeSet = false;
    float speed = 0.0f;
    mAcqData.min_v_readout_index = 0;
    while (code < kTimingCodes && listed < kVerticalSpeedSlots) {
        bool fine = false;
        if (clock < kFineStepClockPeriod && code == 1) {
            fine = fineStep < n;
            ++fineStep;
        }
        if (fine) {
            speed = speed + clockPeriod;
        } else {
            speed =
                static_cast<float>(static_cast<double>(clock) *
                                   PatternTiming::ClockPeriodsOfTimingCode(code) * kNanosecond * n);
            ++code;
        }

        if (!secondCodeSet && speed > minSpeed &&
            static_cast<double>(speed) > kSecondTimingCodeShift) {
            if (generator != nullptr) {
                generator->SetSecondTimingCode(mAcqData.min_v_readout_index + listed);
            }
            secondCodeSet = true;
        }

        if (speed < minSpeed) {
            ++mAcqData.min_v_readout_index;
            if (OrvelLog::Record log{OrvelLog::Severity::debug, "UpdateAcqData", __LINE__}) {
                log.Printf("(speed < minSpeed) ( %f < %f ) | min_v_readout_index = [ %d ]\n",
                           static_cast<double>(speed), static_cast<double>(minSpeed),
                           mAcqData.min_v_readout_index);
            }
        } else if (speed <= maxSpeed) {
            if (OrvelLog::Record log{OrvelLog::Severity::debug, "UpdateAcqData", __LINE__}) {
                log.Printf("(speed <= maxSpeed) ( %f <= %f )\n", static_cast<double>(speed),
                           static_cast<double>(maxSpeed));
            }
            mAcqData.v_readout_speed[listed] = speed * kMicrosecondsPerSecond;
            ++listed;
            if (OrvelLog::Record log{OrvelLog::Severity::debug, "UpdateAcqData", __LINE__}) {
                log.Printf("v_readout_speed[ %d ] = [ %f ]\n", listed - 1,
                           static_cast<double>(mAcqData.v_readout_speed[listed - 1]));
            }
            mAcqData.number_v_readout_speeds = listed;
            if (mAcqData.no_vertical_pixels == 1) {
                mAcqData.v_readout_index = 0;
                break;
            }
        } else {
            if (OrvelLog::Record log{OrvelLog::Severity::debug, "UpdateAcqData", __LINE__}) {
                log.Printf("j incremented to [ %d ]\n", listed);
            }
            ++listed;
        }
    }
    if (mAcqData.number_v_readout_speeds == 0) {
        mResult = kNoVerticalSpeed;
    }
}

// The list may be one an earlier pass or the detector INI left; an empty one selects nothing and
// gives shift times of 0.
void TSettingsDerivation::SelectVerticalSpeed() {
    const int32_t count = std::clamp(mAcqData.number_v_readout_speeds, 0, kVerticalSpeedSlots);
    int32_t& selected = mAcqData.v_readout_index;
    if (selected < 0 || selected > count - 1) {
        selected = count - 1;
    }
    if (count == 0) {
        mAcqData.data_v_shift_speed = 0.0f;
        mAcqData.dummy_v_shift_speed = 0.0f;
        mAcqData.number_fkv_readout_speeds = 0;
        mAcqData.FKVerticalShift = 0.0f;
        return;
    }
    const auto ToSeconds = [](float microseconds) {
        return static_cast<float>(static_cast<double>(microseconds) * kMicrosecond);
    };
    mAcqData.data_v_shift_speed = ToSeconds(mAcqData.v_readout_speed[selected]);
    mAcqData.dummy_v_shift_speed = mAcqData.data_v_shift_speed;
    std::copy_n(mAcqData.v_readout_speed, count, mAcqData.fkv_readout_speed);
    mAcqData.number_fkv_readout_speeds = count;
    mAcqData.FKVerticalShift = ToSeconds(mAcqData.fkv_readout_speed[count - 1]);
}

// The limits are those of the record being derived, not of whichever camera is current.
void TSettingsDerivation::CheckImageArea() {
    const TImageBinningLimits limits(mAcqData, mProductId);
    mAcqData.miMaxImageHBin = limits.MaximumHorizontalBinning();
    mAcqData.miMaxImageVBin = limits.MaximumVerticalBinning();
    // Until SetImage or SetFullImage chooses an area, the readout program reads the whole sensor,
    // so the area the frames and readout regions are sized by follows the size the head gives,
    // not the size detector.ini gave before it (1024 x 256 when it has no Format).
    if (mAcqData.FullResolution != 0) {
        mAcqData.FullImageHBin = 1;
        mAcqData.FullImageVBin = 1;
        mAcqData.FullImageHStart = 1;
        mAcqData.FullImageVStart = 1;
        mAcqData.FullImageHEnd = mAcqData.no_horizontal_pixels;
        mAcqData.FullImageVEnd = mAcqData.no_vertical_pixels;
        return;
    }
    CheckBinning(mAcqData.FullImageHBin, mAcqData.miMaxImageHBin);
    CheckBinning(mAcqData.FullImageVBin, mAcqData.miMaxImageVBin);
    CheckAxis({mAcqData.FullImageVBin, mAcqData.FullImageVStart, mAcqData.FullImageVEnd},
              mAcqData.no_vertical_pixels);
    CheckAxis({mAcqData.FullImageHBin, mAcqData.FullImageHStart, mAcqData.FullImageHEnd},
              mAcqData.no_horizontal_pixels);
}
