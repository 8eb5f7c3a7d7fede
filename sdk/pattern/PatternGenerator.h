// The readout pattern generator of one camera slot: the patterns of the head's output channels,
// the readout schemes of its master pattern file, the settings of the current build and the
// program texts the head controller loads into the sequencer (with the copies last loaded).
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "pattern/ElementArrays.h"
#include "pattern/LoopBlock.h"
#include "pattern/Pattern.h"
#include "pattern/PatternGeneratorProgram.h"
#include "pattern/ReadoutProgramTexts.h"
#include "pattern/Trigger.h"

class TPatternLineReader;

// The head family flags: each set when the settings' camera model name names that family.
struct TPatternFamilyFlags {
    bool isOvida = false;
    bool fvbOnlyFlag = false;  // full vertical binning whatever the read mode
    bool isBrenta = false;
    bool isTirel = false;
    bool isPemrin = false;
    bool isDravo = false;
    bool isUSBQuell = false;
    bool isDEVIDIZ = false;
    bool isVexaUltra = false;
    bool isKolmXL = false;
    bool isYsoltCCD = false;
};

// What the program builder copies in from the settings record for a build; the words, names
// and durations of the generator's patterns follow it.
struct TPatternBuildSettings {
    static constexpr std::size_t kMaxTextLength = 259;

    std::string headModel;
    bool bit4Enable = false;
    bool optionFlag = false;
    int32_t outputCount = 0;
    int32_t triggerMode = 0;
    int32_t readMode = 0;
    float clockPeriod = 25.0f;  // sequencer clock period, nanoseconds
    TPatternFamilyFlags family;
    int32_t currentPatternList = 0;  // the selected AD channel's pattern list, 0 to 3
    bool debugFiles = false;         // the program writers also write debug copies
    std::string masterFileName;
    std::string configPath;
};

class TPatternGenerator final : public IPatternGeneratorProgram, public IReadoutProgramTexts {
public:
    using TPatternList = BSIArrayAsVector<TPattern>;
    using TLoopBlockList = BSIArrayAsVector<TLoopBlock>;
    using TMasterList = BSIArrayAsVector<TTrigger>;

    static constexpr int32_t kDefaultSecondTimingCode = 15;
    // Words of the head's pattern memory; a main program may use all but the last.
    static constexpr int32_t kPatternMemoryWords = 512;
    // Results of WriteMainProgram.
    static constexpr int32_t kMainProgramWritten = 0;
    static constexpr int32_t kPatternMissing = 1;
    static constexpr int32_t kPatternMemoryFull = 2;
    // Result of Build and BuildLoopPrograms while no program can be built.
    static constexpr int32_t kNoProgram = 3;
    // Names of the debug copies of the main program.
    static constexpr const char* kMainProgramCopy = "mypb.txt";
    static constexpr const char* kMainProgramImage = "ram_pl.mif";

    TPatternGenerator() = default;

    // Life cycle (IPatternGeneratorProgram).
    void Release() override;
    void Allocate(int32_t cameraIndex) override;
    int32_t LoadChannelPatterns(int32_t channel, const char* filePath,
                                const char* iniPath) override;
    int32_t LoadMasterFile(const char* filePath, const char* iniPath) override;
    int32_t GetVSAllWordCount() const override;
    void SetSecondTimingCode(int32_t code) override { mSecondTimingCode = code; }

    // Settings handed over before a build.
    void SetAcquisitionMode(int32_t mode) override { mAcquisitionMode = mode; }
    void SetShutterTimes(float opening, float closing) override;
    void SetVSTimingCode(int32_t code) override { mVSTimingCode = code; }
    void SetSpeedKey(const char* key) override;
    void SetHorizontalSpeed(float speed) override { mHorizontalSpeed = speed; }
    void SetSpeedKeySuffix(const char* suffix) override;

    // No program builder yet: the programs stay as they are and both answer kNoProgram.
    int32_t Build(TAcqData& settings) override;
    int32_t BuildLoopPrograms() override;

