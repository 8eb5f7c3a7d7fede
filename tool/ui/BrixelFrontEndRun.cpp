// One calibration run on the worker thread: the banner, the four tasks, the writing of the
// coefficients, the run text with its one message box, and the exit steps that restore the
// window on every way out.
#include "ui/BrixelFrontEnd.h"

#include <cstdio>

#include <QLabel>
#include <QProgressBar>
#include <QPushButton>

#include "ui/BrixelLogWindow.h"
#include "ui/RunClock.h"
#include "ui/ToolError.h"
#include "util/OrvelException.h"

namespace {

constexpr int32_t kPassNumber = 0;
constexpr int32_t kTaskCount = 4;
constexpr int32_t kCalibrationToBeRenewed = 10006;
constexpr int32_t kStepStopped = 1;

struct TTask {
    const char* title;
    const char* timeLabel;
    const char* errorLine;
};

constexpr TTask kTasks[kTaskCount] = {
    {"Verifying Existing EM Gain Calibration",
     "Linear Check Time = ", "Error Verifying Existing EM Gain Calibration"},
    {"Measuring EM Gain Range", "Measuring EM Gain Range Time = ", "Error Measuring EM Gain Range"},
    {"Measuring EM Temperature Variance",
     "Measuring EM Temperature Variance Time = ", "Error Measuring EM Temperature Variance"},
    {"Calculating EM Calibration Coefficients", "Calculating EM Calibration Time = ", nullptr},
};

constexpr const char* kUnknownFailure = "Unknown Exception occurred";

std::string RunPrefix() {
    return "Run " + std::to_string(kPassNumber) + ": ";
}

std::string ErrorCaption(int32_t code) {
    char caption[260]{};
    std::snprintf(caption, sizeof caption, "Error - %d", code);
    return caption;
}

}  // namespace

std::string TBrixelFrontEnd::TimeLine(const char* label, const TPerformanceTime& end,
                                      const TPerformanceTime& start) const {
    const auto seconds = static_cast<uint32_t>(GetPerformanceTimeDifference(end, start) / 1000000u);
    return RunPrefix() + label + std::to_string(seconds / 60) + "m " +
           std::to_string(seconds % 60) + "s\n";
}

void TBrixelFrontEnd::SetTaskStatus(int32_t taskNumber, const char* title) {
    const std::string text = GetTaskText(taskNumber, kTaskCount) + title;
    OnGui([&] { messagePanel2->setText(QString::fromLatin1(text)); });
}

void TBrixelFrontEnd::CalibrationThreadProc() {
    try {
        RunCalibration();
    } catch (...) {
        // Every exit step reports its own failure; only a failed hand-over to the GUI thread can
        // arrive here, and there is no window left to tell.
    }
    mbRunActive = false;
}

int32_t TBrixelFrontEnd::RunCalibration() {
    OnGui([this] {
        pb_calibrate->setText("Stop");
        pb_calibrate->setEnabled(true);
        ShowProgressPanel(true);
    });
    if (!mEngine) {
        RunExitStep([this] { ShowBox("Device not initialised", "Error"); });
        return FinishRun(-1);
    }
    std::string runText;
    int32_t result = -1;
    try {
        result = RunPass(runText);
    } catch (const TOrvelException& error) {
        runText += error.GetMessage();
        ReportRunFailure(runText, runText, ErrorCaption(error.GetCode()));
    } catch (const TToolError& error) {
        runText += "An error occurred while measuring the EM profiles - cannot continue";
        ReportRunFailure(runText, runText + error.what(), "Error");
    } catch (const std::exception& error) {
        const char* description = error.what();
        if (description != nullptr && *description != '\0') {
            runText += "Could not calibrate camera!";
            ReportRunFailure(runText, runText + "\n" + description, "Error");
        } else {
            runText += kUnknownFailure;
            ReportRunFailure(runText, runText, "Error");
        }
    } catch (...) {
        runText += kUnknownFailure;
        ReportRunFailure(runText, runText, "Error");
    }
    return FinishRun(result);
}

void TBrixelFrontEnd::ReportRunFailure(const std::string& shown, const std::string& logged,
                                       const std::string& caption) {
    // A log that cannot be reopened here is reported once, and the exit steps still follow.
    RunExitStep([&] {
        ShowBox(shown, caption);
        Log(logged.c_str());
    });
}

void TBrixelFrontEnd::RunExitStep(const std::function<void()>& step) {
    std::string failure;
    try {
        step();
        return;
    } catch (const TOrvelException& error) {
        failure = error.GetMessage();
    } catch (const std::exception& error) {
        failure = error.what() != nullptr ? error.what() : "";
    } catch (...) {
        failure = kUnknownFailure;
    }
    if (failure.empty()) {
        failure = kUnknownFailure;
    }
    try {
        ShowBox(failure, "Error");
    } catch (...) {
        // The box itself failed; the remaining exit steps matter more than this report.
    }
}

