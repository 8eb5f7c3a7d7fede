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

int32_t TBrixelFrontEnd::RunCalibration() {
    OnGui([this] {
        pb_calibrate->setText("Stop");
        pb_calibrate->setEnabled(true);
        ShowProgressPanel(true);
    });
    if (!mEngine) {
        ShowBox("Device not initialised", "Error");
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
        runText += "Could not calibrate camera!";
        ReportRunFailure(runText, runText + "\n" + error.what(), "Error");
    } catch (...) {
        runText += "Unknown Exception occurred";
        ReportRunFailure(runText, runText, "Error");
    }
    return FinishRun(result);
}

void TBrixelFrontEnd::ReportRunFailure(const std::string& shown, const std::string& logged,
                                       const std::string& caption) {
    ShowBox(shown, caption);
    try {
        Log(logged.c_str());
    } catch (const std::exception& error) {
        // The failure could not reach the log either; say so, and still restore the window.
        ShowBox(std::string("The calibration log could not be written: ") + error.what(), "Error");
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
    TPerformanceTime taskStart = runStart;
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
            runText += TimeLine(kTasks[0].timeLabel, mClock.Now(), taskStart);
            if (check == 0) {
                runText += RunPrefix() + "EM Gain does not need calibrated";
                ShowBox(runText, "Information");
                Log(runText.c_str());
                return 0;
            }
            return EndPassEarly(runText, check, kTasks[0].errorLine);
        }
    }

    // Tasks 2 and 3: the gain range at the fit temperature, the variance at the shift temperature.
    ++mTaskNumber;
    SetTaskStatus(2, kTasks[1].title);
    engine.SetVerifyProfiles(true);
    taskStart = mClock.Now();
    int32_t step = engine.MeasureGainRange();
    runText += TimeLine(kTasks[1].timeLabel, mClock.Now(), taskStart);
    if (step != 0) {
        return EndPassEarly(runText, step, kTasks[1].errorLine);
    }

    ++mTaskNumber;
    SetTaskStatus(3, kTasks[2].title);
    taskStart = mClock.Now();
    step = engine.MeasureTemperatureVariance();
    runText += TimeLine(kTasks[2].timeLabel, mClock.Now(), taskStart);
    if (step != 0) {
        return EndPassEarly(runText, step, kTasks[2].errorLine);
    }

    // Task 4: the coefficients; a missing shift profile is the engine's to report.
    ++mTaskNumber;
    SetTaskStatus(4, kTasks[3].title);
    taskStart = mClock.Now();
    engine.CalculateCoefficients();
    runText += TimeLine(kTasks[3].timeLabel, mClock.Now(), taskStart);
    runText += RunPrefix() + "EM Calibration Measurements Complete\n";

    if (mLogWindow && mLogWindow->WriteEEPROM()) {
        OnGui([this] { messagePanel1->setText("Writing Coefficients to Camera"); });
        runText += "Writing coefficients to EEPROM...\n";
        runText += engine.WriteCoefficients() == 0 ? "Coefficients sucessfully written to EEPROM\n"
                                                   : "Error writing coefficients!\n";
    } else {
        runText += "Test Mode - Coefficients not written to EEPROM\n";
    }

    engine.SwitchLEDsOff();
    engine.RestoreOriginalAmpRestoreValues();
    runText += "Measurement and Verification Complete\n";
    runText += TimeLine(kTasks[3].timeLabel, mClock.Now(), runStart);
    Log(runText.c_str());
    CloseLogFile();
    ShowBox(runText, "Calibration Complete");
    return 0;
}

int32_t TBrixelFrontEnd::EndPassEarly(std::string& runText, int32_t stepResult,
                                      const char* errorLine) {
    if (stepResult == 1) {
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
    // Each exit step runs whatever the one before it met, so the window is always restored.
    if (mEngine) {
        try {
            mEngine->SwitchLEDsOff();
            mEngine->RestoreOriginalAmpRestoreValues();
        } catch (const std::exception& error) {
            ShowBox(std::string("Could not restore the camera: ") + error.what(), "Error");
        }
    }
    try {
        WriteEmcFile();
    } catch (const std::exception& error) {
        ShowBox(std::string("Could not write the result file: ") + error.what(), "Error");
    }
    UpdateControls();
    OnGui([this] {
        pb_calibrate->setText(QString::fromStdString(mCalibrateCaption));
        pb_calibrate->setEnabled(true);
        ShowProgressPanel(false);
    });
    return result;
}
