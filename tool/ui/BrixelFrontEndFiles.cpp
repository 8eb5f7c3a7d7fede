// The main window as the run's log sink: the log file, its date line and the result file.
#include "ui/BrixelFrontEnd.h"

#include <cstdio>
#include <sstream>

#include <QLocale>

#include "ui/RunClock.h"

// Log lines pass to mLogFiles, which is opened on demand: the first line after a close starts
// another log file. WriteEmcFile takes no number of its own, so its result file carries that of
// the log opened last.
int32_t TBrixelFrontEnd::Log(const char* text) {
    if (!mLogFiles.IsOpen()) {
        OpenLogFile();
    }
    mLogFiles.Write(text != nullptr ? text : "");
    return 0;
}

int TBrixelFrontEnd::OpenLogFile() {
    std::optional<int32_t> serial;
    if (mEngine) {
        serial = mEngine->GetSerialNumber();
    }
    mLogFiles.Open(serial);
    return 0;
}

int TBrixelFrontEnd::CloseLogFile() {
    mLogFiles.Close();
    return 0;
}

void TBrixelFrontEnd::WriteEmcFile() {
    if (!mEngine) {
        return;
    }
    std::ostringstream report;
    // The report is built in memory first, so an exception here leaves no result file begun.
    mEngine->WriteReport(report);
    mLogFiles.WriteResult(mEngine->GetSerialNumber(), report.str());
}

void TBrixelFrontEnd::WriteDateTime() {
    const QDateTime now = mClock.LocalNow();
    constexpr std::size_t kDateBufferSize = 20;
    std::string date = QLocale::system().toString(now.date(), QLocale::ShortFormat).toStdString();
    if (date.size() >= kDateBufferSize) {
        date.clear();
    }
    const QTime time = now.time();
    char line[64]{};
    // Dividing by 10 gives hundredths: 9:05:07.089 prints as " 9:05:07.08". With at most 19 date
    // bytes the text needs 53 of the 64.
    std::snprintf(line, sizeof line, "Current Date & Time = %s %2d:%02d:%02d.%02d", date.c_str(),
                  time.hour(), time.minute(), time.second(), time.msec() / 10);
    Log(line);
}
