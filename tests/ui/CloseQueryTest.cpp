// The close query in every state of a run, and the busy animation of the 100 ms tick. A close
// that lets the window go must leave no worker using the engine or the window.
#include <gtest/gtest.h>

#include <QLabel>
#include <QTimer>

#include "FrontEndFixture.h"
#include "ui/BrixelArtwork.h"

namespace UiTest {
namespace {

// Asks the window to close while a run is held at a chosen point, and checks whether it asks, what
// it stops and that it waits. The scripts block a step either in WaitForStop, which ends when the
// engine is stopped, or on an atomic flag that the test releases. Close blocks the test until the
// run is over, so whatever must happen meanwhile is queued on the event loop beforehand. After
// Close has returned true, the engine must be gone.
class CloseQueryTest : public FrontEndTest {
protected:
    // Starts a run on the worker whose existing calibration needs renewing.
    void StartRun(std::function<void(TScriptedEngine&)> script) {
        // The script is copied into the function, since that is stored and used when the engine is
        // made. It is applied after the linear check is set, so a script could replace that step
        // as well.
        Connect([script](TScriptedEngine& engine) {
            engine.linearCheck = []() -> int { throw TOrvelException("renew", 10006); };
            script(engine);
        });
        mMessages.Answer(TMessageAnswer::yes);
        mWindow->pb_calibrateClick();
        ASSERT_TRUE(mWindow->IsRunActive());
    }
    bool Close() {
        bool canClose = false;
        mWindow->FormCloseQuery(canClose);
        return canClose;
    }
    // A close that waits for the run: the run is over, its engine gone, the window may close.
    void ExpectClosedAfterTheRun() {
        // No pumping comes before these checks: the run must already be over when Close returns.
        EXPECT_FALSE(mWindow->IsRunActive());
        EXPECT_EQ(mWindow->Engine(), nullptr);
        EXPECT_TRUE(mRecord->destroyed);
        EXPECT_EQ(Caption(), "Calibrate EM Gain");
    }
    // Lets a blocked scripted step go on once the close is waiting.
    void ReleaseSoon(std::atomic<bool>& release) {
        // The flag is set from the event loop, so this works only if the waiting close keeps
        // handling events. The window is the timer's context, which drops the timer if the window
        // is destroyed first.
        QTimer::singleShot(50, mWindow.get(), [&release] { release = true; });
    }
    // Polled on the worker by the scripted steps. Being static, it can be called from scripts that
    // do not capture the test.
    static void WaitFor(const std::atomic<bool>& flag) {
        while (!flag) {
            SleepMilliseconds(1);
        }
    }
};

TEST_F(CloseQueryTest, WithoutARunClosesAtOnceWithoutAQuestion) {
    EXPECT_TRUE(Close()) << "no engine";
    Connect();
    EXPECT_TRUE(Close()) << "an idle camera";
    EXPECT_TRUE(mRecord->destroyed) << "the camera is let go";
    EXPECT_TRUE(mMessages.Last("Close").text.empty());
}

TEST_F(CloseQueryTest, NoLeavesTheWindowTheRunAndTheStatusAsTheyWere) {
    StartRun([](TScriptedEngine& e) { e.gainRange = [&e] { return e.WaitForStop(); }; });
    ASSERT_TRUE(PumpUntil([this] { return mEngine->IsWaiting(); }));
    // Kept for comparison after the refusal: answering no must not leave the closing message in
    // the status panels.
    const std::string status = Status();
    mMessages.Answer(TMessageAnswer::no);
    EXPECT_FALSE(Close());
    EXPECT_EQ(mMessages.Last("Close").text, "Calibration is running! Do you wish to close?");
    EXPECT_EQ(mMessages.Last("Close").buttons, TMessageButtons::yesNo);
    EXPECT_EQ(Status(), status);
    EXPECT_TRUE(mEngine->IsRunning());
    EXPECT_NE(mWindow->Engine(), nullptr);
    EXPECT_EQ(Caption(), "Stop");
    // The step would otherwise wait for ever, and TearDown waits for the run to end.
    mEngine->Stop();
}

TEST_F(CloseQueryTest, YesMidStepStopsTheStepAndClosesAfterTheExitSteps) {
    StartRun([](TScriptedEngine& e) { e.gainRange = [&e] { return e.WaitForStop(); }; });
    ASSERT_TRUE(PumpUntil([this] { return mEngine->IsWaiting(); }));
    std::string statusBehindTheStopBox;
    // Reads the status while the stop box is up, because the closing message is no longer there
    // once the run has restored the window.
    mMessages.onShow = [&](const TBox& box) {
        if (box.caption == "Stopped") {
            statusBehindTheStopBox = Status();
        }
    };
    mMessages.Answer(TMessageAnswer::yes);
    EXPECT_TRUE(Close());
    EXPECT_EQ(statusBehindTheStopBox, "Closing application...|Please Wait");
    // The interrupted step still has its time line, and the run goes no further than task 2.
    EXPECT_EQ(mMessages.Last("Stopped").text,
              "Run 0: Measuring EM Gain Range Time = 0m 0s\nCalibration Stopped!");
    EXPECT_FALSE(mRecord->Called("MeasureTemperatureVariance"));
    ExpectClosedAfterTheRun();
}

TEST_F(CloseQueryTest, WhileStoppingClosesWithoutAQuestionOnceTheRunHasEnded) {
    std::atomic<bool> release{false};
    StartRun([&release](TScriptedEngine& e) {
        // Takes the stop but does not return until released, which keeps the engine in its
        // stopping state while the close is requested.
        e.gainRange = [&e, &release] {
            e.WaitForStop();
            WaitFor(release);  // winds down slowly
            return 1;
        };
    });
    ASSERT_TRUE(PumpUntil([this] { return mEngine->IsWaiting(); }));
    mMessages.Answer(TMessageAnswer::yes);
    mWindow->pb_calibrateClick();  // Stop, Yes
    ASSERT_TRUE(mEngine->IsStopping());
    // Has to be queued before Close, which does not return until the step has ended.
    ReleaseSoon(release);
    EXPECT_TRUE(Close());
    // The user has already agreed to the stop, so the close only waits. The run's own stop box
    // still appears.
    EXPECT_TRUE(mMessages.Last("Close").text.empty());
    EXPECT_FALSE(mMessages.Last("Stopped").text.empty());
    ExpectClosedAfterTheRun();
}

TEST_F(CloseQueryTest, InTaskFourTheRunCompletesItsWritingBeforeTheWindowCloses) {
    std::atomic<bool> inTaskFour{false};
    std::atomic<bool> release{false};
    StartRun([&](TScriptedEngine& e) {
        // Blocks inside the calculation of task 4, where the engine counts as not running a step.
        // The close therefore has nothing to stop and must let the calculation and the writing
        // finish.
        e.coefficients = [&] {
            inTaskFour = true;
            WaitFor(release);
            return 0;
        };
    });
    ASSERT_TRUE(PumpUntil([&] { return inTaskFour.load(); }));
    ReleaseSoon(release);
    EXPECT_TRUE(Close());
    EXPECT_TRUE(mMessages.Last("Close").text.empty()) << "no step runs: nothing to ask";
    EXPECT_TRUE(mRecord->Called("WriteCoefficients"));
    EXPECT_FALSE(mMessages.Last("Calibration Complete").text.empty());
    ExpectClosedAfterTheRun();
}

// The close arrives during the reconfiguration, before the linear check has begun. The wish to
// stop must survive until that step starts, or the step would wait with nobody left to stop it.
TEST_F(CloseQueryTest, ACloseBetweenStepsStopsTheNextStep) {
    std::atomic<bool> reconfiguring{false};
    std::atomic<bool> release{false};
    std::atomic<bool> rescued{false};
    // Connects directly because here the linear check is itself the step to be stopped, not one
    // that asks for renewal.
    Connect([&](TScriptedEngine& e) {
        e.reconfigure = [&] {
            reconfiguring = true;
            WaitFor(release);
            return 0;
        };
        e.linearCheck = [&e] { return e.WaitForStop(); };
    });
    mMessages.Answer(TMessageAnswer::yes);
    mWindow->pb_calibrateClick();
    ASSERT_TRUE(PumpUntil([&] { return reconfiguring.load(); }));
    ReleaseSoon(release);
    // Should the close not reach the check, this ends the run so the test fails instead of hanging.
    QTimer::singleShot(10000, mWindow.get(), [this, &rescued] {
        // The engine may already have been released when the timer fires.
        if (mWindow->Engine() != nullptr) {
            rescued = true;
            mWindow->Engine()->Stop();
        }
    });
    EXPECT_TRUE(Close());
    EXPECT_FALSE(rescued);
    // The time line shows that the linear check was started and then stopped, not skipped.
    EXPECT_EQ(mMessages.Last("Stopped").text,
              "Run 0: Linear Check Time = 0m 0s\nCalibration Stopped!");
    ExpectClosedAfterTheRun();
}

TEST_F(CloseQueryTest, TheAnimationTurnsOneToEightWhileAStepRunsAndRestsOnPictureZero) {
    StartRun([](TScriptedEngine& e) { e.gainRange = [&e] { return e.WaitForStop(); }; });
    ASSERT_TRUE(PumpUntil([this] { return mEngine->IsWaiting(); }));
    const QList<QPixmap> pictures = MakeBusyAnimationImages();
    // Both sides are brought to one pixel format, since images in different formats do not compare
    // equal.
    const auto shown = [this] {
        return mWindow->busyAnimationImage->pixmap().toImage().convertToFormat(
            QImage::Format_ARGB32);
    };
    std::vector<int32_t> frames;
    // Ten ticks give nine steps, more than the eight pictures of one turn, so the jump from 8 back
    // to 1 is covered wherever the sequence begins.
    for (int tick = 0; tick < 10; ++tick) {
        mWindow->busyAnimationTimerTimer();
        frames.push_back(mWindow->AnimationFrame());
        if (frames.size() == 3) {
            EXPECT_EQ(shown(),
                      pictures[frames.back()].toImage().convertToFormat(QImage::Format_ARGB32));
        }
    }
    const int32_t first = frames[0];
    for (std::size_t i = 1; i < frames.size(); ++i) {
        // The next picture is the last one modulo 8, plus 1: 3 gives 4, 7 gives 8, and 8 gives 1.
        // The first value is not assumed, because the window's own timer may have ticked already.
        EXPECT_EQ(frames[i], frames[i - 1] % 8 + 1) << "tick " << i << " after " << first;
    }
    mEngine->Stop();
    ASSERT_TRUE(PumpUntil([this] { return !mWindow->IsRunActive(); }));
    // The first tick after the run puts the picture back to 0, which the turning sequence itself
    // leaves out.
    mWindow->busyAnimationTimerTimer();
    EXPECT_EQ(mWindow->AnimationFrame(), 0);
    EXPECT_EQ(shown(), pictures[0].toImage().convertToFormat(QImage::Format_ARGB32));
}

}  // namespace
}  // namespace UiTest
