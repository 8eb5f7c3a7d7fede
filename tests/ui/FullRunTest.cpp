// Whole calibration runs of the program over the real engine on a copy of the default simulated
// camera, clicked as a user would: one offscreen to its completion and a second that finds the
// calibration in order, one stopped in its first task, and one on an X display (xvfb-run) whose
// window is pictured in task 2 before it is stopped. They need every engine operation of a run;
// until the engine offers them they are skipped, naming the first one missing.
#include "ProgramRunFixture.h"

#include <QColor>
#include <QCoreApplication>
#include <QDir>
#include <QEvent>
#include <QImage>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProcess>
#include <QProgressBar>
#include <QStandardPaths>
#include <QStyleFactory>
#include <QTest>

#include <cstdio>
#include <fstream>
#include <iostream>
#include <set>
#include <sstream>

#include "api/orvelsdk.h"
#include "support/SourceTree.h"
#include "support/ThisTestInChildProcess.h"

namespace UiTest {
namespace {

constexpr const char* kXvfbChild = "ORVEL_UI_XVFB_CHILD";

// What a user sees of a run, sampled while the GUI thread works.
struct TRunWatch {
    std::set<std::string> statuses;  // "first|second"
    std::vector<int> overall;
    std::set<int> taskPercents;
    std::set<std::string> timesLeft;
    std::set<int32_t> frames;
    std::set<std::string> buttonCaptions;

