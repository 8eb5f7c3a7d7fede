// The timing sums of a camera slot's readout program, as the acquisition timing calculator asks
// for them. The slot's readout pattern generator implements this; a head without a sequencer
// program has none.
#pragma once

#include <cstdint>
#include <string_view>

class IPatternGeneratorTimings {
public:
    // The loop level that stands for the whole program (a level at or above the program's last
    // is measured as the last).
    static constexpr int32_t kWholeProgramLevel = 32;
    // The loop level whose start-up time the SDK asks for (GetStartUpTime, the shutter's opening
    // wait): that of the whole readout program as the pattern file lays it out.
    static constexpr int32_t kStartUpLevel = 3;

    virtual ~IPatternGeneratorTimings() = default;

    // Sums duration x repeat count over the blocks named `blockName` ("" = every block) of loop
    // `level` and, recursively, the levels below, into four classes (seconds): instructions
    // flagged 0x01, 0x02, 0x04 or 0x08, and 0x08. Writes nothing when no program is held, so
    // callers start the outputs at 0.
    virtual void GetLoopBlockTimes(float& exposure, float& accumulate, float& kinetic,
                                   float& readout, int32_t level, std::string_view blockName) = 0;
    // The same summation for instructions flagged 0x40 (wait time).
    virtual void GetDelayTime(float& time, int32_t level, std::string_view blockName) = 0;
    // Sets `time` to 0, then adds the vertical shift time between random tracks (read mode 2
    // with more than one track).
    virtual void AddRandomTrackTime(float& time) = 0;
    // The program's exposure: 0 in acquisition mode 10, else the class-0x01 sum of the whole
    // program, at least the "CURLFIX" time, rounded up to the sequencer grid.
    virtual float GetEffectiveExposureTime(float exposure) = 0;
    // Sets `exposure` in the program and returns its kinetic cycle (class 0x04/0x08 sum plus the
    // track shift time), rounded up to the sequencer grid.
    virtual float GetCycleTime(float exposure, float secondTime) = 0;
    // Summed duration of the instructions flagged keep-clean (0x10).
    virtual float GetKeepCleanTime(int32_t level, std::string_view blockName) = 0;
    // In: the requested exposure. Out: the shortest exposure the program runs (the "CURLFIX"
    // time with its lower limits), rounded up to the sequencer grid.
    virtual void GetMinimumExposureTime(float& exposure) = 0;
    // Duration of the "CURLFIX" block (0 without one).
    virtual float GetCurlFixTime() = 0;
    // Summed duration of the start-up instructions; a program without any takes no time.
    virtual float GetStartUpTime(int32_t /*level*/, std::string_view /*blockName*/) { return 0.0f; }
};
