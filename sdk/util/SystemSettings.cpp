// Reads the "System" switches of detector.ini through the private-profile reader.
#include "util/SystemSettings.h"

#include <array>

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
    static constexpr std::array<const char*, 12> kKeys{"Debug",
                                                       "Expert",
                                                       "DemoMode",
                                                       "RemoteMode",
                                                       "MSTimings",
                                                       "automate",
                                                       "DisableStrictVersionControl",
                                                       "TryDir",
                                                       "IgnoreAcquisitionMessages",
                                                       "MaxUSBBulkReadSize",
                                                       "SpeechRecognition",
                                                       "plogSeverity"};
    std::array<std::int32_t, kKeys.size()> values{};
    OrvelPlatform::ProfileReader::ReadInts(kSystemSection, kKeys, 0, mIniPath, values);
    // The profile read keeps each number modulo 2^32, as the Windows call does.
    const auto value = [&values](std::size_t index) {
        return static_cast<std::uint32_t>(values[index]);
    };
    mDebug = value(0);
    mExpert = value(1);
    mDemoMode = value(2);
    mRemoteMode = value(3);
    mMSTimings = value(4);
    mAutomate = value(5);
    mDisableStrictVersionControl = value(6);
    mTryDir = value(7);
    mIgnoreAcquisitionMessages = value(8);
    mMaxUSBBulkReadSize = value(9);
    mSpeechRecognition = value(10);
    mPlogSeverity = value(11);
}
