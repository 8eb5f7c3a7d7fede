// The main window: its controls, its buttons and close handling, the progress values the engine
// stores and the 100 ms display of them.
#include "ui/BrixelFrontEnd.h"

#include <exception>
#include <stdexcept>

#include <QApplication>
#include <QCloseEvent>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QIcon>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTextCursor>
#include <QThread>
#include <QTimer>
#include <QVBoxLayout>

#include "api/orvelsdk.h"
#include "engine/BeepSink.h"
#include "ui/BrixelArtwork.h"
#include "ui/BrixelFonts.h"
#include "ui/BrixelFrontEndHelp.h"
#include "ui/BrixelLogWindow.h"
#include "ui/MessageService.h"
#include "util/Clock.h"
#include "util/Event.h"

namespace {

constexpr int kTopPanelHeight = 148;
constexpr int kProgressPanelHeight = 104;
constexpr int kBottomPanelHeight = 37;
constexpr int kLogoWidth = 216;
constexpr int kLogoPictureHeight = 124;
constexpr int kVersionIndent = 8;
constexpr int kCameraInfoMargin = 4;
constexpr int kButtonPanelHeight = 31;
constexpr int kButtonSpacing = 4;
constexpr int kShortButtonPadding = 24;
constexpr int kProgressMargin = 8;
constexpr int kBarHeight = 16;
constexpr int kIconSide = 32;
// The form's font sizes in pixels: the window's, the camera report's and the time left's.
constexpr int kFormFontPixels = 10;
constexpr int kCameraInfoFontPixels = 11;
constexpr int kTimeLeftFontPixels = 9;

QProgressBar* MakeBar(QWidget* parent, const QColor& colour) {
    auto* bar = new QProgressBar(parent);
    bar->setRange(0, 100);
    bar->setValue(0);
    bar->setTextVisible(false);
    bar->setFixedHeight(kBarHeight);
    QPalette palette = bar->palette();
    palette.setColor(QPalette::Highlight, colour);
    bar->setPalette(palette);
    return bar;
}

QFrame* MakePanel(QWidget* parent) {
    auto* panel = new QFrame(parent);
    panel->setFrameShape(QFrame::NoFrame);
    return panel;
}

}  // namespace

TBrixelFrontEnd::TBrixelFrontEnd(TFrontEndServices services, QWidget* owner)
    : QWidget(owner, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                         Qt::MSWindowsFixedSizeDialogHint),
      mMessages(services.messages),
      mClock(services.clock),
      mMakeEngine(std::move(services.makeEngine)),
      mStartThread(std::move(services.startThread)),
      mLogFiles(services.clock) {
    BuildControls();
    OpenSDKProcess();
    SetBeepSink([] { QMetaObject::invokeMethod(qApp, [] { QApplication::beep(); }); });
    mCalibrateCaption = "Calibrate EM Gain";
    mTaskNumber = 0;
    progressPanel->hide();
    mProgressPanelHeight = kProgressPanelHeight;
    setFixedSize(kClientWidth, kClientHeight - mProgressPanelHeight);
    lbl_version->setText(QString("Version %1.%2").arg(4).arg(2));
}

TBrixelFrontEnd::~TBrixelFrontEnd() {
    WaitForRunEnd();
    if (mWorker.joinable()) {
        mWorker.join();
    }
    // The engine's clean-up (cooler off, camera shut down) still needs the SDK's process frame.
    mEngine.reset();
    CloseSDKProcess();
    try {
        mLogFiles.Close();
    } catch (const std::exception&) {
        // Nothing is left to report to at the end of the program.
    }
}

