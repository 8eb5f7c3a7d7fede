// The engine's measuring steps (linear check, gain range, temperature variance) over a simulated
// camera connected the front end's way, on a fast clock: a probe that opens the profile lists and
// speed tables, a progress sink that records what it is shown, and a beep counter.
#pragma once

#include "EngineCameraFixture.h"
#include "EngineProbe.h"
#include "RecordingLogger.h"
#include "engine/BeepSink.h"
#include "engine/DualProgress.h"
#include "support/ScopedTimeScale.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <functional>
#include <iostream>
#include <string>
#include <vector>

namespace engine_test {

class TStepProgress : public TDualProgress {
public:
    int32_t SetProgress(uint32_t, uint32_t) override { return 0; }
    int32_t SetMainProgress(uint32_t percent) override {
        mMain.push_back(percent);
        if (mOnMain) {
            mOnMain(percent);
        }
        return 0;
    }
    int32_t SetSubProgress(uint32_t percent) override {
        mSub.push_back(percent);
        if (mOnSub) {
            mOnSub(percent);
        }
        return 0;
    }
    int32_t SetTimeLeft(uint32_t seconds) override {
        mSeconds.push_back(seconds);
        return 0;
    }
    // The main levels after the stabilisation's 10: one per finished profile.
    std::vector<uint32_t> ProfileLevels() const {
        std::vector<uint32_t> levels;
        bool seenTen = false;
        for (uint32_t level : mMain) {
            if (seenTen && level > 10) {
                levels.push_back(level);
            }
            seenTen = seenTen || level == 10;
        }
        return levels;
    }

    std::vector<uint32_t> mMain;
    std::vector<uint32_t> mSub;
    std::vector<uint32_t> mSeconds;
    std::function<void(uint32_t)> mOnMain;
    std::function<void(uint32_t)> mOnSub;
};

template <class Base>
class MeasuringStepTest : public Base {
protected:
    void SetUp() override {
        Base::SetUp();
        if (this->IsSkipped()) {
            return;
        }
        ASSERT_EQ(this->Connect(mEngine), 0);
        SetBeepSink([this] { ++mBeeps; });
        mLogger.mTexts.clear();
    }
    void TearDown() override {
        if (this->HasFailure()) {
            // What the engine logged explains most failures of a long step.
            for (const std::string& text : mLogger.mTexts) {
                std::cout << text << "\n";
            }
        }
        SetBeepSink({});
        // The fixture shuts the SDK down itself.
        mEngine.Detach();
        Base::TearDown();
    }

    // Keeps the first `count` EM speeds of channel 0 and no other channel, so a step measures
    // only those profiles.
    void KeepSpeeds(std::size_t count) {
        ASSERT_FALSE(mEngine.GetHSSpeeds().empty());
        ASSERT_GE(mEngine.GetHSSpeeds()[0].size(), count);
        mEngine.mHSSpeeds.resize(1);
        mEngine.mHSSpeeds[0].resize(count);
        mEngine.miTotalHSSpeeds = static_cast<int32_t>(count);
    }
    bool Logged(const std::string& part) const {
        return std::any_of(
            mLogger.mTexts.begin(), mLogger.mTexts.end(),
            [&](const std::string& text) { return text.find(part) != std::string::npos; });
    }
    std::size_t CountLogged(const std::string& part) const {
        return static_cast<std::size_t>(std::count_if(
            mLogger.mTexts.begin(), mLogger.mTexts.end(),
            [&](const std::string& text) { return text.find(part) != std::string::npos; }));
    }

    // The steps' waits (the temperature's settling, the frames of each profile) are camera time;
    // what they check holds at this scale on a loaded machine too.
    OrvelTest::ScopedTimeScale mScale{1000.0};
    TRecordingLogger mLogger;
    TStepProgress mProgress;
    TEngineProbe mEngine{&mLogger, nullptr, &mProgress};
    std::atomic<int> mBeeps{0};
};

}  // namespace engine_test