int32_t TBrixelFrontEnd::RunPass(std::string& runText) {
    ICalibrationEngine& engine = *mEngine;
    UpdateStatus("Calibrating EM Gain...", "");
    Log("");
    Log(std::string(54, '=').c_str());
    Log(std::string(54, '=').c_str());
    Log("Calibrating EM Gain...");
    Log(std::string(54, '-').c_str());
    WriteDateTime();
    Log("");

    runText.clear();
    mTaskNumber = 0;
    OnGui([this] { progressLevel1->setValue(0); });
    SetProgress(0, 0);
    engine.ClearProfiles();
    engine.SetAbortOnLinearCheck(true);

    // Task 1: the amplifier restore reconfiguration, then the check of the existing calibration.
    SetTaskStatus(1, kTasks[0].title);
    const TPerformanceTime runStart = mClock.Now();
    const TPerformanceTime checkStart = runStart;
    engine.ReconfigureAmpRestore();
    const bool checkFirst = !mLogWindow || mLogWindow->InitialLinearCheck();
    if (checkFirst) {
        int32_t check = 0;
        bool renew = false;
        try {
            check = engine.LinearCheck(engine.GetFitTemperature(), false);
        } catch (const TOrvelException& error) {
            if (error.GetCode() != kCalibrationToBeRenewed) {
                throw;
            }
            renew = true;
        }
        if (!renew) {
            runText += TimeLine(kTasks[0].timeLabel, mClock.Now(), checkStart);
            if (check == 0) {
                runText += RunPrefix() + "EM Gain does not need calibrated";
                ShowBox(runText, "Information");
                Log(runText.c_str());
                return 0;
            }
            return EndPassEarly(runText, check, kTasks[0].errorLine);
        }
    }

    // Tasks 2 and 3: the gain range at the fit temperature, the variance at the shift
    // temperature. Each leaves its time line before its result is looked at.
    for (int32_t task = 2; task <= 3; ++task) {
        const TTask& about = kTasks[task - 1];
        ++mTaskNumber;
        SetTaskStatus(task, about.title);
        if (task == 2) {
            engine.SetVerifyProfiles(true);
        }
        const TPerformanceTime start = mClock.Now();
        const int32_t stage =
            task == 2 ? engine.MeasureGainRange() : engine.MeasureTemperatureVariance();
        runText += TimeLine(about.timeLabel, mClock.Now(), start);
        if (stage != 0) {
            return EndPassEarly(runText, stage, about.errorLine);
        }
    }

    // Task 4: the coefficients; a missing shift profile is the engine's to report. A stop
    // request does not reach this step, nor the writing after it.
    ++mTaskNumber;
    SetTaskStatus(4, kTasks[3].title);
    const TPerformanceTime start = mClock.Now();
    engine.CalculateCoefficients();
    runText += TimeLine(kTasks[3].timeLabel, mClock.Now(), start);
    runText += RunPrefix() + "EM Calibration Measurements Complete\n";
    return CompletePass(runText, runStart);
}

int32_t TBrixelFrontEnd::CompletePass(std::string& runText, const TPerformanceTime& runStart) {
    ICalibrationEngine& engine = *mEngine;
    // Coefficients that did not reach the EEPROM are no completed calibration: the run text
    // says so, and the box and the result say it too.
    int32_t result = 0;
    if (mLogWindow && mLogWindow->WriteEEPROM()) {
        OnGui([this] { messagePanel1->setText("Writing Coefficients to Camera"); });
        runText += "Writing coefficients to EEPROM...\n";
        if (engine.WriteCoefficients() == 0) {
            runText += "Coefficients sucessfully written to EEPROM\n";
        } else {
            runText += "Error writing coefficients!\n";
            result = -1;
        }
    } else {
        runText += "Test Mode - Coefficients not written to EEPROM\n";
    }

    engine.SwitchLEDsOff();
    engine.RestoreOriginalAmpRestoreValues();
    const TPerformanceTime runEnd = mClock.Now();
    runText += "Measurement and Verification Complete\n";
    runText += TimeLine(kTasks[3].timeLabel, runEnd, runStart);
    Log(runText.c_str());
    CloseLogFile();
    ShowBox(runText, result == 0 ? "Calibration Complete" : "Error");
    return result;
}

int32_t TBrixelFrontEnd::EndPassEarly(std::string& runText, int32_t stepResult,
                                      const char* errorLine) {
    if (stepResult == kStepStopped) {
        runText += "Calibration Stopped!";
        ShowBox(runText, "Stopped");
    } else {
        runText += RunPrefix() + errorLine;
        ShowBox(runText, "Error");
    }
    Log(runText.c_str());
    return stepResult;
}

int32_t TBrixelFrontEnd::FinishRun(int32_t result) {
    // Each exit step runs whatever the one before it met, so the camera is let go and the window
    // always restored.
    if (mEngine) {
        RunExitStep([this] { mEngine->SwitchLEDsOff(); });
        RunExitStep([this] { mEngine->RestoreOriginalAmpRestoreValues(); });
    }
    RunExitStep([this] { WriteEmcFile(); });
    // The engine goes on the GUI thread, in the same hand-over that gives the button back, so
    // neither the timer nor a click meets a half-restored window.
    OnGui([this] {
        RunExitStep([this] { UpdateControls(); });
        pb_calibrate->setText(QString::fromStdString(mCalibrateCaption));
        pb_calibrate->setEnabled(true);
        ShowProgressPanel(false);
    });
    return result;
}
