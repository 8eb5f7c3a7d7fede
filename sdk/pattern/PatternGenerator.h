// The readout pattern generator of one camera slot: the patterns of the head's output channels,
// the readout schemes of its master pattern file, the settings of the current build and the
// program texts the head controller loads into the sequencer (with the copies last loaded).
#pragma once

#include <array>
#include <cstdint>
#include <functional>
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
#include "pattern/TrackTable.h"
#include "pattern/Trigger.h"
#include "settings/PatternGeneratorTimings.h"
#include "settings/TrackArea.h"

class TPatternLineReader;
class TRandomTrackLoops;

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

    int32_t highResolutionValue = 0;  // the Ovida high-resolution value, 0 or 1
    int32_t conventionalReadout = 0;  // 0 or 1
    bool newerControllerFlag = false;
    bool exposureByDifference = false;
    bool overlapFlag = false;
    bool customMultiTrack = false;
    bool cropFrameTransfer = false;
    bool cropFlag = false;
    bool registerBlockFlag = false;
    bool randomTrackDFlag = false;
    bool srnSchemeFlag = false;
    bool sehpvnFlag = false;
    bool optionByte1 = false;  // the PHASE1T option
    bool optionByte2 = false;
    int32_t trackCount = 0;
    int32_t Z = 0;
    // Head geometry: dark columns left (A) and right (B), detector width (C), dark rows top (D)
    // and bottom (E), frame-transfer storage rows (F), EM register size (G), detector height
    // (R), overscan left (H).
    int32_t A = 0, B = 0, C = 0, D = 0, E = 0, F = 0, G = 0, R = 0, H = 0;
    int32_t etfastValue = 0;
    int32_t lastTopRow = 0;

    // Builder quantities the pattern variables print.
    int32_t XBIN = 1, YBIN = 1, PIPE = 0, RESTORE = 5, BASE = 0, Pad = 0, Fill = 0;
    int32_t CLEARREG = 0, INTFLAG = 1, EXTFLAG = 0, FASTEXTFLAG = 0, ARC = 0;
    int32_t kineticsSubMode = 0;  // IS_SK
    // Series values: kinetic series K, accumulations N, frame-transfer mode S, fast-kinetics
    // series length F, and the two further series values E0 and V.
    int32_t kineticSeries = 1, accumulations = 1, frameTransferMode = 0, fkSeriesLength = 1;
    int32_t seriesValue = 0, seriesDivisor = 1;
    bool loopingFlag = false;
    int32_t srnSupport = 0;
    int32_t srnTriggerKind = 0;
    std::string readoutKey;
    std::string composedCode;  // the readout code of the last build, found or not
};

// The counts a build computes for the pattern variables of the same names.
struct TReadoutCounts {
    int32_t REGBLOCKSIZE = 0;
    int32_t REGNUMBLOCK = 0;
    int32_t FILLS = 0;
    int32_t FILLR = 0;
    int32_t VCEX = 0;
    int32_t VCEXRD = 0;
    int32_t VCREX = 0;
    int32_t VCRWR = 0;
    int32_t RDES = 0;
    int32_t RDER = 0;
    int32_t VCHZPAD = 0;
    int32_t ShortExp = 0;
    int32_t FIRELOW = 0;
    int32_t DELAYHRPDM = 0;
    int32_t PHASEXPDM = 0;
    int32_t XIRCURL1 = 0;
    int32_t cropMode = 0;  // tested by "HIGHSPEED" (0) and "LOWLATENCY" (1)
};