void TBrixelFrontEnd::BuildControls() {
    setWindowTitle("");
    setWindowIcon(QIcon(MakeBrixelIcon(kIconSide)));
    setFont(SansFont(kFormFontPixels));

    topPanel = MakePanel(this);
    topPanel->setFixedHeight(kTopPanelHeight);
    topPanel->setAutoFillBackground(true);
    QPalette white = topPanel->palette();
    white.setColor(QPalette::Window, Qt::white);
    topPanel->setPalette(white);
    logoImage = new QLabel(topPanel);
    logoImage->setFixedSize(kLogoWidth, kLogoPictureHeight);
    logoImage->setPixmap(MakeBrixelLogo(kLogoWidth, kLogoPictureHeight));
    logoImage->setScaledContents(false);
    lbl_version = new QLabel("Version", topPanel);
    lbl_version->setIndent(kVersionIndent);
    lbl_production = new QLabel("Production ", topPanel);
    lbl_production->hide();
    lbl_debug = new QLabel("Debug", topPanel);
    lbl_debug->hide();
    cameraInfoPanel = new QGroupBox("Camera Info", topPanel);
    cameraInfoLog = new QPlainTextEdit(cameraInfoPanel);
    cameraInfoLog->setReadOnly(true);
    cameraInfoLog->setLineWrapMode(QPlainTextEdit::NoWrap);
    cameraInfoLog->setFont(MonospaceFont(kCameraInfoFontPixels));
    pb_calibrate = new QPushButton("Calibrate EM Gain", cameraInfoPanel);
    pb_help = new QPushButton("Help", cameraInfoPanel);
    pb_close = new QPushButton("Close", cameraInfoPanel);

    auto* logoColumn = new QVBoxLayout;
    logoColumn->setContentsMargins(0, 0, 0, 0);
    logoColumn->setSpacing(0);
    logoColumn->addWidget(logoImage);
    logoColumn->addWidget(lbl_version);
    logoColumn->addStretch(1);
    // The two short buttons take their captions' width and the calibrate button the rest, so
    // that "Calibrate EM Gain" fits beside them.
    auto* buttons = new QHBoxLayout;
    buttons->setContentsMargins(0, 0, 0, 0);
    buttons->setSpacing(kButtonSpacing);
    for (QPushButton* button : {pb_help, pb_close}) {
        button->setFixedWidth(button->fontMetrics().horizontalAdvance(button->text()) +
                              kShortButtonPadding);
    }
    buttons->addWidget(pb_calibrate, 1);
    buttons->addWidget(pb_help);
    buttons->addWidget(pb_close);
    auto* buttonPanel = new QWidget(cameraInfoPanel);
    buttonPanel->setFixedHeight(kButtonPanelHeight);
    buttonPanel->setLayout(buttons);
    auto* info = new QVBoxLayout(cameraInfoPanel);
    info->setContentsMargins(kCameraInfoMargin, 0, kCameraInfoMargin, 0);
    info->setSpacing(0);
    info->addWidget(cameraInfoLog, 1);
    info->addWidget(buttonPanel);
    auto* top = new QHBoxLayout(topPanel);
    top->setContentsMargins(0, 0, kCameraInfoMargin, 0);
    top->setSpacing(0);
    top->addLayout(logoColumn);
    top->addWidget(cameraInfoPanel, 1);

    progressPanel = MakePanel(this);
    progressPanel->setFixedHeight(kProgressPanelHeight);
    progressPanel2 = new QGroupBox("Progress", progressPanel);
    Label1 = new QLabel("Overall Progress", progressPanel2);
    progressLevel1 = MakeBar(progressPanel2, QColor(0, 128, 0));
    Label2 = new QLabel("Current Task - Approx Time Left:", progressPanel2);
    lbl_approxTimeLeft = new QLabel("0 min 0 sec", progressPanel2);
    lbl_approxTimeLeft->setFont(SansFont(kTimeLeftFontPixels, true));
    progressLevel2 = MakeBar(progressPanel2, QColor(128, 128, 0));
    Label3 = new QLabel("Current Sub-task", progressPanel2);
    Label3->hide();
    progressLevel3 = MakeBar(progressPanel2, QColor(255, 0, 0));
    progressLevel3->hide();
    // The panel only shows: disabled, it takes no input, and its texts keep their colour.
    QPalette progressColours = progressPanel2->palette();
    for (const QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text}) {
        progressColours.setColor(QPalette::Disabled, role,
                                 progressColours.color(QPalette::Active, role));
    }
    progressPanel2->setPalette(progressColours);
    progressPanel2->setEnabled(false);
    auto* timeRow = new QHBoxLayout;
    timeRow->setSpacing(kButtonSpacing);
    timeRow->addWidget(Label2);
    timeRow->addWidget(lbl_approxTimeLeft, 1);
    auto* progress = new QVBoxLayout(progressPanel2);
    progress->setContentsMargins(kProgressMargin, 0, kProgressMargin, kProgressMargin);
    progress->setSpacing(1);
    progress->addWidget(Label1);
    progress->addWidget(progressLevel1);
    progress->addLayout(timeRow);
    progress->addWidget(progressLevel2);
    progress->addWidget(Label3);
    progress->addWidget(progressLevel3);
    auto* progressOuter = new QVBoxLayout(progressPanel);
    progressOuter->setContentsMargins(kCameraInfoMargin, 0, kCameraInfoMargin, 0);
    progressOuter->addWidget(progressPanel2);

    bottomPanel = MakePanel(this);
    bottomPanel->setFixedHeight(kBottomPanelHeight);
    messagePanel1 = new QLabel("Uninitialised", bottomPanel);
    messagePanel2 = new QLabel("Idle", bottomPanel);
    busyAnimationImage = new QLabel(bottomPanel);
    busyAnimationImage->setFixedSize(35, 37);
    busyAnimationImage->setScaledContents(true);
    mBusyAnimationImages = MakeBusyAnimationImages();
    auto* messages = new QVBoxLayout;
    messages->setContentsMargins(4, 0, 0, 0);
    messages->setSpacing(0);
    messages->addWidget(messagePanel1, 0, Qt::AlignLeft | Qt::AlignTop);
    messages->addWidget(messagePanel2, 0, Qt::AlignLeft | Qt::AlignBottom);
    auto* bottom = new QHBoxLayout(bottomPanel);
    bottom->setContentsMargins(0, 0, 0, 0);
    bottom->addLayout(messages, 1);
    bottom->addWidget(busyAnimationImage);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(topPanel);
    layout->addWidget(progressPanel);
    layout->addStretch(1);
    layout->addWidget(bottomPanel);

    busyAnimationTimer = new QTimer(this);
    busyAnimationTimer->setInterval(100);
    connect(busyAnimationTimer, &QTimer::timeout, this, [this] { busyAnimationTimerTimer(); });
    busyAnimationTimer->start();
    connect(pb_calibrate, &QPushButton::clicked, this, [this] { pb_calibrateClick(); });
    connect(pb_help, &QPushButton::clicked, this, [this] { pb_helpClick(); });
    connect(pb_close, &QPushButton::clicked, this, [this] { pb_closeClick(); });
}

