// TBrixelFrontEnd: the utility's main window. It connects one camera (camera initialisation and
// selection), starts and stops a calibration run on its worker thread, shows the progress the
// engine reports and logs every text into the run's compressed log file. It is the engine's
// TLogger and TDualProgress.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include <QList>
#include <QPixmap>
#include <QWidget>

#include "engine/DualProgress.h"
#include "engine/Logger.h"
#include "ui/CalibrationEngine.h"
#include "ui/CalibrationLogFiles.h"
#include "util/Clock.h"
#include "util/Event.h"

class IMessageService;
class IRunClock;
class QFrame;
class QGroupBox;
class QLabel;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QTimer;
class TBrixelLogWindow;

// Starts a thread running `work`; throws std::system_error when it cannot.
using TThreadStarter = std::function<std::thread(std::function<void()> work)>;

// What the window reaches outside itself; the program passes the real ones, tests scripted ones.
struct TFrontEndServices {
    IMessageService& messages;
    IRunClock& clock;
    TEngineFactory makeEngine;
    TThreadStarter startThread = [](std::function<void()> work) {
        return std::thread(std::move(work));
    };
};

class TBrixelFrontEnd : public QWidget, public TLogger, public TDualProgress {
    Q_OBJECT
public:
    static constexpr int kClientWidth = 490;
    static constexpr int kClientHeight = 295;

    explicit TBrixelFrontEnd(TFrontEndServices services, QWidget* owner = nullptr);
    ~TBrixelFrontEnd() override;

    // TDualProgress: each stores its value under mLock; returns 0.
    int32_t SetProgress(uint32_t mainPercent, uint32_t subPercent) override;
    int32_t SetMainProgress(uint32_t percent) override;
    int32_t SetSubProgress(uint32_t percent) override;
    int32_t SetTimeLeft(uint32_t seconds) override;
    // TLogger: writes the text and a line feed into the run log, opening one when none is open.
    // Throws TToolError when the log cannot be opened or written.
    int32_t Log(const char* text) override;

    int CreateLogWindow();
    // 0 when a camera has been connected, else -1. GUI thread.
    int InitialiseCamera();
    // The chosen camera index, -1 when none was found or supported, -10 when cancelled.
    virtual int SelectCamera();
    // Sets both status lines; any thread.
    int UpdateStatus(const std::string& first, const std::string& second);
    // The no-camera state; releases the engine and the log. Any thread.
    int UpdateControls();
    // The worker thread's procedure: one run, and the note that it has ended.
    void CalibrationThreadProc();
    // One calibration run (worker thread): 0 completed or not needed, 1 stopped, else failed.
    int32_t RunCalibration();

    void pb_calibrateClick();
    void pb_closeClick();
    void pb_helpClick();
    void pb_resetClick();
    void busyAnimationTimerTimer();
    // Pushes every changed progress value, and the animation frame, to its control. GUI thread.
    int UpdateProgressDisplay();
    // Decides whether the window may close. A run is asked to stop (again whenever a step starts,
    // as a step between two others cannot see a request) and the answer waits for its exit steps,
    // serving its boxes meanwhile.
    void FormCloseQuery(bool& canClose);
    void FormKeyPress(int key);

    int OpenLogFile();
    int CloseLogFile();
    void WriteEmcFile();
    void WriteDateTime();
    static std::string GetTaskText(int32_t taskNumber, int32_t taskCount);
    int UpdateOverallProgress();

    // True from a confirmed start until the worker has returned.
    bool IsRunActive() const { return mbRunActive.load(); }
    // Lets the GUI thread work until the run has ended.
    void WaitForRunEnd();
    ICalibrationEngine* Engine() const { return mEngine.get(); }
    TBrixelLogWindow* LogWindow() const { return mLogWindow.get(); }
    int32_t LogNumber() const { return mLogFiles.LogNumber(); }
    bool IsLogOpen() const { return mLogFiles.IsOpen(); }
    int32_t AnimationFrame() const;

