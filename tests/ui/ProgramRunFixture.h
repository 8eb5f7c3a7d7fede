// The program over the real engine on a copy of the default simulated camera, clicked as a user
// would: the fixture of the tests that run calibrations, whole or in part.
#pragma once

#include "SimulatedCameraFixture.h"

#include <QLabel>
#include <QTest>

#include "support/ScopedTimeScale.h"
#include "ui/BrixelProgram.h"
#include "ui/EngineAdapter.h"
#include "ui/RunClock.h"

namespace UiTest {

// A run waits an hour or so of camera time; this many times faster the waits pass in seconds and
// the run takes as long as the simulator needs to make its frames (minutes on a busy machine).
// Not much faster: the engine gives an acquisition ten minutes of camera time to cover that.
inline constexpr double kRunTimeScale = 200.0;
// The real time a whole run may take: the thread sanitizer makes every step several times slower.
#if defined(__SANITIZE_THREAD__)
inline constexpr int kRunLimitMs = 2'700'000;
#else
inline constexpr int kRunLimitMs = 900'000;
#endif

class ProgramRunTest : public SimulatedCameraTest {
protected:
    ProgramRunTest() : SimulatedCameraTest("200") {}

    void SetUp() override {
        if (const char* missing = TEngineAdapter::MissingOperation()) {
            GTEST_SKIP() << "the calibration engine does not offer " << missing << " yet";
        }
        AttachSystem();
    }
    // The simulated camera the program finds: a copy of the default camera.
    virtual void AttachSystem() { Attach(WriteSystem(mDirectory.Path(), 1)); }

    void StartProgram() {
        mProgram = std::make_unique<TBrixelProgram>(
            TFrontEndServices{mMessages, mRunClock, &TEngineAdapter::Make});
        mMessages.WatchMainWindow(&Window());
        mSelector.Arm(&Window());
        mProgram->Start();
        ASSERT_EQ(Window().messagePanel1->text().toStdString(), "Initialised");
    }
    TBrixelFrontEnd& Window() { return mProgram->MainWindow(); }

    // Clicks "Calibrate EM Gain" and answers Yes to the start; connects again when needed.
    void ClickStart() {
        mSelector = TSelectorScript{};
        mSelector.Arm(&Window());
        mMessages.Answer(TMessageAnswer::yes);
        QTest::mouseClick(Window().pb_calibrate, Qt::LeftButton);
        ASSERT_TRUE(Window().IsRunActive());
    }
    std::filesystem::path ResultPath() const {
        for (const auto& entry : std::filesystem::directory_iterator(mDirectory.Path())) {
            if (entry.path().extension() == ".emc") {
                return entry.path();
            }
        }
        return {};
    }
    std::string ResultFile() const {
        const std::filesystem::path path = ResultPath();
        return path.empty() ? "" : ReadZlibFile(path);
    }

    // Every box shown so far, for the message of a failed expectation.
    std::string Boxes() const {
        std::string all;
        for (const TBox& box : mMessages.Boxes()) {
            all += "[" + box.caption + "] " + box.text + "\n";
        }
        return all;
    }

    OrvelTest::ScopedTimeScale mScale{kRunTimeScale};
    TSystemRunClock mRunClock;
    std::unique_ptr<TBrixelProgram> mProgram;
};

}  // namespace UiTest
