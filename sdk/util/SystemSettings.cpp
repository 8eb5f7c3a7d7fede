// Reads the "System" switches of detector.ini through the private-profile reader.
#include "util/SystemSettings.h"

#include <algorithm>
#include <array>
#include <utility>

#include "util/ProfileReader.h"

namespace {

constexpr const char* kSystemSection = "System";

}  // namespace

TSystemSettings::TSystemSettings(const char* iniPath) : mIniPath(iniPath) {
    ReadSystemKeys();
    mIniPath = nullptr;  // the caller's text need not outlive the constructor
}

// One look at the file for all of them.
void TSystemSettings::ReadSystemKeys() {
    static constexpr std::array<std::pair<const char*, std::uint32_t TSystemSettings::*>, 12>
        kSwitches{{{"Debug", &TSystemSettings::mDebug},
                   {"Expert", &TSystemSettings::mExpert},
                   {"DemoMode", &TSystemSettings::mDemoMode},
                   {"RemoteMode", &TSystemSettings::mRemoteMode},
                   {"MSTimings", &TSystemSettings::mMSTimings},
                   {"automate", &TSystemSettings::mAutomate},
                   {"DisableStrictVersionControl", &TSystemSettings::mDisableStrictVersionControl},
                   {"TryDir", &TSystemSettings::mTryDir},
                   {"IgnoreAcquisitionMessages", &TSystemSettings::mIgnoreAcquisitionMessages},
                   {"MaxUSBBulkReadSize", &TSystemSettings::mMaxUSBBulkReadSize},
                   {"SpeechRecognition", &TSystemSettings::mSpeechRecognition},
                   {"plogSeverity", &TSystemSettings::mPlogSeverity}}};
    std::array<const char*, kSwitches.size()> keys{};
    std::transform(kSwitches.begin(), kSwitches.end(), keys.begin(),
                   [](const auto& entry) { return entry.first; });
    std::array<std::int32_t, kSwitches.size()> values{};
    OrvelPlatform::ProfileReader::ReadInts(kSystemSection, keys, 0, mIniPath, values);
    for (std::size_t index = 0; index < kSwitches.size(); ++index) {
        // The profile read keeps the number modulo 2^32, as the Windows call does.
        this->*kSwitches[index].second = static_cast<std::uint32_t>(values[index]);
    }
}