    QFrame* topPanel;
    QLabel* logoImage;
    QLabel* lbl_version;
    QLabel* lbl_production;
    QLabel* lbl_debug;
    QGroupBox* cameraInfoPanel;
    QPlainTextEdit* cameraInfoLog;
    QPushButton* pb_calibrate;
    QPushButton* pb_help;
    QPushButton* pb_close;
    QFrame* progressPanel;
    QGroupBox* progressPanel2;
    QLabel* Label1;
    QProgressBar* progressLevel1;
    QLabel* Label2;
    QLabel* lbl_approxTimeLeft;
    QProgressBar* progressLevel2;
    QLabel* Label3;
    QProgressBar* progressLevel3;
    QFrame* bottomPanel;
    QLabel* messagePanel1;
    QLabel* messagePanel2;
    QLabel* busyAnimationImage;
    QTimer* busyAnimationTimer;

protected:
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void BuildControls();
    void ShowProgressPanel(bool show);
    void StartWorker();
    // True while a run is active and pb_calibrate is still its "Stop" button. GUI thread.
    bool IsRunHoldingTheButton() const;
    // Runs `work` on the GUI thread and waits for it; directly when already there. Never called
    // under mLock.
    void OnGui(const std::function<void()>& work);
    // Runs the work the worker has handed over (OnGui), on the GUI thread.
    Q_INVOKABLE void RunGuiWork();
    void ShowBox(const std::string& text, const std::string& caption);
    void SetTaskStatus(int32_t taskNumber, const char* title);
    // Replaces the text of cameraInfoLog and shows its first line; any thread.
    void ShowCameraInfo(const std::string& text);
    int32_t RunPass(std::string& runText);
    int32_t CompletePass(std::string& runText, const TPerformanceTime& runStart);
    // Runs one exit step; a failure of it shows once in an "Error" box and goes no further.
    void RunExitStep(const std::function<void()>& step);
    int32_t EndPassEarly(std::string& runText, int32_t stepResult, const char* errorLine);
    void ReportRunFailure(const std::string& shown, const std::string& logged,
                          const std::string& caption);
    int32_t FinishRun(int32_t result);
    std::string TimeLine(const char* label, const TPerformanceTime& end,
                         const TPerformanceTime& start) const;
    void ShowStartUpFailure(const std::exception* error);

    IMessageService& mMessages;
    IRunClock& mClock;
    TEngineFactory mMakeEngine;
    TThreadStarter mStartThread;

    std::unique_ptr<ICalibrationEngine> mEngine;
    std::unique_ptr<TBrixelLogWindow> mLogWindow;
    TCalibrationLogFiles mLogFiles;
    mutable std::mutex mLock;
    std::string mCalibrateCaption = "Calibrate EM Gain";
    std::atomic<int32_t> mTaskNumber{0};
    uint32_t mTimeLeft = 1;
    uint32_t mShownTimeLeft = 2;
    int32_t mAnimationFrame = 0;
    int32_t mShownAnimationFrame = 1;
    int32_t mMainPercent = 0;
    int32_t mShownMainPercent = 1;
    int32_t mSubPercent = 0;
    int32_t mShownSubPercent = 1;
    int32_t mOverallPercent = 0;
    int32_t mShownOverallPercent = 1;
    int mProgressPanelHeight = 0;
    QList<QPixmap> mBusyAnimationImages;
    QPixmap mTransferBitmap;
    bool mbClosing = false;

    // Work handed to the GUI thread, each with the place for its failure and the event its
    // waiting thread is woken by.
    struct TGuiWork {
        const std::function<void()>* work = nullptr;
        std::exception_ptr* failure = nullptr;
        std::shared_ptr<OrvelUtility::TWaitableSignal> done;
    };
    std::mutex mGuiWorkLock;
    std::deque<TGuiWork> mGuiWork;

    std::thread mWorker;
    std::atomic<bool> mbRunActive{false};
};
