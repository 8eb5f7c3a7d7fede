// TfrmBrixelFrontEndHelp: the modal "Help" dialog. Its construction loads "HelpText.rtf" from
// the program's folder, else from the working folder, and keeps the built-in text when the file
// cannot be read.
#pragma once

#include <QDialog>

class IMessageService;
class QPushButton;
class QTextEdit;

class TfrmBrixelFrontEndHelp : public QDialog {
    Q_OBJECT
public:
    static constexpr const char* kHelpFileName = "HelpText.rtf";

    TfrmBrixelFrontEndHelp(QWidget* owner, IMessageService& messages);

    // The text shown when the help file cannot be read.
    static QString BuiltInText();

    QTextEdit* helpTextRichEdit;
    QPushButton* pb_OK;

private:
    void LoadHelpFile();
    void pb_OKClick();

    IMessageService& mMessages;
};