    void Sample(const TBrixelFrontEnd& window) {
        statuses.insert(window.messagePanel1->text().toStdString() + "|" +
                        window.messagePanel2->text().toStdString());
        if (overall.empty() || overall.back() != window.progressLevel1->value()) {
            overall.push_back(window.progressLevel1->value());
        }
        taskPercents.insert(window.progressLevel2->value());
        timesLeft.insert(window.lbl_approxTimeLeft->text().toStdString());
        frames.insert(window.AnimationFrame());
        buttonCaptions.insert(window.pb_calibrate->text().toStdString());
    }
    bool SawTask(int task) const {
        const std::string prefix =
            "Calibrating EM Gain...|Task " + std::to_string(task) + " of 4: ";
        for (const std::string& status : statuses) {
            if (status.starts_with(prefix)) {
                return true;
            }
        }
        return false;
    }
};

// Samples the window before each hand-over from the run's thread that the GUI thread takes, as
// well as once a pass of the event loop: on a loaded machine task 4 began and ended within one
// pass. Only at the hand-overs, which the event loop delivers: other events can be sent from
// within the window's own code while it holds the lock that a sample takes.
class TEventSampler : public QObject {
public:
    TEventSampler(TRunWatch& watch, const TBrixelFrontEnd& window)
        : mWatch(watch), mWindow(window) {
        QCoreApplication::instance()->installEventFilter(this);
    }
    ~TEventSampler() override { QCoreApplication::instance()->removeEventFilter(this); }
    TEventSampler(const TEventSampler&) = delete;
    TEventSampler& operator=(const TEventSampler&) = delete;

protected:
    bool eventFilter(QObject* /*watched*/, QEvent* event) override {
        if (event->type() == QEvent::MetaCall) {
            mWatch.Sample(mWindow);
        }
        return false;
    }

private:
    TRunWatch& mWatch;
    const TBrixelFrontEnd& mWindow;
};

class FullRunTest : public ProgramRunTest {
protected:
    bool PumpWatching(TRunWatch& watch, const std::function<bool()>& done) {
        const TEventSampler sampler(watch, Window());
        return PumpUntil(
            [&] {
                watch.Sample(Window());
                return done();
            },
            kRunLimitMs);
    }
    void RunToCompletion();
    void RunAgainFindingTheCalibrationInOrder();
};

// Whether `text` reads "<minutes> min <seconds> sec".
bool IsTimeLeftText(const std::string& text) {
    unsigned minutes = 0;
    unsigned seconds = 0;
    char tail = 0;
    return std::sscanf(text.c_str(), "%u min %u se%c", &minutes, &seconds, &tail) == 3 &&
           tail == 'c' &&
           text == std::to_string(minutes) + " min " + std::to_string(seconds) + " sec";
}

// The profile count after `label` in the result file; -1 when the line is missing.
int ProfileCount(const std::string& report, const std::string& label) {
    const std::size_t at = report.find(label + " = ");
    return at == std::string::npos ? -1 : std::atoi(report.c_str() + at + label.size() + 3);
}

// A whole run offscreen, watched as a user sees it, to its completion.
void FullRunTest::RunToCompletion() {
    StartProgram();
    ClickStart();
    TRunWatch watch;
    ASSERT_TRUE(PumpWatching(watch, [this] { return !Window().IsRunActive(); }));

    ASSERT_FALSE(mMessages.Last("Calibration Complete").text.empty()) << Boxes();
    for (int task = 2; task <= 4; ++task) {
        EXPECT_TRUE(watch.SawTask(task)) << "task " << task;
    }
    EXPECT_TRUE(watch.buttonCaptions.contains("Stop"));
    // A quarter per task; the bar lags a task's start by one report of the engine, so it may
    // step back for a moment, and the coefficient task reports nothing.
    std::set<int> quarters;
    for (const int value : watch.overall) {
        quarters.insert(value / 25);
    }
    EXPECT_TRUE(quarters.contains(1) && quarters.contains(2))
        << "the overall bar rises by quarters";
    // At the "Calibration Complete" box the bar keeps the value of task 3's last report, as the
    // coefficient task reports none: two tasks done and a quarter of the task percent shown at
    // that report (62 when it showed half).
    EXPECT_GE(Window().progressLevel1->value(), 50);
    EXPECT_LE(Window().progressLevel1->value(), 75);
    EXPECT_GT(watch.taskPercents.size(), 2u) << "the task bar moves";
    EXPECT_GT(watch.timesLeft.size(), 2u) << "the time left moves";
    for (const std::string& text : watch.timesLeft) {
        EXPECT_TRUE(IsTimeLeftText(text)) << text;
    }
    EXPECT_GT(watch.frames.size(), 3u) << "the animation turns";
    EXPECT_EQ(Window().progressLevel1->palette().color(QPalette::Highlight), QColor(0, 128, 0));
    EXPECT_EQ(Window().progressLevel2->palette().color(QPalette::Highlight), QColor(128, 128, 0));

    const std::string text = mMessages.Last("Calibration Complete").text;
    EXPECT_TRUE(text.starts_with("Run 0: Measuring EM Gain Range Time = ")) << text;
    EXPECT_NE(text.find("Coefficients sucessfully written to EEPROM\n"
                        "Measurement and Verification Complete\n"
                        "Run 0: Calculating EM Calibration Time = "),
              std::string::npos)
        << text;
    EXPECT_EQ(Window().cameraInfoLog->toPlainText().toStdString(), "No Camera Connected");
    EXPECT_TRUE(Window().progressPanel->isHidden());
    const std::string report = ResultFile();
    EXPECT_GT(ProfileCount(report, "Number of Fit EM Profiles"), 0) << report;
    EXPECT_GT(ProfileCount(report, "Number of Shifted EM Profiles"), 0) << report;
}

// A second run finds the camera's new calibration in order.
void FullRunTest::RunAgainFindingTheCalibrationInOrder() {
    ClickStart();
    ASSERT_TRUE(PumpUntil([this] { return !Window().IsRunActive(); }, kRunLimitMs));
    EXPECT_TRUE(mMessages.Last("Information").text.ends_with("EM Gain does not need calibrated"))
        << Boxes();
}

// A failed first run ends the test: its camera is left as the run left it, for a second run
// that could only fail or wait out its limit.
TEST_F(FullRunTest, OffscreenRunCompletesAndASecondRunFindsTheCalibrationInOrder) {
    ASSERT_NO_FATAL_FAILURE(RunToCompletion());
    RunAgainFindingTheCalibrationInOrder();
}

// The camera keeps its new calibration in its EEPROM from one start of the program to the next:
// a run in one process recalibrates the aged camera, and a run in the next process, on a new
// simulated camera of the same serial, takes the short path the help text promises ("first checks
// whether the camera needs calibrating at all"): its first task finds the calibration in order.
// The test starts the two processes in turn (this test again, told which one it is) on the
// camera memories of its own folder.
constexpr const char* kKeptCalibrationStep = "ORVEL_UI_KEPT_CALIBRATION_STEP";

TEST_F(FullRunTest, ARunInTheNextProcessFindsTheCalibrationInOrder) {
    const char* const step = std::getenv(kKeptCalibrationStep);
    if (step == nullptr) {
        std::string output;
        EXPECT_TRUE(OrvelTest::RunStepsInChildProcesses(kKeptCalibrationStep,
                                                        {"calibrate", "check"}, output))
            << output;
    } else if (std::string(step) == "calibrate") {
        RunToCompletion();
    } else {
        StartProgram();
        RunAgainFindingTheCalibrationInOrder();
        EXPECT_TRUE(mMessages.Last("Calibration Complete").text.empty()) << Boxes();
    }
}

// The same on a USB camera of the kind the calibration takes (camera type 21, no LEDs: the
// vertical clock's charge is its light), whose EM register has aged like the default camera's.
class UsbFullRunTest : public FullRunTest {
protected:
    void AttachSystem() override {
        std::ifstream in(OrvelTest::ShippedSystems() / "usb-type21-88.ini");
        std::stringstream whole;
        whole << in.rdbuf();
        std::string text = whole.str();
        const std::string fresh = "\nEmAgeing=0\n";
        const std::size_t at = text.find(fresh);
        ASSERT_NE(at, std::string::npos);
        text.replace(at, fresh.size(), "\nEmAgeing=0.12\n");
        const std::filesystem::path copy = mDirectory.Path() / "usb-type21-88-aged.ini";
        std::ofstream(copy) << text;
        AttachWithUsb(copy);
    }
};

// The second run starts once the sensor has warmed back to room temperature. With its cooler
// off the SDK sets a real gain for 20 degrees, and the connection's darkness test asks for 1000:
// a sensor still at -30 multiplies about five times more (any calibration, the factory one too)
// and its clock-induced charge passes for LED light (10011), as it would on a real camera. Only a
// completed run switches the cooler off: after a failed one the sensor would stay cold and the
// wait would last its whole limit.
TEST_F(UsbFullRunTest, OffscreenRunCompletesAndASecondRunFindsTheCalibrationInOrder) {
    ASSERT_NO_FATAL_FAILURE(RunToCompletion());
    const OrvelSim::ThermalModel& thermal = mSystem->Camera(0).Thermal();
    ASSERT_FALSE(thermal.IsCoolerOn()) << "the run ends with the cooler off";
    ASSERT_TRUE(
        PumpUntil([&] { return thermal.Temperature() > thermal.Ambient() - 2.0; }, kRunLimitMs));
    RunAgainFindingTheCalibrationInOrder();
}

// Whether `text` reads "Run 0: Linear Check Time = <minutes>m <seconds>s\nCalibration Stopped!".
bool IsStoppedInTaskOneText(const std::string& text) {
    unsigned minutes = 0;
    unsigned seconds = 0;
    return std::sscanf(text.c_str(), "Run 0: Linear Check Time = %um %us", &minutes, &seconds) ==
               2 &&
           text == "Run 0: Linear Check Time = " + std::to_string(minutes) + "m " +
                       std::to_string(seconds) + "s\nCalibration Stopped!";
}

// The camera as the SDK finds it when it takes it up again: whether its cooler runs and the
// temperature status, which answers 20034 for a cooler that is off.
struct TCoolerReading {
    int on = -1;
    unsigned int temperatureStatus = 0;
};
TCoolerReading ReadCoolerThroughTheSdk() {
    TCoolerReading reading;
    int handle = 0;
    if (GetCameraHandle(0, &handle) != 20002u || SetCurrentCamera(handle) != 20002u ||
        Initialize("") != 20002u) {
        return reading;
    }
    IsCoolerOn(&reading.on);
    float temperature = 0.0f;
    reading.temperatureStatus = GetTemperatureF(&temperature);
    ShutDown();
    return reading;
}

TEST_F(FullRunTest, StopInTaskOneEndsStoppedWithItsFilesAndTheCoolerOff) {
    StartProgram();
    ClickStart();
    // Stop once the linear check has the cooler running, so that its being off afterwards is
    // the stop's doing.
    OrvelSim::ThermalModel& thermal = mSystem->Camera(0).Thermal();
    ASSERT_TRUE(PumpUntil(
        [&] {
            return !Window().IsRunActive() ||
                   (Window().messagePanel2->text().startsWith("Task 1 of 4") &&
                    thermal.IsCoolerOn());
        },
        kRunLimitMs));
    ASSERT_TRUE(Window().IsRunActive()) << Boxes();
    EXPECT_EQ(Window().messagePanel1->text().toStdString() + "|" +
                  Window().messagePanel2->text().toStdString(),
              "Calibrating EM Gain...|Task 1 of 4: Verifying Existing EM Gain Calibration");
    EXPECT_EQ(Window().pb_calibrate->text().toStdString(), "Stop");
    EXPECT_EQ(Window().width(), 490);
    EXPECT_EQ(Window().height(), 295);

    mMessages.Answer(TMessageAnswer::no);
    QTest::mouseClick(Window().pb_calibrate, Qt::LeftButton);
    EXPECT_TRUE(Window().IsRunActive()) << "no: the run goes on";
    EXPECT_TRUE(mMessages.Last("Stopped").text.empty());
    mMessages.Answer(TMessageAnswer::yes);
    QTest::mouseClick(Window().pb_calibrate, Qt::LeftButton);
    ASSERT_TRUE(PumpUntil([this] { return !Window().IsRunActive(); }, kRunLimitMs));

    const std::string text = mMessages.Last("Stopped").text;
    EXPECT_TRUE(IsStoppedInTaskOneText(text)) << Boxes();
    EXPECT_EQ(Window().messagePanel1->text().toStdString() + "|" +
                  Window().messagePanel2->text().toStdString(),
              "Uninitialised|Idle");
    EXPECT_EQ(Window().pb_calibrate->text().toStdString(), "Calibrate EM Gain");
    EXPECT_TRUE(Window().pb_calibrate->isEnabled());
    EXPECT_EQ(Window().cameraInfoLog->toPlainText().toStdString(), "No Camera Connected");
    EXPECT_EQ(Window().Engine(), nullptr);
    EXPECT_FALSE(Window().IsLogOpen());
    EXPECT_TRUE(Window().progressPanel->isHidden());
    EXPECT_EQ(Window().height(), 191);

    const std::filesystem::path result = ResultPath();
    ASSERT_FALSE(result.empty()) << "a stopped run still writes its result file";
    const std::string report = ReadZlibFile(result);
    EXPECT_TRUE(report.starts_with("Camera Serial Number = 9701")) << report;
    std::filesystem::path logPath = result;
    logPath.replace_extension(".log");
    const std::string log = ReadZlibFile(logPath);
    EXPECT_TRUE(log.ends_with("\n" + text + "\n")) << logPath << ":\n" << log;

    EXPECT_FALSE(thermal.IsCoolerOn());
    const TCoolerReading reading = ReadCoolerThroughTheSdk();
    EXPECT_EQ(reading.on, 0);
    EXPECT_EQ(reading.temperatureStatus, static_cast<unsigned int>(ORVEL_TEMPERATURE_OFF));
}

// Under xvfb-run the test runs again in a child process with this variable set; the child does
// the run, the parent checks the picture it left.
TEST_F(FullRunTest, OnAnXDisplayTheWindowIsPicturedInTaskTwoThenStopped) {
    const std::filesystem::path picture =
        std::filesystem::path(ORVEL_BUILD_DIR) / "artefacts" / "brixel-running.png";
    if (std::getenv(kXvfbChild) == nullptr) {
        const QString xvfbRun = QStandardPaths::findExecutable("xvfb-run");
        if (xvfbRun.isEmpty()) {
            GTEST_SKIP() << "xvfb-run is not installed";
        }
        std::filesystem::remove(picture);
        QProcess child;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(kXvfbChild, "1");
        environment.remove("QT_QPA_PLATFORM");
        // Under the leak checker, what the system's bus library keeps is not ours to report.
        const QString suppressions =
            QString::fromStdString((OrvelTest::SourceTree() / "tests/ui/x11-leaks.supp").string());
        const QString leakOptions = environment.value("LSAN_OPTIONS");
        environment.insert("LSAN_OPTIONS", (leakOptions.isEmpty() ? "" : leakOptions + ":") +
                                               "suppressions=" + suppressions);
        child.setProcessEnvironment(environment);
        child.setProcessChannelMode(QProcess::MergedChannels);
        child.start(xvfbRun, {"-a", "-s", "-screen 0 1024x768x24",
                              QCoreApplication::applicationFilePath(), OnlyThisTest()});
        ASSERT_TRUE(child.waitForFinished(kRunLimitMs));
        const QByteArray output = child.readAll();
        ASSERT_EQ(child.exitCode(), 0) << output.toStdString();
        EXPECT_EQ(output.count("[  PASSED  ] 1 test"), 1) << output.toStdString();
        const QImage image(QString::fromStdString(picture.string()));
        EXPECT_EQ(image.size(), QSize(490, 295));
        std::cout << "The window in task 2: " << picture.string() << "\n";
        return;
    }

    QApplication::setStyle(QStyleFactory::create("Fusion"));
    ASSERT_EQ(QGuiApplication::platformName(), "xcb");
    StartProgram();
    ClickStart();
    TRunWatch watch;
    // The task bar still shows task 1's last value as task 2 begins: wait for task 2's own.
    int atTaskTwo = -1;
    ASSERT_TRUE(PumpWatching(watch, [this, &atTaskTwo] {
        if (!Window().IsRunActive()) {
            return true;
        }
        if (!Window().messagePanel2->text().startsWith("Task 2 of 4")) {
            return false;
        }
        const int value = Window().progressLevel2->value();
        if (atTaskTwo < 0) {
            atTaskTwo = value;
        }
        return value > 0 && value != atTaskTwo;
    }));
    ASSERT_TRUE(Window().IsRunActive()) << Boxes();
    const QImage shot = Window().grab().toImage();
    ASSERT_EQ(shot.size(), QSize(490, 295));
    std::filesystem::create_directories(picture.parent_path());
    ASSERT_TRUE(shot.save(QString::fromStdString(picture.string())));
    bool olive = false;
    for (int y = 0; y < shot.height() && !olive; ++y) {
        for (int x = 0; x < shot.width() && !olive; ++x) {
            const QColor colour = shot.pixelColor(x, y);
            olive = colour.red() > 90 && colour.red() < 170 &&
                    std::abs(colour.red() - colour.green()) < 12 && colour.blue() < 40;
        }
    }
    EXPECT_TRUE(olive) << "the olive task bar is in the picture";

    mMessages.Answer(TMessageAnswer::yes);
    QTest::mouseClick(Window().pb_calibrate, Qt::LeftButton);  // "Stop"
    ASSERT_TRUE(PumpUntil([this] { return !Window().IsRunActive(); }, kRunLimitMs));
    const std::string text = mMessages.Last("Stopped").text;
    EXPECT_TRUE(text.starts_with("Run 0: Measuring EM Gain Range Time = ") ||
                text.find("\nRun 0: Measuring EM Gain Range Time = ") != std::string::npos)
        << text;
    EXPECT_TRUE(text.ends_with("\nCalibration Stopped!")) << text;
    EXPECT_EQ(text.find("Writing coefficients"), std::string::npos) << "nothing written";
}

}  // namespace
}  // namespace UiTest