    // Program texts (IReadoutProgramTexts).
    bool HasMainProgram() const override { return mMainProgram.has_value(); }
    bool HasLoopPrograms() const override { return mLoopPrograms.has_value(); }
    std::string_view GetMainProgram() const override;
    // Loop program `level`; empty for a level the last build did not make.
    std::string_view GetLoopProgram(int32_t level) const override;
    bool IsMainProgramUnchanged() const override;
    bool IsLoopProgramUnchanged(int32_t level) const override;
    bool IsProgramUnchanged() const override;
    void RememberMainProgram() override;
    void RememberLoopPrograms() override;
    // Keeps the texts of a loop-program build, one per loop level.
    void StoreLoopPrograms(std::vector<std::string> texts);

    // Patterns and master list.
    // Sets `time` to the duration (s) of the last pattern of the current list named `name`
    // (any letter case), 0 without one; every match first gets the VS timing code when `name`
    // holds "VS", else code 0.
    void GetPatternTime(std::string_view name, float& time);
    float GetPDTTime();
    // The master file is "master316.txt" (any letter case, any folder).
    bool IsMaster316() const;
    int32_t GetMasterCount() const;
    // Entry `position` of the master list, or null.
    const TTrigger* GetMasterEntry(int32_t position) const;
    std::string_view GetMasterName(int32_t position) const;

    // Main program (level 0 of the loop blocks placed in the pattern memory).
    int32_t WriteMainProgram();
    // The pattern name a loop instruction runs: speed-dependent names carry the speed key.
    std::string BuildPatternName(const TLoopInst& instruction) const;
    // The first pattern name a program writer did not find ("" for none yet).
    const std::string& GetMissingPatternName() const { return mMissingPatternName; }

    // The record's element arrays (null before Allocate and after Release).
    TLoopBlockList* GetLoopBlocks() { return mLoopBlocks.get(); }
    const TPatternList* GetPatternList(int32_t channel) const;
    const TMasterList* GetMasterList() const { return mMasterList.get(); }

    // The settings the program builder copies in.
    TPatternBuildSettings& BuildSettings() { return mBuild; }
    const TPatternBuildSettings& BuildSettings() const { return mBuild; }
    // The rules this generator's patterns make their words and durations with.
    TPatternWordRules WordRules() const;

    int32_t GetAcquisitionMode() const { return mAcquisitionMode; }
    int32_t GetVSTimingCode() const { return mVSTimingCode; }
    int32_t GetSecondTimingCode() const { return mSecondTimingCode; }
    float GetShutterOpeningTime() const { return mShutterOpeningTime; }
    float GetShutterClosingTime() const { return mShutterClosingTime; }
    const std::string& GetSpeedKey() const { return mSpeedKey; }
    const std::string& GetSpeedKeySuffix() const { return mSpeedKeySuffix; }
    float GetHorizontalSpeed() const { return mHorizontalSpeed; }

private:
    static constexpr std::size_t kMaxKeyLength = 15;

    TPatternList* CurrentPatternList() const;
    // The last pattern of the current list named `name` (any letter case), or null.
    const TPattern* FindCurrentPattern(std::string_view name) const;
    void ReadMasterBlocks(TPatternLineReader& reader);
    void WriteMainProgramCopies(const std::string& text) const;

    // Element arrays.
    std::unique_ptr<TLoopBlockList> mLoopBlocks;
    std::array<std::unique_ptr<TPatternList>, kPatternLists> mPatternLists;
    std::unique_ptr<TMasterList> mMasterList;

    // Program texts and the copies last written to the head.
    std::optional<std::string> mMainProgram;
    std::optional<std::vector<std::string>> mLoopPrograms;
    std::optional<std::vector<std::string>> mWrittenLoopPrograms;
    std::optional<std::string> mWrittenMainProgram;
    int32_t mLoopProgramCount = 0;

    // Settings handed over before a build.
    std::string mSpeedKey;
    std::string mSpeedKeySuffix;
    float mHorizontalSpeed = 0.0f;
    int32_t mAcquisitionMode = 0;
    int32_t mVSTimingCode = 0;
    int32_t mSecondTimingCode = kDefaultSecondTimingCode;
    float mShutterOpeningTime = 0.0f;
    float mShutterClosingTime = 0.0f;

    TPatternBuildSettings mBuild;
    std::string mMissingPatternName;
};