int TBrixelFrontEnd::CreateLogWindow() {
    mLogWindow = std::make_unique<TBrixelLogWindow>(nullptr, mMessages);
    return 0;
}

void TBrixelFrontEnd::OnGui(const std::function<void()>& work) {
    if (QThread::currentThread() == thread()) {
        work();
        return;
    }
    // The work waits in a queue of our own and the event that wakes the GUI thread carries
    // nothing: the hand-over is then made through locks that thread checkers see, and a failure
    // of the work comes back to this thread instead of crossing the event loop.
    auto done = std::make_shared<OrvelUtility::TWaitableSignal>(true, false);
    std::exception_ptr failure;
    {
        const std::scoped_lock lock(mGuiWorkLock);
        mGuiWork.push_back({&work, &failure, done});
    }
    if (!QMetaObject::invokeMethod(this, "RunGuiWork", Qt::QueuedConnection)) {
        const std::scoped_lock lock(mGuiWorkLock);
        std::erase_if(mGuiWork, [&done](const TGuiWork& item) { return item.done == done; });
        throw std::runtime_error("The main window does not take work any more");
    }
    done->Wait(OrvelUtility::kInfiniteWait);
    if (failure) {
        std::rethrow_exception(failure);
    }
}

// One piece of work per event, as each hand-over posts one: the event loop passes between two
// hand-overs, so what one shows (a task's status) is on screen before the next replaces it.
void TBrixelFrontEnd::RunGuiWork() {
    TGuiWork item;
    {
        const std::scoped_lock lock(mGuiWorkLock);
        if (mGuiWork.empty()) {
            return;
        }
        item = mGuiWork.front();
        mGuiWork.pop_front();
    }
    try {
        (*item.work)();
    } catch (...) {
        *item.failure = std::current_exception();
    }
    item.done->Set();
}

void TBrixelFrontEnd::ShowBox(const std::string& text, const std::string& caption) {
    OnGui([&] {
        mMessages.Show(this, QString::fromLatin1(text), QString::fromLatin1(caption),
                       TMessageButtons::ok);
    });
}

int TBrixelFrontEnd::UpdateStatus(const std::string& first, const std::string& second) {
    OnGui([&] {
        messagePanel1->setText(QString::fromLatin1(first));
        messagePanel2->setText(QString::fromLatin1(second));
        bottomPanel->repaint();
    });
    return 0;
}

void TBrixelFrontEnd::ShowCameraInfo(const std::string& text) {
    OnGui([&] {
        cameraInfoLog->clear();
        cameraInfoLog->appendPlainText(QString::fromLatin1(text));
        // Appending scrolls to the end; a report longer than the box opens at its first line.
        cameraInfoLog->moveCursor(QTextCursor::Start);
        cameraInfoLog->ensureCursorVisible();
    });
}

