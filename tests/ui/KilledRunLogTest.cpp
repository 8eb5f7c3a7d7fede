// A run killed outright (SIGKILL) in its second task leaves a log that inflates to the lines
// written before the kill. The run goes on in a child process, this test program again, which
// the test kills once the log has grown in task 2.
#include "ProgramRunFixture.h"

#include <signal.h>

#include <QCoreApplication>
#include <QProcess>
#include <QProcessEnvironment>

#include <cstdlib>
#include <iostream>

#include "LogSoFar.h"
#include "support/ScopedWorkingDirectory.h"

namespace UiTest {
namespace {

// Set in the child: the folder its run writes its files into.
constexpr const char* kChildRunFolder = "ORVEL_UI_KILLED_RUN_FOLDER";
constexpr const char* kInTaskTwo = "the run is in task 2";

class KilledRunLogTest : public ProgramRunTest {
protected:
    // The child's part: runs into task 2 in `folder`, says so and goes on until it is killed.
    void RunIntoTaskTwo(const char* folder) {
        const OrvelTest::ScopedWorkingDirectory there(folder);
        StartProgram();
        ClickStart();
        ASSERT_TRUE(PumpUntil(
            [this] {
                return !Window().IsRunActive() ||
                       Window().messagePanel2->text().startsWith("Task 2 of 4");
            },
            kRunLimitMs));
        ASSERT_TRUE(Window().IsRunActive()) << Boxes();
        std::cout << kInTaskTwo << std::endl;
        PumpUntil([this] { return !Window().IsRunActive(); }, kRunLimitMs);
        ADD_FAILURE() << "the run was not killed";
    }

    static std::filesystem::path CameraLog(const std::filesystem::path& folder) {
        for (const auto& entry : std::filesystem::directory_iterator(folder)) {
            const std::string name = entry.path().filename().string();
            if (name.starts_with("X-9701-") && name.ends_with(".log")) {
                return entry.path();
            }
        }
        return {};
    }
    // The SDK's named semaphores and shared blocks that the killed child could not remove.
    static void RemoveNamedObjects(const std::string& prefix) {
        std::error_code ignored;
        for (const auto& entry : std::filesystem::directory_iterator("/dev/shm", ignored)) {
            const std::string name = entry.path().filename().string();
            if (name.starts_with(prefix) || name.starts_with("sem." + prefix)) {
                std::filesystem::remove(entry.path(), ignored);
            }
        }
    }
};

TEST_F(KilledRunLogTest, ARunKilledInTaskTwoLeavesTheLinesWrittenBeforeTheKill) {
    if (const char* folder = std::getenv(kChildRunFolder)) {
        RunIntoTaskTwo(folder);
        return;
    }
    const std::filesystem::path runFolder = mDirectory.Path() / "run";
    std::filesystem::create_directories(runFolder);
    std::filesystem::create_directories(mDirectory.Path() / "tmp");
    const std::string ipcPrefix = "orvelkilledrun" + std::to_string(::getpid()) + "_";
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(kChildRunFolder, QString::fromStdString(runFolder.string()));
    // The child's temporary folders land in ours, and its named objects are its own.
    environment.insert("TMPDIR", QString::fromStdString((mDirectory.Path() / "tmp").string()));
    environment.insert("ORVEL_IPC_PREFIX", QString::fromStdString(ipcPrefix));
    QProcess child;
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QCoreApplication::applicationFilePath(), {OnlyThisTest()});
    ASSERT_TRUE(child.waitForStarted());
    QByteArray output;
    const auto inTaskTwo = [&] {
        output += child.readAll();
        return output.contains(kInTaskTwo);
    };
    while (!inTaskTwo() && child.waitForReadyRead(kRunLimitMs)) {
    }
    ASSERT_TRUE(output.contains(kInTaskTwo)) << output.toStdString();

    const std::filesystem::path log = CameraLog(runFolder);
    ASSERT_FALSE(log.empty());
    const std::string atTaskTwo = InflateLogSoFar(log);
    EXPECT_TRUE(atTaskTwo.starts_with("Brixel Version 4.2\n")) << atTaskTwo;
    EXPECT_NE(atTaskTwo.find("\nCalibrating EM Gain...\n"), std::string::npos) << atTaskTwo;
    // Kill once task 2 has logged a line of its own.
    std::string beforeKill = atTaskTwo;
    while (beforeKill.size() <= atTaskTwo.size() && child.state() == QProcess::Running) {
        child.waitForFinished(50);
        beforeKill = InflateLogSoFar(log);
    }
    ASSERT_EQ(child.state(), QProcess::Running) << child.readAll().toStdString();
    ::kill(static_cast<pid_t>(child.processId()), SIGKILL);
    child.waitForFinished();
    RemoveNamedObjects(ipcPrefix);

    const std::string left = InflateLogSoFar(log);
    EXPECT_TRUE(left.starts_with(beforeKill)) << left;
    EXPECT_TRUE(left.ends_with("\n")) << "whole lines: " << left;
}

}  // namespace
}  // namespace UiTest
