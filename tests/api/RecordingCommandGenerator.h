// Test doubles of the delay-generator control interface and its command generator: the
// generator writes fixed texts and records the option calls.
#pragma once

#include <cstdint>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

#include "ddg/DDGControlInterface.h"

namespace OrvelTest {

// Writes `text` (with a "CO" line first while comments are on) and records each option call;
// with `mThrowOnWrite` the settings write throws after recording itself.
class RecordingGenerator final : public ICommandGenerator {
public:
    int32_t WriteSettingsCommands(std::ostream& stream) override {
        // The record holds the flag as it stands at the time of the write, so a test can tell
        // whether SetOnlyChanges came before it. With no such call the entry is "write only=1".
        mCalls.push_back(std::string("write only=") + (mOnlyChanges ? "1" : "0"));
        // Thrown before anything is streamed: the caller's stream stays as it was, while mCalls
        // already shows the attempt.
        if (mThrowOnWrite) {
            throw std::runtime_error("settings write failed");
        }
        // mText goes out unchanged whatever mOnlyChanges says. With the defaults and comments on,
        // the stream gets "CO\tSettings;\n" followed by "TR OF;TR FE;".
        stream << (mComments ? "CO\tSettings;\n" : "") << mText;
        return 0;
    }
    int32_t WriteInitialisationCommands(std::ostream&) override { return 0; }
    // Entry `index` (from 1) of the prepared per-kinetic texts; nothing beyond them.
    int32_t WriteDelayStepCommands(std::ostream& stream, uint32_t index) override {
        // Recorded before the range check in WriteEntry, so an index without an entry still shows
        // up, such as "delay 0".
        mCalls.push_back("delay " + std::to_string(index));
        return WriteEntry(stream, mDelaySteps, index);
    }
    int32_t WriteWidthStepCommands(std::ostream& stream, uint32_t index) override {
        mCalls.push_back("width " + std::to_string(index));
        return WriteEntry(stream, mWidthSteps, index);
    }
    int32_t WriteGaterCommands(std::ostream&) override { return 0; }
    bool SetCommentsEnabled(bool enabled) override {
        mComments = enabled;
        mCalls.push_back(std::string("comments ") + (enabled ? "1" : "0"));
        // Returns the requested value, not the previous one.
        return enabled;
    }
    bool SetOnlyChanges(bool onlyChanges) override {
        mOnlyChanges = onlyChanges;
        mCalls.push_back(std::string("only ") + (onlyChanges ? "1" : "0"));
        return onlyChanges;
    }
    // Recorded only: no state is kept and the written texts do not change.
    bool SetTriggerOnEdge(bool onEdge) override {
        mCalls.push_back(std::string("edge ") + (onEdge ? "1" : "0"));
        return onEdge;
    }

    std::string mText = "TR OF;TR FE;";
    std::vector<std::string> mDelaySteps;
    std::vector<std::string> mWidthSteps;
    // One list for all recorded calls, so their order across methods can be checked. The
    // initialisation and gater writes leave no entry.
    std::vector<std::string> mCalls;
    bool mComments = false;
    bool mOnlyChanges = true;
    bool mThrowOnWrite = false;

private:
    static int32_t WriteEntry(std::ostream& stream, const std::vector<std::string>& entries,
                              uint32_t index) {
        // Index 0 has to be ruled out first, as index - 1 would wrap around. With two entries,
        // index 2 writes entries[1] and index 3 writes nothing.
        if (index >= 1 && index <= entries.size()) {
            stream << entries[index - 1];
        }
        // The result is 0 for a missing entry too; only the untouched stream tells the caller that
        // the entries have run out.
        return 0;
    }
};

class ControlWith final : public IDDGControlInterface {
public:
    explicit ControlWith(ICommandGenerator* generator) : mGenerator(generator) {}
    ICommandGenerator* GetCommandGenerator() override { return mGenerator; }

    // Only the generator is used by the callers these tests drive.
    uint32_t SetGateTime(uint64_t, uint64_t) override { return kNotSupported; }
    uint32_t SetExternalOutputTime(uint32_t, uint64_t, uint64_t) override { return kNotSupported; }
    // The getters leave their reference arguments unwritten, so a caller must look at the result
    // before reading them.
    uint32_t GetGateTime(uint64_t&, uint64_t&) override { return kNotSupported; }
    uint32_t GetExternalOutputTime(uint32_t, uint64_t&, uint64_t&) override {
        return kNotSupported;
    }
    uint32_t SetExternalOutputEnabled(uint32_t, uint8_t) override { return kNotSupported; }
    uint32_t GetExternalOutputEnabled(uint32_t, uint8_t&) override { return kNotSupported; }
    uint32_t SetExternalOutputPolarity(uint32_t, int32_t) override { return kNotSupported; }
    uint32_t GetExternalOutputPolarity(uint32_t, int32_t&) override { return kNotSupported; }
    uint32_t SetExternalTriggerTermination(int32_t) override { return kNotSupported; }
    uint32_t GetExternalTriggerTermination(int32_t&) override { return kNotSupported; }
    uint32_t GetNumberExternalOutputs(uint32_t&) override { return kNotSupported; }
    uint32_t SetExternalOutputStepEnabled(uint32_t, uint8_t) override { return kNotSupported; }
    uint32_t GetExternalOutputStepEnabled(uint32_t, uint8_t&) override { return kNotSupported; }
    uint32_t SetOpticalWidthEnabled(uint8_t) override { return kNotSupported; }
    uint32_t GetOpticalWidthEnabled(uint8_t&) override { return kNotSupported; }

private:
    // Not owned: nothing here deletes it, so the generator must outlive its use through this
    // object. A null pointer is handed out as it is.
    ICommandGenerator* mGenerator;
};

}  // namespace OrvelTest