int TBrixelFrontEnd::UpdateControls() {
    OnGui([this] {
        ShowCameraInfo("No Camera Connected");
        UpdateStatus("Uninitialised", "Idle");
        pb_calibrate->setText("Select Camera");
        mEngine.reset();
        try {
            mLogFiles.Close();
        } catch (const std::exception& error) {
            // The log could not be completed; the window still goes to its no-camera state.
            mMessages.Show(this, QString::fromLatin1(error.what()), "Error", TMessageButtons::ok);
        }
    });
    return 0;
}

void TBrixelFrontEnd::ShowProgressPanel(bool show) {
    if (progressPanel->isHidden() != show) {
        return;
    }
    progressPanel->setVisible(show);
    const int height = kClientHeight - (show ? 0 : mProgressPanelHeight);
    setFixedSize(kClientWidth, height);
}

void TBrixelFrontEnd::pb_calibrateClick() {
    const QString caption = pb_calibrate->text();
    if (caption == "Select Camera") {
        InitialiseCamera();
        return;
    }
    if (caption == "Stop") {
        if (mMessages.Show(this, "Are you sure you wish to stop calibration?", "Stop",
                           TMessageButtons::yesNo) != TMessageAnswer::yes) {
            return;
        }
        // The box serves the run's hand-overs: the run may have ended and given the button back
        // meanwhile, and disabling it then would leave it so for good.
        if (!IsRunHoldingTheButton()) {
            return;
        }
        pb_calibrate->setEnabled(false);
        UpdateStatus("Stopping...", "Please Wait");
        QApplication::processEvents();
        if (mEngine) {
            mEngine->Stop();
        }
        return;
    }
    pb_calibrate->setEnabled(false);
    if (!mEngine && InitialiseCamera() != 0) {
        pb_calibrate->setEnabled(true);
        return;
    }
    const TMessageAnswer answer = mMessages.Show(
        this,
        "Please ensure,\n- Camera is in darkness (shutter and/or bung present)\n- Cooling power "
        "connected if nessessary (and water cooling if available)\n\nReady to begin?",
        "Start Calibration", TMessageButtons::yesNo);
    if (answer != TMessageAnswer::yes) {
        pb_calibrate->setEnabled(true);
        return;
    }
    StartWorker();
}

void TBrixelFrontEnd::StartWorker() {
    if (mWorker.joinable()) {
        mWorker.join();
    }
    mbRunActive = true;
    try {
        mWorker = mStartThread([this] { CalibrationThreadProc(); });
    } catch (const std::exception&) {
        mbRunActive = false;
        mMessages.Show(this, "Could not start the calibration", "Error", TMessageButtons::ok);
        pb_calibrate->setEnabled(true);
    }
}

bool TBrixelFrontEnd::IsRunHoldingTheButton() const {
    // The run makes the button its "Stop" button and gives it back on the GUI thread.
    return mbRunActive.load() && pb_calibrate->text() == "Stop";
}

void TBrixelFrontEnd::WaitForRunEnd() {
    while (mbRunActive.load()) {
        QApplication::processEvents(QEventLoop::AllEvents, 10);
        SleepMilliseconds(1);
    }
}

void TBrixelFrontEnd::pb_closeClick() {
    close();
}

void TBrixelFrontEnd::pb_helpClick() {
    TfrmBrixelFrontEndHelp help(this, mMessages);
    help.exec();
}

void TBrixelFrontEnd::pb_resetClick() {
    InitialiseCamera();
}

void TBrixelFrontEnd::FormKeyPress(int /*key*/) {}

void TBrixelFrontEnd::keyPressEvent(QKeyEvent* event) {
    FormKeyPress(event->key());
    QWidget::keyPressEvent(event);
}

void TBrixelFrontEnd::closeEvent(QCloseEvent* event) {
    bool canClose = false;
    FormCloseQuery(canClose);
    if (canClose) {
        event->accept();
    } else {
        event->ignore();
    }
}

