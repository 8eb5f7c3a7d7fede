// Message boxes and the open dialog over Qt's own.
#include "ui/MessageService.h"

#include <QFileDialog>
#include <QMessageBox>

// Builds each message box afresh on the stack and runs it modally, and leaves the file choice to
// Qt's static open dialog, so no state is kept between calls.
TMessageAnswer TQtMessageService::Show(QWidget* owner, const QString& text, const QString& caption,
                                       TMessageButtons buttons) {
    QMessageBox box(owner);
    box.setIcon(QMessageBox::NoIcon);
    box.setTextFormat(Qt::PlainText);
    box.setWindowTitle(caption);
    box.setText(text);
    if (buttons == TMessageButtons::yesNo) {
        box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
        box.setDefaultButton(QMessageBox::Yes);
        // Comparing with Yes alone makes closing the box without choosing a button count as no.
        return box.exec() == QMessageBox::Yes ? TMessageAnswer::yes : TMessageAnswer::no;
    }
    box.setStandardButtons(QMessageBox::Ok);
    box.exec();
    return TMessageAnswer::ok;
}

QString TQtMessageService::ChooseExistingFile(QWidget* owner, const QString& title) {
    return QFileDialog::getOpenFileName(owner, title);
}
