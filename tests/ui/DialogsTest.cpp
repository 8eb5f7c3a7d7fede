// The camera selector, the help dialog with its rich-text reader, and the log window.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include <QCheckBox>
#include <QComboBox>
#include <QKeyEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextEdit>
#include <QTimer>

#include "ProgramElsewhere.h"
#include "UiTestSupport.h"
#include "support/ScopedWorkingDirectory.h"
#include "support/SourceTree.h"
#include "ui/BrixelFrontEndHelp.h"
#include "ui/BrixelLogWindow.h"
#include "ui/CameraSelector.h"
#include "ui/RtfReader.h"
#include "ui/ToolError.h"

namespace UiTest {
namespace {

// Tests the selector, the help dialog, the rich-text reader and the log window one by one, without
// a main window or an engine. Modal dialogs block their caller, so clicks and keys are queued on
// the event loop before the dialog is shown. The help dialog reads its file while it is
// constructed, so each test writes HelpText.rtf first and then looks at the boxes and the text.
// The log window is driven by calling its tick directly.
const QStringList kThree = {"Orvel Vexa X-1", "Orvel Vexa X-2", "Orvel Vexa X-3"};

// Shows the selector modally while `act` works on it from the event loop.
int Choose(const QStringList& entries, const std::function<void(TCameraSelectorForm&)>& act) {
    // Qt needs its application object before the first widget is made.
    Application();
    TCameraSelectorForm selector(nullptr, entries);
    // Queued with no delay, it runs as soon as the modal loop starts. The references it holds stay
    // valid because ShowModal returns only after the dialog has ended.
    QTimer::singleShot(0, &selector, [&] { act(selector); });
    return selector.ShowModal();
}

void PressKey(QWidget& widget, int key) {
    // Delivered straight to the widget, so the test does not depend on which window has the
    // keyboard focus.
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
    QApplication::sendEvent(&widget, &press);
}

// The answer counts from one: index 1 in the list gives 2, and the untouched first entry gives 1.
// Cancel, Escape and closing the window all give -10, whatever entry is selected.
TEST(CameraSelector, AnswersThePositionOfTheChosenEntryOrMinusTen) {
    EXPECT_EQ(Choose(kThree,
                     [](TCameraSelectorForm& s) {
                         s.cb_cameras->setCurrentIndex(1);
                         s.pb_OK->click();
                     }),
              2);
    EXPECT_EQ(Choose(kThree, [](TCameraSelectorForm& s) { s.pb_OK->click(); }), 1);
    EXPECT_EQ(Choose({"Orvel Vexa X-9701"}, [](TCameraSelectorForm& s) { s.pb_OK->click(); }), 1);
    EXPECT_EQ(Choose(kThree,
                     [](TCameraSelectorForm& s) {
                         s.cb_cameras->setCurrentIndex(2);
                         s.pb_cancel->click();
                     }),
              -10);
    EXPECT_EQ(Choose(kThree, [](TCameraSelectorForm& s) { PressKey(s, Qt::Key_Escape); }), -10);
    EXPECT_EQ(Choose(kThree, [](TCameraSelectorForm& s) { s.close(); }), -10);
    EXPECT_EQ(Choose(kThree, [](TCameraSelectorForm& s) { PressKey(s, Qt::Key_Return); }), 1);
    EXPECT_EQ(Choose({}, [](TCameraSelectorForm& s) { s.pb_OK->click(); }), -10)
        << "OK with nothing to choose chooses nothing";
}

class HelpDialogTest : public ::testing::Test {
protected:
    HelpDialogTest() { Application(); }
    void WriteHelp(const std::string& text) {
        // Binary mode writes the bytes unchanged. The stream is a temporary, closed at the end of
        // the statement, so the file is complete before a dialog reads it.
        std::ofstream(mDirectory.Path() / "HelpText.rtf", std::ios::binary) << text;
    }
    OrvelTest::FreshWorkingDirectory mDirectory{"orvel_help_"};
    TScriptedMessages mMessages;
};

// The dialog must stay useful without its file: it reports the problem once and falls back on a
// text built into the program.
TEST_F(HelpDialogTest, MissingOrMalformedFileGivesTheBoxAndTheBuiltInText) {
    // The case without a file has to come first, because the files written for the later cases
    // stay in the folder. The other two are a group that is never closed and text that is not RTF
    // at all.
    for (const char* content :
         {static_cast<const char*>(nullptr), "{\\rtf1 {\\b open", "plain text"}) {
        if (content != nullptr) {
            WriteHelp(content);
        }
        mMessages.Clear();
        TfrmBrixelFrontEndHelp help(nullptr, mMessages);
        EXPECT_EQ(mMessages.Last("Error").text, "Could not open the help text file!");
        EXPECT_TRUE(help.helpTextRichEdit->toPlainText().startsWith("=== What is EM gain ageing?"));
        EXPECT_TRUE(help.helpTextRichEdit->isReadOnly());
    }
}

TEST_F(HelpDialogTest, ValidFileReplacesTheBuiltInTextAndOkCloses) {
    // Covers a font table, whose text must not appear, a bold group, a byte given in hexadecimal
    // (e9 is é), a paragraph break and a tab.
    WriteHelp("{\\rtf1\\ansi{\\fonttbl{\\f0 Tahoma;}}{\\b Bold} caf\\'e9\\par next\\tab x}");
    TfrmBrixelFrontEndHelp help(nullptr, mMessages);
    EXPECT_TRUE(mMessages.Boxes().empty());
    EXPECT_EQ(help.helpTextRichEdit->toPlainText(), QString::fromUtf8("Bold café\nnext\tx"));
    EXPECT_TRUE(help.helpTextRichEdit->toHtml().contains("font-weight:700"));
    QTimer::singleShot(0, &help, [&help] { help.pb_OK->click(); });
    help.exec();
    EXPECT_FALSE(help.isVisible());
}

// The shipped file and the built-in text begin with the same heading, so the absence of an error
// box is what shows that the file itself was read.
TEST_F(HelpDialogTest, ShippedHelpTextIsReadable) {
    std::filesystem::copy_file(OrvelTest::SourceTree() / "tool/ui/resources/HelpText.rtf",
                               mDirectory.Path() / "HelpText.rtf");
    TfrmBrixelFrontEndHelp help(nullptr, mMessages);
    EXPECT_TRUE(mMessages.Boxes().empty());
    const QString text = help.helpTextRichEdit->toPlainText();
    EXPECT_TRUE(text.startsWith("=== What is EM gain ageing?")) << text.toStdString();
    EXPECT_TRUE(text.contains("=== Using the calibration utility"));
}

// Set in the child: this test program runs from a folder of its own with a help text beside it.
constexpr const char* kBesideProgramChild = "ORVEL_UI_HELP_BESIDE_PROGRAM";

TEST_F(HelpDialogTest, StartedFromAnotherFolderTheProgramShowsTheHelpBesideIt) {
    // The child's branch of the test. It puts a second help text in the working folder and expects
    // the one beside the program to win.
    if (std::getenv(kBesideProgramChild) != nullptr) {
        WriteHelp("{\\rtf1 In the working folder}");
        TfrmBrixelFrontEndHelp help(nullptr, mMessages);
        EXPECT_TRUE(mMessages.Boxes().empty());
        EXPECT_EQ(help.helpTextRichEdit->toPlainText(), "Beside the program");
        return;
    }
    // The parent's branch: it places a help text next to the program in its other folder and runs
    // this same test there with the variable set. The child's output is printed if it fails.
    const TProgramElsewhere program;
    std::ofstream(program.Folder() / "HelpText.rtf") << "{\\rtf1 Beside the program}";
    std::string output;
    EXPECT_TRUE(program.RunThisTest(kBesideProgramChild, "1", mDirectory.Path(), output)) << output;
}

TEST(RtfReader, WhatItCannotReadIsUnreadableContent) {
    // One outer group and 200 inner ones are closed by 201 braces, so the text is balanced and
    // only its depth can make it unreadable.
    const std::string deep = std::string("{\\rtf1") + std::string(200, '{') + std::string(201, '}');
    // The letters alone reach the limit and the surrounding RTF adds 8 more bytes, so the input is
    // just over it.
    const std::string huge = "{\\rtf1 " + std::string(TRtfReader::kMaxInputBytes, 'a') + "}";
    for (const std::string& bad :
         {std::string(""), std::string("{\\rtf1 unclosed"), std::string("{\\rtf1 x}}"),
          std::string("text {\\rtf1 x}"), std::string("{\\rtf1 \\'4"),
          std::string("{\\rtf1 x}junk"), std::string("{\\rtf1 \\b99999999999 x}"), deep, huge}) {
        EXPECT_THROW(TRtfReader::ToHtml(bad), TToolError) << bad.substr(0, 40);
    }
}

TEST(RtfReader, SkipsTablesAndReadsUnicodeEscapes) {
    Application();
    QTextEdit view;
    view.setHtml(TRtfReader::ToHtml(
        "{\\rtf1{\\colortbl;\\red0;}{\\*\\generator x;}\\uc1 a\\u8364?b <&>\\line\\{c\\}}"));
    EXPECT_EQ(view.toPlainText(), QString::fromUtf8("a€b <&>\n{c}"));
}

class LogWindowTest : public ::testing::Test {
protected:
    // Members are made in the order they are declared: the application has to exist before the
    // window, and so do the messages the window is given.
    QApplication& mApplication = Application();
    TScriptedMessages mMessages;
    TBrixelLogWindow mWindow{nullptr, mMessages};
};

// Log only queues a line, and the tick moves the queued lines into the view in order. Clearing
// must empty the queue as well as the view, or a line logged just before would appear at the next
// tick.
TEST_F(LogWindowTest, LinesAppearInOrderAtTheNextTickAndClearDropsPendingOnes) {
    mWindow.Log("first");
    mWindow.Log("second");
    EXPECT_TRUE(mWindow.log->toPlainText().isEmpty()) << "nothing before the tick";
    mWindow.bufferTimerTimer();
    EXPECT_EQ(mWindow.log->toPlainText(), "first\nsecond");
    mWindow.Log("pending");
    mWindow.pb_clearClick();
    mWindow.bufferTimerTimer();
    EXPECT_TRUE(mWindow.log->toPlainText().isEmpty());
    EXPECT_TRUE(mWindow.bufferTimer->isActive());
    EXPECT_EQ(mWindow.bufferTimer->interval(), 500);
}

// A run asks through InitialLinearCheck and WriteEEPROM, which must follow the boxes as they are
// now. Unticking one leaves the other as it was.
TEST_F(LogWindowTest, OptionsStartOnAndTheRunSeesTheirChanges) {
    EXPECT_TRUE(mWindow.InitialLinearCheck());
    EXPECT_TRUE(mWindow.WriteEEPROM());
    EXPECT_FALSE(mWindow.ck_continueOnError->isChecked());
    EXPECT_TRUE(mWindow.isHidden());
    mWindow.ck_writeEEPROM->setChecked(false);
    EXPECT_FALSE(mWindow.WriteEEPROM());
    EXPECT_TRUE(mWindow.InitialLinearCheck());
}

// The window has been given no camera, so the reset must end in an error box.
TEST_F(LogWindowTest, CounterResetWithoutACameraFails) {
    mWindow.pb_clearEEPROMCounterClick();
    EXPECT_EQ(mMessages.Last("Error").text, "Failed to reset counter!");
}

}  // namespace
}  // namespace UiTest
