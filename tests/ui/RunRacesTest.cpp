// A close or a stop that the user confirms after the run has ended on its own, over the real
// engine: the question's box serves the run's last hand-overs to the GUI thread, which release
// the engine and give the button back, while it waits for the answer.
#include "ProgramRunFixture.h"

#include <QPushButton>

namespace UiTest {
namespace {

class RunRacesTest : public ProgramRunTest {
protected:
    // Starts a run and waits until its linear check, the first step of task 1, runs.
    void StartAndWaitForAStep() {
        StartProgram();
        ClickStart();
        ASSERT_TRUE(PumpUntil(
            [this] {
                return !Window().IsRunActive() ||
                       (Window().Engine() != nullptr && Window().Engine()->IsRunning());
            },
            kRunLimitMs));
        ASSERT_TRUE(Window().IsRunActive()) << Boxes();
    }
    // While the box of `caption` is open the run ends (its step is stopped, as a step that ends
    // by itself would end it) and the box's event loop serves the run until it is over.
    void EndTheRunBehindTheBox(const std::string& caption) {
        mMessages.onShow = [this, caption](const TBox& box) {
            if (box.caption != caption || mRunEnded) {
                return;
            }
            mRunEnded = true;
            Window().Engine()->Stop();
            EXPECT_TRUE(PumpUntil([this] { return !Window().IsRunActive(); }, kRunLimitMs));
        };
    }
    std::string Status() {
        return Window().messagePanel1->text().toStdString() + "|" +
               Window().messagePanel2->text().toStdString();
    }

    bool mRunEnded = false;
};

TEST_F(RunRacesTest, YesToCloseAfterTheRunHasEndedBehindTheBoxCloses) {
    StartAndWaitForAStep();
    EndTheRunBehindTheBox("Close");
    mMessages.Answer(TMessageAnswer::yes);
    QTest::mouseClick(Window().pb_close, Qt::LeftButton);
    EXPECT_FALSE(mMessages.Last("Close").text.empty()) << "the close asked while a step ran";
    EXPECT_FALSE(mMessages.Last("Stopped").text.empty()) << Boxes();
    EXPECT_FALSE(Window().isVisible());
    EXPECT_EQ(Window().Engine(), nullptr);
    EXPECT_FALSE(Window().IsRunActive());
}

TEST_F(RunRacesTest, YesToStopAfterTheRunHasEndedBehindTheBoxLeavesTheButtonToStartAgain) {
    StartAndWaitForAStep();
    EndTheRunBehindTheBox("Stop");
    mMessages.Answer(TMessageAnswer::yes);
    QTest::mouseClick(Window().pb_calibrate, Qt::LeftButton);  // "Stop"
    ASSERT_FALSE(mMessages.Last("Stopped").text.empty()) << Boxes();
    EXPECT_EQ(Window().pb_calibrate->text().toStdString(), "Calibrate EM Gain");
    EXPECT_TRUE(Window().pb_calibrate->isEnabled());
    EXPECT_EQ(Status(), "Uninitialised|Idle");
}

}  // namespace
}  // namespace UiTest
