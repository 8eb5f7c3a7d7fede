// What the four-channel delay generator behind the USB intensified head keeps as its commands set
// it: the delay and width of channels A (the gate) to D, their states, the trigger words, the
// pulse train and the frame table ("FR n" stores the times in force as frame n; "FA"/"FB" bound
// the sequence; "FR GO" starts it, "FR OF" ends it). Each trigger exposes with the times in
// force: the next frame of the sequence while it runs. Commands it does not know change nothing
// and are kept for tests.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace OrvelSim {

struct T564ChannelTimes {
    uint64_t delay = 0;  // picoseconds
    uint64_t width = 0;
    friend bool operator==(const T564ChannelTimes&, const T564ChannelTimes&) = default;
};

// Channels A, B, C and D, in that order.
using T564Times = std::array<T564ChannelTimes, 4>;

// One exposure the generator gated: the times in force and the frame of the sequence it used
// (none outside frame mode).
struct T564Exposure {
    T564Times times;
    std::optional<uint32_t> frame;
};

class T564Channels {
public:
    static constexpr size_t kChannelA = 0;

    // Runs the ";"-separated commands of `text` in order; blanks, tabs and line ends around a
    // command do not count.
    void Run(std::string_view text);
    // An exposure trigger: the times it gates with. In frame mode the sequence moves on to its
    // next frame, from the last back to the first.
    T564Exposure Trigger();

    const T564Times& Times() const { return mTimes; }
    bool Enabled(size_t channel) const { return mEnabled[channel]; }
    // The last "TR" source word ("SY", "PO" or "NE"), termination ("TE", "HI") and level text.
    const std::string& TriggerSource() const { return mTriggerSource; }
    const std::string& TriggerTermination() const { return mTriggerTermination; }
    const std::string& TriggerLevel() const { return mTriggerLevel; }
    // "TC" and "TS" as last given: pulse count less one ("OFF": none) and period in 20 ns units.
    std::optional<uint32_t> PulseCountLessOne() const { return mPulseCountLessOne; }
    uint32_t PulsePeriodUnits() const { return mPulsePeriodUnits; }
    bool FrameMode() const { return mbFrameMode; }
    uint32_t FirstFrame() const { return mFirstFrame; }
    uint32_t LastFrame() const { return mLastFrame; }
    std::optional<T564Times> Frame(uint32_t number) const;
    const std::vector<std::string>& UnknownCommands() const { return mUnknown; }

private:
    void RunCommand(std::string_view keyword, std::string_view argument);
    void RunFrameCommand(std::string_view argument);

    T564Times mTimes{};
    std::array<bool, 4> mEnabled{};
    std::string mTriggerSource = "SY";
    std::string mTriggerTermination = "TE";
    std::string mTriggerLevel;
    std::optional<uint32_t> mPulseCountLessOne;
    uint32_t mPulsePeriodUnits = 0;
    std::map<uint32_t, T564Times> mFrames;
    uint32_t mFirstFrame = 0;
    uint32_t mLastFrame = 0;
    bool mbFrameMode = false;
    uint32_t mNextFrame = 0;
    std::vector<std::string> mUnknown;
};

// A time argument such as "1.5n", "12350p" or "0s" in picoseconds; none when malformed. Values
// beyond 64 bits give the largest.
std::optional<uint64_t> ParseT564Time(std::string_view text);

}  // namespace OrvelSim
