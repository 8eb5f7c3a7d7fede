// TBrixelLogWindow: the "Log" form. It holds the run options (read by the run on the worker
// thread through atomics, never through the widgets), a buffered log view of its own, a viewer of
// compressed log and result files, and the reset of the calibration record's write counter.
#pragma once

#include <atomic>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include <QWidget>

#include "engine/Logger.h"

class IMessageService;
class QCheckBox;
class QGroupBox;
class QPlainTextEdit;
class QPushButton;
class QTimer;

class TBrixelLogWindow : public QWidget, public TLogger {
    Q_OBJECT
public:
    TBrixelLogWindow(QWidget* owner, IMessageService& messages);
    ~TBrixelLogWindow() override;

    // Queues the text for the view; any thread, never touches a control. Returns 0.
    int32_t Log(const char* text) override { return AddLine(text); }
    int32_t AddLine(const char* text);

    // The options as the run reads them (any thread).
    bool InitialLinearCheck() const { return mbInitialLinearCheck.load(); }
    bool WriteEEPROM() const { return mbWriteEEPROM.load(); }

    // Replaces the view by the inflated file; shows "Error opening file" and leaves the view as
    // it was when the file cannot be read whole.
    void LoadLogFile(const std::filesystem::path& path);

    void bufferTimerTimer();
    void pb_hideClick();
    void pb_clearClick();
    void pb_openLogClick();
    void pb_clearEEPROMCounterClick();

    QPlainTextEdit* log;
    QPushButton* pb_hide;
    QPushButton* pb_clear;
    QPushButton* pb_openLog;
    QPushButton* pb_clearEEPROMCounter;
    QGroupBox* runOptionsPanel;
    QCheckBox* ck_initialLinearCheck;
    QCheckBox* ck_writeEEPROM;
    QCheckBox* ck_continueOnError;
    QTimer* bufferTimer;

private:
    IMessageService& mMessages;
    std::mutex mLock;
    std::vector<std::string> mPendingLines;
    std::atomic<bool> mbInitialLinearCheck{true};
    std::atomic<bool> mbWriteEEPROM{true};
};
