// Reads the "System" switches of detector.ini through the private-profile reader.
#include "util/SystemSettings.h"

#include "util/ProfileReader.h"

namespace {

constexpr const char* kSystemSection = "System";

}  // namespace

TSystemSettings::TSystemSettings(const char* iniPath) : mIniPath(iniPath) {
    ReadSystemKeys();
    mIniPath = nullptr;  // the caller's text need not outlive the constructor
}

void TSystemSettings::ReadSystemKeys() {
    mDebug = ReadSystemKey("Debug");
    mExpert = ReadSystemKey("Expert");
    mDemoMode = ReadSystemKey("DemoMode");
    mRemoteMode = ReadSystemKey("RemoteMode");
    mMSTimings = ReadSystemKey("MSTimings");
    mAutomate = ReadSystemKey("automate");
    mDisableStrictVersionControl = ReadSystemKey("DisableStrictVersionControl");
    mTryDir = ReadSystemKey("TryDir");
    mIgnoreAcquisitionMessages = ReadSystemKey("IgnoreAcquisitionMessages");
    mMaxUSBBulkReadSize = ReadSystemKey("MaxUSBBulkReadSize");
    mSpeechRecognition = ReadSystemKey("SpeechRecognition");
    mPlogSeverity = ReadSystemKey("plogSeverity");
}

std::uint32_t TSystemSettings::ReadSystemKey(const char* key) const {
    // The profile read keeps the number modulo 2^32, as the Windows call does.
    return static_cast<std::uint32_t>(
        OrvelPlatform::ProfileReader::ReadInt(kSystemSection, key, 0, mIniPath));
}
