// Support of the front end's tests: an offscreen application, a message service that records
// every box and answers from a script, a run clock the test sets, a scripted calibration engine
// and a wait that keeps the GUI thread working.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include <QApplication>
#include <QDateTime>
#include <QWidget>

#include "engine/DualProgress.h"
#include "ui/CalibrationEngine.h"
#include "ui/MessageService.h"
#include "ui/RunClock.h"
#include "util/Clock.h"
#include "util/OrvelException.h"

namespace UiTest {

// The one application of the test program, on the offscreen platform. It is created at first
// use and destroyed when the test program's tests have ended (UiTestEnvironment.cpp), before
// Qt's own statics go at exit.
std::unique_ptr<QApplication>& ApplicationHolder();
// Points the XDG folders (configuration, data, cache, run time) of this process into a
// temporary folder of its own, removed with the application.
void UseTemporaryXdgFolders();

inline QApplication& Application() {
    std::unique_ptr<QApplication>& holder = ApplicationHolder();
    if (!holder) {
        static int argc = 1;
        static char name[] = "test_ui";
        static char* argv[] = {name, nullptr};
        // A test that runs itself again under xvfb-run asks for the X display.
        if (qEnvironmentVariableIsEmpty("ORVEL_UI_XVFB_CHILD")) {
            qputenv("QT_QPA_PLATFORM", "offscreen");
        }
        UseTemporaryXdgFolders();
        holder = std::make_unique<QApplication>(argc, argv);
    }
    return *holder;
}

// The argument that makes this test program run only the current test, for a test that runs
// itself again in a child process.
inline QString OnlyThisTest() {
    const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
    return QString("--gtest_filter=%1.%2").arg(info->test_suite_name(), info->name());
}

// Keeps the GUI thread working until `done` holds or a generous real-time limit passes. It rests
// a millisecond between rounds, as the front end's own waits do: processEvents returns at once
// when nothing is queued, and without the rest the loop would spin through Qt's and GLib's polling
// and take a core from the camera and engine threads it waits for.
inline bool PumpUntil(const std::function<bool()>& done, int limitMs = 20000) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        QApplication::processEvents(QEventLoop::AllEvents, 5);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

struct TBox {
    std::string text;
    std::string caption;
    TMessageButtons buttons;
    bool mainWindowVisible;
};

class TScriptedMessages : public IMessageService {
public:
    TMessageAnswer Show(QWidget* /*owner*/, const QString& text, const QString& caption,
                        TMessageButtons buttons) override {
        TBox box{text.toStdString(), caption.toStdString(), buttons,
                 mMainWindow != nullptr && mMainWindow->isVisible()};
        {
            const std::scoped_lock lock(mLock);
            mBoxes.push_back(box);
        }
        if (onShow) {
            onShow(box);
        }
        if (buttons == TMessageButtons::ok) {
            return TMessageAnswer::ok;
        }
        const std::scoped_lock lock(mLock);
        if (mAnswers.empty()) {
            return TMessageAnswer::yes;
        }
        const TMessageAnswer answer = mAnswers.front();
        mAnswers.pop_front();
        return answer;
    }
    QString ChooseExistingFile(QWidget*, const QString&) override { return mFile; }

    void Answer(TMessageAnswer answer) { mAnswers.push_back(answer); }
    std::vector<TBox> Boxes() const {
        const std::scoped_lock lock(mLock);
        return mBoxes;
    }
    std::vector<std::string> Captions() const {
        std::vector<std::string> captions;
        for (const TBox& box : Boxes()) {
            captions.push_back(box.caption);
        }
        return captions;
    }
    // The box of that caption last shown ("" text when none).
    TBox Last(const std::string& caption) const {
        TBox found{"", "", TMessageButtons::ok, false};
        for (const TBox& box : Boxes()) {
            if (box.caption == caption) {
                found = box;
            }
        }
        return found;
    }
    void Clear() {
        const std::scoped_lock lock(mLock);
        mBoxes.clear();
    }
    void WatchMainWindow(QWidget* window) { mMainWindow = window; }

    QString mFile;
    // Called as each box is shown (GUI thread), to look at the window behind it.
    std::function<void(const TBox&)> onShow;

private:
    mutable std::mutex mLock;
    std::vector<TBox> mBoxes;
    std::deque<TMessageAnswer> mAnswers;
    QWidget* mMainWindow = nullptr;
};

class TScriptedClock : public IRunClock {
public:
    TPerformanceTime Now() override {
        TPerformanceTime time;
        time.mMicroseconds = mMicroseconds.load();
        return time;
    }
    QDateTime LocalNow() override { return mLocal; }
    void SetSeconds(uint64_t seconds) { mMicroseconds = seconds * 1000000u; }
    void Advance(uint64_t seconds) { mMicroseconds += seconds * 1000000u; }
    void AdvanceMicroseconds(uint64_t microseconds) { mMicroseconds += microseconds; }

