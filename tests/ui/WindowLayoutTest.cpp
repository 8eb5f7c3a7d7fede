// The main window's form at its fixed size, offscreen: the form's fonts, and every caption and
// label inside its control, when a camera is ready and while a run shows the progress panel.
#include <gtest/gtest.h>

#include <QFontInfo>
#include <QGroupBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionButton>
#include <QStyleOptionGroupBox>
#include <QTextBlock>

#include "FrontEndFixture.h"

namespace UiTest {
namespace {

// The room a control gives its caption, and the caption; an empty caption for other controls.
struct TCaption {
    QString text;
    // In the control's own coordinates; the fit check compares only its width and height.
    QRect room;
};

// Asks the control's style where the text goes instead of taking the control's whole rectangle, so
// frames and margins count as lost room.
TCaption CaptionOf(QWidget& control) {
    if (auto* label = qobject_cast<QLabel*>(&control)) {
        return {label->text(), label->contentsRect()};
    }
    if (auto* button = qobject_cast<QPushButton*>(&control)) {
        QStyleOptionButton option;
        option.initFrom(button);
        // initFrom copies the general widget state such as rectangle, font metrics and palette,
        // but not the caption, so the text is set by hand.
        option.text = button->text();
        return {button->text(),
                button->style()->subElementRect(QStyle::SE_PushButtonContents, &option, button)};
    }
    if (auto* group = qobject_cast<QGroupBox*>(&control)) {
        QStyleOptionGroupBox option;
        option.initFrom(group);
        option.text = group->title();
        option.subControls = QStyle::SC_GroupBoxLabel | QStyle::SC_GroupBoxFrame;
        // The title's rectangle is laid out by the style from the title text. Cutting it to the
        // group's own rectangle leaves the part that can be seen, as a widget's painting is
        // clipped to its bounds.
        const QRect label = group->style()->subControlRect(QStyle::CC_GroupBox, &option,
                                                           QStyle::SC_GroupBoxLabel, group);
        return {group->title(), label.intersected(group->rect())};
    }
    return {};
}

// Each shown caption that is wider or taller than the room its control gives it, and each
// control that reaches out of its parent, which cuts it off there.
std::vector<std::string> CaptionsThatDoNotFit(QWidget& window) {
    std::vector<std::string> faults;
    for (QWidget* control : window.findChildren<QWidget*>()) {
        // Asks whether the control would show if the window did, so it passes over controls in
        // hidden panels without needing the window itself on screen.
        if (!control->isVisibleTo(&window)) {
            continue;
        }
        const TCaption caption = CaptionOf(*control);
        // Controls without a caption leave here, so the check against the parent below is made for
        // captioned controls only.
        if (caption.text.isEmpty()) {
            continue;
        }
        const QFontMetrics metrics = control->fontMetrics();
        // Measured as one line in the control's own font: a label that wraps would still be held
        // to its unwrapped width.
        const QSize needed(metrics.horizontalAdvance(caption.text), metrics.height());
        const std::string name = "\"" + caption.text.toStdString() + "\"";
        if (needed.width() > caption.room.width() || needed.height() > caption.room.height()) {
            faults.push_back(name + " needs " + std::to_string(needed.width()) + " x " +
                             std::to_string(needed.height()) + ", has " +
                             std::to_string(caption.room.width()) + " x " +
                             std::to_string(caption.room.height()));
        }
        // geometry() is in the parent's coordinates, as is the parent's rect(). Touching the edge
        // still counts as inside: in a parent 100 wide, a control at x 60 may be 40 wide but not
        // 41.
        if (!control->parentWidget()->rect().contains(control->geometry())) {
            faults.push_back(name + " reaches out of its panel");
        }
    }
    return faults;
}

// One string for all faults, so that a comparison with "" lists every one of them in a single
// failure message.
std::string Joined(const std::vector<std::string>& lines) {
    std::string all;
    for (const std::string& line : lines) {
        all += line + "\n";
    }
    return all;
}

using WindowLayoutTest = FrontEndTest;

TEST_F(WindowLayoutTest, TheFormsFontsAtTheirPixelSizes) {
    const struct {
        const char* control;
        QFont font;
        int pixels;
        bool fixedPitch;
        bool bold;
    } fonts[] = {
        {"window", mWindow->font(), 10, false, false},
        {"cameraInfoLog", mWindow->cameraInfoLog->font(), 11, true, false},
        {"lbl_approxTimeLeft", mWindow->lbl_approxTimeLeft->font(), 9, false, true},
    };
    for (const auto& f : fonts) {
        // QFontInfo describes the font that was really matched, not the one requested, so a
        // substitute of another size or pitch fails here; the family in the message tells which
        // font it was.
        const QFontInfo shown(f.font);
        EXPECT_EQ(shown.pixelSize(), f.pixels) << f.control << ": " << shown.family().toStdString();
        EXPECT_EQ(shown.fixedPitch(), f.fixedPitch)
            << f.control << ": " << shown.family().toStdString();
        EXPECT_EQ(shown.bold(), f.bold) << f.control;
    }
    EXPECT_FALSE(mWindow->progressPanel2->isEnabled());
    EXPECT_FALSE(mWindow->windowIcon().isNull());
}

TEST_F(WindowLayoutTest, EveryCaptionFitsItsControlReadyAndInARun) {
    mWindow->show();
    Connect([](TScriptedEngine& e) {
        // The linear check ends by exception, and the status expected further down shows the run
        // going on to its second task all the same. The gain range step then blocks, which holds
        // the run still while its layout is measured.
        e.linearCheck = []() -> int { throw TOrvelException("renew", 10006); };
        e.gainRange = [&e] { return e.WaitForStop(); };
    });
    EXPECT_EQ(Joined(CaptionsThatDoNotFit(*mWindow)), "") << "camera ready";

    // Taken by the first box that offers more than ok; boxes with ok alone leave the queue as it
    // is.
    mMessages.Answer(TMessageAnswer::yes);
    mWindow->pb_calibrateClick();
    ASSERT_TRUE(PumpUntil([this] { return mEngine->IsWaiting(); }));
    // The engine reports waiting as soon as its step blocks, when updates for the window may still
    // be queued; this round delivers them before the status is read.
    QApplication::processEvents();
    ASSERT_TRUE(mWindow->progressPanel->isVisible());
    EXPECT_EQ(Status(), "Calibrating EM Gain...|Task 2 of 4: Measuring EM Gain Range");
    mWindow->SetTimeLeft(3725);
    mWindow->UpdateProgressDisplay();
    EXPECT_EQ(Joined(CaptionsThatDoNotFit(*mWindow)), "") << "in a run";
    // Wakes the gain range step, which otherwise would stay blocked in WaitForStop.
    mEngine->Stop();
}

TEST_F(WindowLayoutTest, ACameraReportLongerThanItsBoxOpensAtItsFirstLine) {
    mWindow->show();
    Connect([](TScriptedEngine& e) {
        for (int line = 1; line <= 20; ++line) {
            e.moreReport += "Speed " + std::to_string(line) + "\n";
        }
    });
    const QPlainTextEdit& info = *mWindow->cameraInfoLog;
    // Without text to scroll, the position would be 0 in any case and the next check would prove
    // nothing.
    ASSERT_GT(info.verticalScrollBar()->maximum(), 0) << "longer than the box";
    EXPECT_EQ(info.verticalScrollBar()->value(), 0);
    // The position is relative to the viewport, so this is the topmost line in view, not just the
    // first line of the document.
    EXPECT_EQ(info.cursorForPosition(QPoint(0, 0)).block().text().toStdString(),
              "Serial      = X-9701");
}

}  // namespace
}  // namespace UiTest
