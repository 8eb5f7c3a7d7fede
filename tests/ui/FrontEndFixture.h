// A main window over scripted services in a fresh working directory: its camera search answers
// what the test says and its engine is a TScriptedEngine.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>

#include "UiTestSupport.h"
#include "support/ScopedEnvironment.h"
#include "support/ScopedWorkingDirectory.h"
#include "ui/BrixelFrontEnd.h"
#include "ui/ZlibFileStream.h"

namespace UiTest {

// Puts the real main window on scripted messages, clock, camera search and engine. SetUp sets the
// clock, builds the window and opens its log window; a test then calls Connect, which stores its
// script and initialises the camera. The engine factory in Services applies that script before
// handing the engine over, so each step is in place before the window can call it. TearDown waits
// for a run still going before it destroys the window.
class TTestFrontEnd : public TBrixelFrontEnd {
public:
    using TBrixelFrontEnd::TBrixelFrontEnd;
    // Stands in for the search and the selector: 0 is the first camera, and the failure tests use
    // -1 and -10.
    int SelectCamera() override { return chosen; }
    int chosen = 0;
};

class FrontEndTest : public ::testing::Test {
protected:
    // The environment is set before any window or engine exists, and the application before the
    // first widget.
    FrontEndTest() : mTimeScale("ORVEL_TIME_SCALE", "1000") { Application(); }

    void SetUp() override {
        mClock.SetSeconds(86400);
        mWindow = std::make_unique<TTestFrontEnd>(Services());
        mMessages.WatchMainWindow(mWindow.get());
        mWindow->CreateLogWindow();
    }
    void TearDown() override {
        if (mWindow) {
            // The worker uses the window and the engine, so neither may be destroyed while it
            // runs.
            mWindow->WaitForRunEnd();
        }
        mWindow.reset();
    }

    TFrontEndServices Services() {
        return {mMessages, mClock, [this](TLogger*, TDualProgress* progress) {
                    auto engine = std::make_unique<TScriptedEngine>(mRecord, progress);
                    // The window takes ownership on return. This plain pointer only lets a test
                    // reach the engine, and it is valid no longer than the window keeps it.
                    mEngine = engine.get();
                    if (mPrepare) {
                        mPrepare(*engine);
                    }
                    return engine;
                }};
    }

    // Connects the scripted camera; the engine is scripted by `prepare` as it is made.
    void Connect(std::function<void(TScriptedEngine&)> prepare = nullptr) {
        // Stays stored, so a later initialisation in the same test scripts its new engine in the
        // same way.
        mPrepare = std::move(prepare);
        ASSERT_EQ(mWindow->InitialiseCamera(), 0);
    }

    // Confirms a start and waits for the run to end.
    void RunToEnd() {
        mMessages.Answer(TMessageAnswer::yes);
        mWindow->pb_calibrateClick();
        ASSERT_TRUE(PumpUntil([this] { return !mWindow->IsRunActive(); }));
    }

    std::string Status() const {
        return mWindow->messagePanel1->text().toStdString() + "|" +
               mWindow->messagePanel2->text().toStdString();
    }
    std::string CameraInfo() const { return mWindow->cameraInfoLog->toPlainText().toStdString(); }
    std::string Caption() const { return mWindow->pb_calibrate->text().toStdString(); }
    std::string FileText(const std::string& name) const {
        return ReadZlibFile(mDirectory.Path() / name);
    }
    std::string LogName(int32_t number) const {
        return "X-9701-EMCalibration" + std::to_string(number) + ".log";
    }

    OrvelTest::ScopedEnvironment mTimeScale;
    OrvelTest::FreshWorkingDirectory mDirectory{"orvel_ui_"};
    TScriptedMessages mMessages;
    TScriptedClock mClock;
    std::shared_ptr<TEngineRecord> mRecord = std::make_shared<TEngineRecord>();
    std::function<void(TScriptedEngine&)> mPrepare;
    TScriptedEngine* mEngine = nullptr;
    // Declared last, so it would be destroyed before the messages, clock and record its services
    // refer to, even without the reset in TearDown.
    std::unique_ptr<TTestFrontEnd> mWindow;
};

}  // namespace UiTest