void TBrixelFrontEnd::FormCloseQuery(bool& canClose) {
    canClose = false;
    if (mbClosing) {
        // An earlier close already waits for the run's exit steps and will close the window.
        return;
    }
    if (mEngine && mEngine->IsRunning()) {
        if (mMessages.Show(this, "Calibration is running! Do you wish to close?", "Close",
                           TMessageButtons::yesNo) != TMessageAnswer::yes) {
            return;
        }
        UpdateStatus("Closing application...", "Please Wait");
        QApplication::processEvents();
        // The box and the processing above serve the run's hand-overs: the run may have ended
        // and released the engine meanwhile.
        if (mEngine) {
            mEngine->Stop();
        }
    }
    canClose = true;
    // The worker still uses the engine and the window until its exit steps are done, and the
    // coefficient task and the writing do not see a stop: the engine goes only after the run.
    mbClosing = true;
    while (mbRunActive.load()) {
        QApplication::processEvents(QEventLoop::AllEvents, 10);
        // mEngine changes on this thread only, so it is safe to look at between events.
        if (mEngine && mEngine->IsRunning()) {
            mEngine->Stop();
        }
        SleepMilliseconds(1);
    }
    mbClosing = false;
    mEngine.reset();
}

int32_t TBrixelFrontEnd::SetProgress(uint32_t mainPercent, uint32_t subPercent) {
    SetMainProgress(mainPercent);
    SetSubProgress(subPercent);
    return 0;
}

int32_t TBrixelFrontEnd::SetMainProgress(uint32_t percent) {
    {
        const std::scoped_lock lock(mLock);
        mMainPercent = static_cast<int32_t>(std::min<uint32_t>(percent, 100));
    }
    UpdateOverallProgress();
    return 0;
}

int32_t TBrixelFrontEnd::SetSubProgress(uint32_t percent) {
    const std::scoped_lock lock(mLock);
    mSubPercent = static_cast<int32_t>(std::min<uint32_t>(percent, 100));
    return 0;
}

int32_t TBrixelFrontEnd::SetTimeLeft(uint32_t seconds) {
    const std::scoped_lock lock(mLock);
    mTimeLeft = seconds;
    return 0;
}

int TBrixelFrontEnd::UpdateOverallProgress() {
    const std::scoped_lock lock(mLock);
    const double overall = 100.0 * (mTaskNumber.load() / 4.0) + mShownMainPercent / 4.0;
    mOverallPercent = static_cast<int32_t>(overall);
    return 0;
}

std::string TBrixelFrontEnd::GetTaskText(int32_t taskNumber, int32_t taskCount) {
    return "Task " + std::to_string(taskNumber) + " of " + std::to_string(taskCount) + ": ";
}

int32_t TBrixelFrontEnd::AnimationFrame() const {
    const std::scoped_lock lock(mLock);
    return mAnimationFrame;
}

void TBrixelFrontEnd::busyAnimationTimerTimer() {
    {
        // The engine is made and released on this thread only, and its run state reads without
        // a lock, so looking at it here cannot meet a half-destroyed engine.
        const std::scoped_lock lock(mLock);
        const bool busy = mEngine && (mEngine->IsRunning() || mEngine->IsStopping());
        mAnimationFrame = busy ? (mAnimationFrame % 8) + 1 : 0;
    }
    UpdateProgressDisplay();
}

int TBrixelFrontEnd::UpdateProgressDisplay() {
    constexpr int kFrameSize = 50;
    if (mTransferBitmap.isNull()) {
        mTransferBitmap = QPixmap(kFrameSize, kFrameSize);
        // Filled once with transparency, so the bitmap keeps the frames' alpha channel.
        mTransferBitmap.fill(Qt::transparent);
    }
    const std::scoped_lock lock(mLock);
    if (mTimeLeft != mShownTimeLeft) {
        const uint32_t minutes = mTimeLeft / 60;
        const uint32_t seconds = ((mTimeLeft % 60) / 5) * 5;
        lbl_approxTimeLeft->setText(QString("%1 min %2 sec").arg(minutes).arg(seconds));
        mShownTimeLeft = mTimeLeft;
    }
    if (mAnimationFrame != mShownAnimationFrame) {
        QPainter painter(&mTransferBitmap);
        painter.setCompositionMode(QPainter::CompositionMode_Source);
        painter.drawPixmap(0, 0, mBusyAnimationImages.value(mAnimationFrame));
        painter.end();
        busyAnimationImage->setPixmap(mTransferBitmap);
        mShownAnimationFrame = mAnimationFrame;
    }
    if (mOverallPercent != mShownOverallPercent) {
        progressLevel1->setValue(mOverallPercent);
        mShownOverallPercent = mOverallPercent;
    }
    if (mMainPercent != mShownMainPercent) {
        progressLevel2->setValue(mMainPercent);
        mShownMainPercent = mMainPercent;
    }
    if (mSubPercent != mShownSubPercent) {
        progressLevel3->setValue(mSubPercent);
        mShownSubPercent = mSubPercent;
    }
    return 0;
}
