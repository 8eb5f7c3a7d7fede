// The integer switches of the "System" section of detector.ini, read in one go: a snapshot that
// a user builds on the stack, asks one question and drops, so an INI edit counts at once.
#pragma once

#include <cstdint>

class TSystemSettings {
public:
    // Reads every switch of section "System" of the INI file `iniPath` (the text is only read
    // while the constructor runs). A missing file, section or key gives 0 for that switch; a
    // null path counts as a missing file.
    explicit TSystemSettings(const char* iniPath);
    ~TSystemSettings() = default;

    // Debug is non-zero (service mode).
    bool IsDebug() const { return mDebug != 0; }
    // Debug bit 0: the pattern generator writes debug copies of its programs.
    bool GetDebug() const { return HasDebugBit(kDebugProgramCopies); }
    // Debug bit 1: the head controller's cooler mode starts at 1 (cooler kept running).
    bool GetInitialCoolerMode() const { return HasDebugBit(kDebugKeepCoolerOn); }
    // Debug bit 2: readout-pattern uploads succeed without writing to the head.
    bool GetSkipPatternLoad() const { return HasDebugBit(kDebugSkipPatternLoad); }
    // Debug bit 4: the temperature tolerance is 0.0001 instead of its usual value.
    bool GetFixedTemperatureTolerance() const { return HasDebugBit(kDebugFixedTolerance); }
    bool GetDemoMode() const { return mDemoMode != 0; }
    bool GetMSTimings() const { return mMSTimings != 0; }
    // Configuration files are taken from disk, when they open there, before the archive.
    bool GetTryDir() const { return mTryDir != 0; }
    // Limit of one USB bulk read in bytes; 0 means no limit.
    std::uint32_t GetMaxUSBBulkReadSize() const { return mMaxUSBBulkReadSize; }
    // Log severity asked for (0 leaves the start-up severity).
    std::uint32_t GetPlogSeverity() const { return mPlogSeverity; }

private:
    static constexpr std::uint32_t kDebugProgramCopies = 1u << 0;
    static constexpr std::uint32_t kDebugKeepCoolerOn = 1u << 1;
    static constexpr std::uint32_t kDebugSkipPatternLoad = 1u << 2;
    static constexpr std::uint32_t kDebugFixedTolerance = 1u << 4;

    bool HasDebugBit(std::uint32_t bit) const { return (mDebug & bit) != 0; }
    void ReadSystemKeys();

    const char* mIniPath;  // the caller's text, used only during construction
    std::uint32_t mDebug = 0;
    // Expert, RemoteMode, automate, DisableStrictVersionControl, IgnoreAcquisitionMessages and
    // SpeechRecognition are read and kept, though nothing consults them.
    std::uint32_t mExpert = 0;
    std::uint32_t mDemoMode = 0;
    std::uint32_t mRemoteMode = 0;
    std::uint32_t mAutomate = 0;
    std::uint32_t mMSTimings = 0;
    std::uint32_t mDisableStrictVersionControl = 0;
    std::uint32_t mTryDir = 0;
    std::uint32_t mIgnoreAcquisitionMessages = 0;
    std::uint32_t mMaxUSBBulkReadSize = 0;
    std::uint32_t mSpeechRecognition = 0;
    std::uint32_t mPlogSeverity = 0;
};