    std::atomic<uint64_t> mMicroseconds{0};
    QDateTime mLocal{QDate(2026, 12, 12), QTime(9, 5, 3, 70)};
};

// What a scripted engine was asked, kept beyond the engine's life.
struct TEngineRecord {
    std::mutex lock;
    std::vector<std::string> calls;
    std::atomic<bool> destroyed{false};
    int32_t connectedIndex = -1;

    void Add(const std::string& call) {
        const std::scoped_lock guard(lock);
        calls.push_back(call);
    }
    bool Called(const std::string& call) {
        const std::scoped_lock guard(lock);
        for (const std::string& c : calls) {
            if (c == call) {
                return true;
            }
        }
        return false;
    }
};

// An engine whose steps answer what the test scripts; a step may also block until a stop.
class TScriptedEngine : public ICalibrationEngine {
public:
    using TStep = std::function<int()>;

    TScriptedEngine(std::shared_ptr<TEngineRecord> record, TDualProgress* progress)
        : mRecord(std::move(record)), mProgress(progress) {}
    ~TScriptedEngine() override { mRecord->destroyed = true; }

    int Connect(int32_t cameraIndex, bool) override {
        mRecord->connectedIndex = cameraIndex;
        mRecord->Add("Connect");
        return connect ? connect() : 0;
    }
    int ReportCamera(std::ostream& stream, bool) override {
        stream << "Serial      = X-" << serial << "\nModel       = QU8C97_BV\n" << moreReport;
        return 0;
    }
    int32_t GetSerialNumber() const override { return serial; }
    int Stop() override {
        const std::scoped_lock lock(mLock);
        if (mRunning) {
            mStopping = true;
        }
        mChanged.notify_all();
        return 0;
    }
    bool IsRunning() const override {
        const std::scoped_lock lock(mLock);
        return mRunning && !mStopping;
    }
    bool IsStopping() const override {
        const std::scoped_lock lock(mLock);
        return mStopping;
    }
    int ClearProfiles() override { return Record("ClearProfiles", nullptr); }
    void SetAbortOnLinearCheck(bool) override { mRecord->Add("SetAbortOnLinearCheck"); }
    void SetVerifyProfiles(bool) override { mRecord->Add("SetVerifyProfiles"); }
    int32_t GetFitTemperature() const override { return -65; }
    int ReconfigureAmpRestore() override { return Record("ReconfigureAmpRestore", reconfigure); }
    int LinearCheck(int32_t, bool) override { return Step("LinearCheck", linearCheck); }
    int MeasureGainRange() override { return Step("MeasureGainRange", gainRange); }
    int MeasureTemperatureVariance() override {
        return Step("MeasureTemperatureVariance", temperatureVariance);
    }
    int CalculateCoefficients() override { return Record("CalculateCoefficients", coefficients); }
    int WriteCoefficients() override { return Record("WriteCoefficients", writeCoefficients); }
    int SwitchLEDsOff() override { return Record("SwitchLEDsOff", ledsOff); }
    int RestoreOriginalAmpRestoreValues() override {
        return Record("RestoreOriginalAmpRestoreValues", nullptr);
    }
    void WriteReport(std::ostream& stream) const override {
        stream << "Camera Serial Number = " << serial << "\nreport";
    }

    // Blocks the calling step until the test asks it to stop; answers 1 then.
    int WaitForStop() {
        std::unique_lock lock(mLock);
        mWaiting = true;
        mChanged.notify_all();
        mChanged.wait(lock, [this] { return mStopping; });
        return 1;
    }
    bool IsWaiting() const {
        const std::scoped_lock lock(mLock);
        return mWaiting;
    }

    int32_t serial = 9701;
    std::string moreReport;  // lines after the report's first two
    TStep connect;
    TStep linearCheck;
    TStep gainRange;
    TStep temperatureVariance;
    TStep writeCoefficients;
    TStep reconfigure;   // not a measurement step: a stop request does not reach it
    TStep coefficients;  // the same
    TStep ledsOff;
    TDualProgress* Progress() const { return mProgress; }

private:
    int Record(const std::string& name, const TStep& step) {
        mRecord->Add(name);
        return step ? step() : 0;
    }
    int Step(const std::string& name, const TStep& step) {
        {
            const std::scoped_lock lock(mLock);
            mRunning = true;
        }
        int result = 0;
        try {
            result = Record(name, step);
        } catch (...) {
            const std::scoped_lock lock(mLock);
            mRunning = false;
            throw;
        }
        const std::scoped_lock lock(mLock);
        if (mStopping) {
            result = 1;
        }
        mRunning = false;
        mStopping = false;
        mWaiting = false;
        return result;
    }

    std::shared_ptr<TEngineRecord> mRecord;
    TDualProgress* mProgress;
    mutable std::mutex mLock;
    std::condition_variable mChanged;
    bool mRunning = false;
    bool mStopping = false;
    bool mWaiting = false;
};

}  // namespace UiTest