class TPatternGenerator final : public IPatternGeneratorProgram,
                                public IReadoutProgramTexts,
                                public IPatternGeneratorTimings {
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

    // Results of Build beyond WriteMainProgram's: no master block carries the readout code
    // (kNoProgram), or the settings leave a region table or a pattern variable without value.
    static constexpr int32_t kVariablesUnresolved = 4;
    // Results of BuildLoopPrograms: a level needs too many lines or a word out of range,
    // a pattern or block is missing, or there is no program to make loops for.
    static constexpr int32_t kLoopProgramTooLong = 1;
    static constexpr int32_t kLoopNameMissing = 2;
    // Highest number of loop levels the sequencer has.
    static constexpr int32_t kMaxLoopLevels = 5;

    // The program of `settings`: the readout code, the master block's loop levels with their
    // repeat counts, the main program and the timings. Any result but 0 leaves the generator
    // without main and loop programs.
    int32_t Build(TAcqData& settings) override;
    // One loop program per loop level of the last build; 0 when written. Any other result
    // leaves the generator without main and loop programs.
    int32_t BuildLoopPrograms() override;
    // The readout code of the last build that found its master block.
    const std::string& GetReadoutKey() const { return mBuild.readoutKey; }
    // The readout code the last build composed, whether a master block carried it or not.
    const std::string& GetComposedCode() const { return mBuild.composedCode; }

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

    // Program timing (IPatternGeneratorTimings). Sums walk the loop levels from `level` (the top
    // level when at or above the number of levels) down to the patterns, over the blocks named
    // `blockName` ("" for all); the patterns they measure get their timing codes first.
    void GetLoopBlockTimes(float& exposure, float& accumulate, float& kinetic, float& readout,
                           int32_t level, std::string_view blockName) override;
    void GetDelayTime(float& time, int32_t level, std::string_view blockName) override;
    void AddRandomTrackTime(float& time) override;
    float GetEffectiveExposureTime(float exposure) override;
    float GetCycleTime(float exposure, float delay) override;
    float GetKeepCleanTime(int32_t level, std::string_view blockName) override;
    void GetMinimumExposureTime(float& exposure) override;
    float GetCurlFixTime() override;
    float GetStartUpTime(int32_t level, std::string_view blockName) override;
    // The readout sum rounded up to the grid; kept as the last readout time.
    float GetReadoutTime();
    float GetEffectiveDelayTime(float delay);
    float GetLastReadoutTime() const { return mLastReadoutTime; }

    // Exposure and wait counters: requested times become the repeat counts of the counter
    // instructions of their group.
    void SetLoopCounts(double repeats, uint32_t groupA, uint32_t groupB);
    void SetExposureTime(float exposure) override;
    void SetFastKineticsExposureTime(float exposure);
    void SetDelayTime(float delay);
    void SetFrameTransferWaitTime(float wait);
    void SetShutterWaitTime(float wait, int32_t bit);
    void SetSplitExposureTime(float exposure);
    void SetAccumulateWaitTime(float wait);
    void SetMasterXCounts(float exposure);
    float GetMasterXOverheadTime() const;
    bool IsMasterX() const;
    void ResolveCountNames();
    // All counts after a build, from the requested times.
    void ApplyTimings(float exposure, float delay, float accumulateCycle, float kineticCycle,
                      float fastKineticsExposure, float secondDelay);
    int32_t GetNHSVSCount() const { return mNHSVSCount; }
    int32_t GetNKCHSCount() const { return mNKCHSCount; }
    bool IsNoAccumulateWait() const { return mbNoAccumulateWait; }

    // The read rows and dump rows of each random track (one entry per track), made empty of
    // `count` entries each.
    void MakeTrackLists(int32_t count);
    std::vector<int32_t>& TrackRowsA() { return mTrackRowsA; }
    std::vector<int32_t>& TrackRowsB() { return mTrackRowsB; }

    // Track set-up (steps of the program builder). Tracks run with their first row in `bottom`
    // and their last in `top`, rows counted from 1.
    // Multi-tracks with gaps (or on a newer controller) become random tracks; random tracks are
    // copied. Needs the settings' track set-up flag.
    void SetupTracks(const TAcqData& settings);
    // The track series of read mode 6.
    void SetupSITracks(const TAcqData& settings);
    // One-track readouts become full-frame ones; the multi-track dump rows; the track table and
    // transition lists of random tracks (at most as many tracks as the table holds).
    void SetupTrackTable(const TAcqData& settings);
    // A 512-column image at column 1 of a 1024 x 1024 cropped frame-transfer sensor moves the
    // dark columns into the register count.
    void AdjustHalfWidthImage(const TAcqData& settings);
    // The BASE value: the baseline level under baseline clamp, else 0 on a newer controller, 1.
    int32_t GetBaseValue(const TAcqData& settings) const;
    const std::vector<TTrackArea>& GetRandomTracks() const { return mRandomTracks; }
    const std::vector<TTrackArea>& GetSITracks() const { return mSITracks; }
    const TTrackTable* GetTrackTable() const { return mTrackTable.get(); }
    int32_t GetMTDUMP() const { return mMTDUMP; }
    int32_t GetFirstTrackBinning() const { return mFirstTrackBinning; }

    // Readout block counts of a build, from the settings' first readout region.
    void ComputeRegisterBlocks(const TAcqData& settings);
    void ComputeCropFills(const TAcqData& settings);
    void ComputeShortExposureCounts(const TAcqData& settings);
    bool IsBVModelHead() const;

    // Pattern variables: every repeat text of the built loop blocks that names a variable gets
    // its value. False when a variable could not be computed (a zero divisor, a quotient out of
    // range, a table read past its end): its text stays as it was.
    bool ResolvePatternVariables(const TAcqData& settings);
    // The inversion delay of the current horizontal speed (the "-HR" table under conventional
    // readout), at least 1.
    int32_t GetNoidValue(const TAcqData& settings) const;
    // The random-track gap and row tables (rows to skip before each track, rows of each track).
    void MakeRandomTrackTables(const TAcqData& settings);
    const std::vector<int32_t>& GetRandomTrackGaps() const { return mRandomTrackGaps; }
    const std::vector<int32_t>& GetRandomTrackRows() const { return mRandomTrackRows; }

    // The counts of the last build's pattern variables.
    TReadoutCounts& ReadoutCounts() { return mCounts; }
    const TReadoutCounts& ReadoutCounts() const { return mCounts; }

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

    // Steps of Build.
    void DropPrograms();
    void CopyBuildSettings(TAcqData& settings);
    std::vector<TTrackArea> MakeReadoutRegions(const TAcqData& settings);
    void ComputeGeometry(TAcqData& settings);
    std::string ComposeReadoutCode(TAcqData& settings);
    void ApplyTimeBudget(TAcqData& settings, std::string& code);
    // Steps of BuildLoopPrograms.
    struct TLoopLevelWriter;
    int32_t WriteLoopLevel(int32_t level, std::string& text, TRandomTrackLoops* randomTracks);
    // The random-track loop writer of the last build's tracks: 0, or kNoProgram.
    int32_t PrepareRandomTracks(std::unique_ptr<TRandomTrackLoops>& loops);
    // Repeats of a series-length word with offset `offset` (never negative).
    int64_t SeriesLengthCount(int64_t offset, bool freeRun) const;
    void WriteLoopProgramCopies(int32_t level, const std::string& text) const;

    // Calls `visit` with each instruction of the blocks named `blockName` at `level` (within the
    // loop levels), its pattern or block name and its repeat count.
    void ForEachInstructionOf(
        int32_t level, std::string_view blockName,
        const std::function<void(const TLoopInst&, const std::string&, int32_t)>& visit);
    // Calls `visit` with the time of each pattern of the current list named `name`, times
    // `repeats`, after the instruction's timing-code rule.
    void ForEachPatternTime(const TLoopInst& instruction, const std::string& name, int32_t repeats,
                            const std::function<void(float)>& visit);
    struct TClassSums;
    void SumLoopLevel(int32_t level, std::string_view blockName, TClassSums& sums);
    // One class of the single-class sums: which instructions add (level 0) and multiply (above).
    struct TSingleClass {
        int32_t levelZeroClass;
        int32_t multiplyClass;
        int32_t multiplyCounterB;
    };
    float SumSingleClass(int32_t level, std::string_view blockName, const TSingleClass& rule);
    // Clamps `level` to the top level; -1 without loop levels.
    int32_t ClampLevel(int32_t level) const;
    void ApplyTimingCodeRule(TPattern& pattern, int32_t controlBits) const;
    // Duration of the pattern named "<prefix><speed key><suffix>" (0 when absent).
    float UnitPatternTime(std::string_view prefix);
    float TickGridRate(bool fastKinetics) const;
    bool HasPatterns() const;
    // Calls visit(level, block, instruction) for every instruction of every block of every loop
    // level, in order.
    template <typename Visit>
    void ForEachInstruction(Visit visit);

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

    // Results of the timing and counter steps.
    float mLastReadoutTime = 0.0f;
    int32_t mNHSVSCount = 0;
    int32_t mNKCHSCount = 0;
    float mMasterXUnitTime = 0.0f;
    bool mbNoAccumulateWait = false;
    std::vector<int32_t> mTrackRowsA;
    std::vector<int32_t> mTrackRowsB;
    TReadoutCounts mCounts;
    std::vector<int32_t> mRandomTrackGaps;
    std::vector<int32_t> mRandomTrackRows;

    // Track set-up.
    std::vector<TTrackArea> mRandomTracks;
    std::vector<TTrackArea> mSITracks;
    std::unique_ptr<TTrackTable> mTrackTable;
    int32_t mMTDUMP = 0;
    int32_t mFirstTrackBinning = 0;
};
