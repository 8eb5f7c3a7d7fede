// The log window: options, buffered view, file viewer and write-counter reset.
#include "ui/BrixelLogWindow.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include "engine/BrixelEEPROMData.h"
#include "ui/BrixelFonts.h"
#include "ui/MessageService.h"
#include "ui/ZlibFileStream.h"

// Lines from any thread are queued by AddLine under mLock, and a timer on the GUI thread moves
// them into the view twice a second. Run options travel the other way: toggling a check box stores
// its state in an atomic that the worker thread reads. The same view also shows a log file picked
// by the user, replacing whatever lines it held.
TBrixelLogWindow::TBrixelLogWindow(QWidget* owner, IMessageService& messages)
    : QWidget(owner, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint),
      mMessages(messages) {
    setWindowTitle("Log");
    setFont(SansFont());
    log = new QPlainTextEdit(this);
    log->setFont(MonospaceFont());
    log->setLineWrapMode(QPlainTextEdit::NoWrap);
    log->setReadOnly(true);
    pb_hide = new QPushButton("Hide", this);
    pb_clear = new QPushButton("Clear", this);
    pb_openLog = new QPushButton("Open Log", this);
    pb_clearEEPROMCounter = new QPushButton("Clear EEPROM Counter", this);
    runOptionsPanel = new QGroupBox("Options", this);
    ck_initialLinearCheck = new QCheckBox("Initial Linear Check", runOptionsPanel);
    // This runs before the toggled signal is connected, so the atomic does not hear of it. Its
    // initial value in the header must match the state set here; the same holds for the EEPROM
    // option.
    ck_initialLinearCheck->setChecked(true);
    ck_writeEEPROM = new QCheckBox("Write to EEPROM", runOptionsPanel);
    ck_writeEEPROM->setChecked(true);
    ck_continueOnError = new QCheckBox("Continue on Error", runOptionsPanel);
    bufferTimer = new QTimer(this);
    bufferTimer->setInterval(500);

    auto* options = new QHBoxLayout(runOptionsPanel);
    options->addWidget(ck_initialLinearCheck);
    options->addWidget(ck_writeEEPROM);
    options->addWidget(ck_continueOnError);
    auto* buttons = new QHBoxLayout;
    for (QPushButton* button : {pb_hide, pb_clear, pb_openLog, pb_clearEEPROMCounter}) {
        buttons->addWidget(button);
    }
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(log, 1);
    layout->addLayout(buttons);
    layout->addWidget(runOptionsPanel);
    resize(640, 420);

    connect(ck_initialLinearCheck, &QCheckBox::toggled, this,
            [this](bool on) { mbInitialLinearCheck.store(on); });
    connect(ck_writeEEPROM, &QCheckBox::toggled, this,
            [this](bool on) { mbWriteEEPROM.store(on); });
    connect(pb_hide, &QPushButton::clicked, this, [this] { pb_hideClick(); });
    connect(pb_clear, &QPushButton::clicked, this, [this] { pb_clearClick(); });
    connect(pb_openLog, &QPushButton::clicked, this, [this] { pb_openLogClick(); });
    connect(pb_clearEEPROMCounter, &QPushButton::clicked, this,
            [this] { pb_clearEEPROMCounterClick(); });
    connect(bufferTimer, &QTimer::timeout, this, [this] { bufferTimerTimer(); });
    bufferTimer->start();
}

TBrixelLogWindow::~TBrixelLogWindow() = default;

int32_t TBrixelLogWindow::AddLine(const char* text) {
    const std::scoped_lock lock(mLock);
    // A null text becomes an empty line, since a std::string must not be built from a null
    // pointer.
    mPendingLines.emplace_back(text != nullptr ? text : "");
    return 0;
}

void TBrixelLogWindow::bufferTimerTimer() {
    std::vector<std::string> lines;
    {
        const std::scoped_lock lock(mLock);
        // Swapping empties the queue in one short step, so the lock is free again before the
        // slower appending starts and a logging worker does not wait for the view. Lines keep
        // their order.
        lines.swap(mPendingLines);
    }
    for (const std::string& line : lines) {
        log->appendPlainText(QString::fromLocal8Bit(line));
    }
}

void TBrixelLogWindow::pb_hideClick() {
    // The window has no close button, so this is its way out of sight. The timer runs on, and
    // lines logged meanwhile are in the view when it is shown again.
    hide();
}

void TBrixelLogWindow::pb_clearClick() {
    // View and queue are emptied under one lock; otherwise lines queued before the click would
    // reappear at the next tick.
    const std::scoped_lock lock(mLock);
    log->clear();
    mPendingLines.clear();
}

void TBrixelLogWindow::pb_openLogClick() {
    const QString file = mMessages.ChooseExistingFile(this, "Open Log File");
    if (!file.isEmpty()) {
        LoadLogFile(file.toStdString());
    }
}

void TBrixelLogWindow::LoadLogFile(const std::filesystem::path& path) {
    std::string text;
    try {
        // The file is inflated completely before the view is cleared, which is what keeps the old
        // content on failure.
        text = ReadZlibFile(path);
    } catch (const std::exception&) {
        mMessages.Show(this, "Error opening file", "Error", TMessageButtons::ok);
        return;
    }
    log->clear();
    // Latin-1 maps each byte to one character, so no byte fails to decode. Queued lines are not
    // dropped here: the next tick appends them below the file's text.
    log->setPlainText(QString::fromLatin1(text));
}

void TBrixelLogWindow::pb_clearEEPROMCounterClick() {
    // The reset works through a record object of its own, not through the front end's engine.
    TBrixelEEPROMData record;
    if (record.ResetWriteCounter() == 0) {
        mMessages.Show(this, "Counter reset successfully!", "Success", TMessageButtons::ok);
    } else {
        mMessages.Show(this, "Failed to reset counter!", "Error", TMessageButtons::ok);
    }
}
