// What the settings derivation and the acquisition set-ups do with a camera slot's readout
// pattern generator: empty it, load the channels' pattern files and the master pattern file, ask
// for the length of the vertical-shift pattern, hand it the readout settings and build its
// programs. The slot's TPatternGenerator implements it.
#pragma once

#include <array>
#include <cstdint>

class TAcqData;

class IPatternGeneratorProgram {
public:
    // Results of the two loads.
    static constexpr int32_t kLoaded = 0;
    static constexpr int32_t kFileNotOpened = 3;
    // Instruction count reported when channel 0's file has no "VS-all" pattern.
    static constexpr int32_t kDefaultVSAllWordCount = 8;
    // Pattern lists: one per AD channel.
    static constexpr int32_t kPatternLists = 4;

    virtual ~IPatternGeneratorProgram() = default;

    // Frees the loop blocks, the pattern lists, the triggers and the program texts.
    virtual void Release() = 0;
    // Creates the empty loop-block list, the pattern lists and the trigger list where missing.
    virtual void Allocate(int32_t cameraIndex) = 0;
    // Appends every pattern block of `filePath` (opened from disk or the embedded archive, as the
    // camera's INI file `iniPath` allows; the name's letter case does not matter) to pattern list
    // `channel` (0 to 3). kLoaded, or kFileNotOpened when the file cannot be opened, the list
    // does not exist, or a line too long for the reader ends the reading early (the patterns
    // before it are kept).
    virtual int32_t LoadChannelPatterns(int32_t channel, const char* filePath,
                                        const char* iniPath) = 0;
    // Appends the top-level blocks of the master pattern file `filePath` to the master list
    // (disk or archive, not the camera); results as for the channel patterns.
    virtual int32_t LoadMasterFile(const char* filePath, const char* iniPath) = 0;
    // Instructions of the last pattern named "VS-all" (any letter case) in pattern list 0, or
    // kDefaultVSAllWordCount when the list is missing or has none.
    virtual int32_t GetVSAllWordCount() const = 0;
    // The timing code that patterns whose names begin with "VS" get under loop instructions
    // flagged 0x200 (default 15).
    virtual void SetSecondTimingCode(int32_t timingCode) = 0;

    // Settings handed over before a build.
    virtual void SetAcquisitionMode(int32_t mode) = 0;
    // The exposure time in seconds: sets the exposure wait of the programs last built.
    virtual void SetExposureTime(float exposure) = 0;
    // Shutter opening and closing times in seconds.
    virtual void SetShutterTimes(float opening, float closing) = 0;
    virtual void SetVSTimingCode(int32_t timingCode) = 0;
    // The readout-speed key (output channel name and horizontal speed, e.g. "CH17"); at most
    // 15 characters are kept.
    virtual void SetSpeedKey(const char* key) = 0;
    virtual void SetHorizontalSpeed(float speed) = 0;
    // Appended to the speed key in block names: "-HR" or empty; at most 15 characters kept.
    virtual void SetSpeedKeySuffix(const char* suffix) = 0;

    // Builds the main sequencer program from the loaded patterns and `settings`; returns the
    // program writer's status (callers go on to the loop programs whatever it is).
    virtual int32_t Build(TAcqData& settings) = 0;
    // Builds one loop program text per loop level of the last build; 0 when written.
    virtual int32_t BuildLoopPrograms() = 0;
};

namespace PatternTiming {

// Timing codes of the sequencer instructions: an instruction with code k lasts
// kTimingCodeTable[k] + 1 clock periods.
inline constexpr std::array<uint32_t, 16> kTimingCodeTable{
    0, 1, 2, 4, 8, 16, 32, 64, 128, 256, 512, 768, 1024, 1280, 1536, 1792};

// Clock periods of one instruction with timing code `code` (0 to 15).
constexpr uint32_t ClockPeriodsOfTimingCode(uint32_t code) {
    return kTimingCodeTable.at(code) + 1;
}

}  // namespace PatternTiming
