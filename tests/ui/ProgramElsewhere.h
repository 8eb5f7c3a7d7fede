// This test program started again from a folder of its own, as a program is started from another
// folder than the working one: the files beside it are only those a test puts there.
#pragma once

#include <filesystem>
#include <string>
#include <system_error>

#include <QCoreApplication>
#include <QProcess>
#include <QProcessEnvironment>

#include "UiTestSupport.h"
#include "support/TempDirectory.h"

namespace UiTest {

class TProgramElsewhere {
public:
    // Links this test program into a new temporary folder, or copies it where it cannot link.
    TProgramElsewhere() {
        const std::filesystem::path self = QCoreApplication::applicationFilePath().toStdString();
        mProgram = mFolder / self.filename();
        std::error_code error;
        std::filesystem::create_hard_link(self, mProgram, error);
        if (error) {
            std::filesystem::copy_file(self, mProgram);
        }
    }

    const std::filesystem::path& Folder() const { return mFolder.Path(); }

    // Runs the current test there, in `workingFolder`, with `variable` set to `value`. True when
    // that test passed; `output` gets what the program wrote.
    bool RunThisTest(const char* variable, const std::string& value,
                     const std::filesystem::path& workingFolder, std::string& output) const {
        QProcess child;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(variable, QString::fromStdString(value));
        child.setProcessEnvironment(environment);
        child.setProcessChannelMode(QProcess::MergedChannels);
        child.setWorkingDirectory(QString::fromStdString(workingFolder.string()));
        child.start(QString::fromStdString(mProgram.string()), {OnlyThisTest()});
        const bool finished = child.waitForFinished(kLimitMs);
        output = child.readAll().toStdString();
        return finished && child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0 &&
               output.find("[  PASSED  ] 1 test") != std::string::npos;
    }

private:
    static constexpr int kLimitMs = 120000;

    OrvelTest::TempDirectory mFolder{"orvel_program_"};
    std::filesystem::path mProgram;
};

}  // namespace UiTest
