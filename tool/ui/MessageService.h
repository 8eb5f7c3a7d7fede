// IMessageService: the front end's message boxes and file choice, as a service so tests can
// answer them by script. TQtMessageService shows plain-text boxes without an icon.
#pragma once

#include <QString>

class QWidget;

enum class TMessageButtons { ok, yesNo };
enum class TMessageAnswer { ok, yes, no };

class IMessageService {
public:
    virtual ~IMessageService() = default;
    // Shows a modal box owned by `owner` and waits for the answer. GUI thread only.
    virtual TMessageAnswer Show(QWidget* owner, const QString& text, const QString& caption,
                                TMessageButtons buttons) = 0;
    // Asks for an existing file; an empty text when the user cancels. GUI thread only.
    virtual QString ChooseExistingFile(QWidget* owner, const QString& title) = 0;
};

class TQtMessageService : public IMessageService {
public:
    TMessageAnswer Show(QWidget* owner, const QString& text, const QString& caption,
                        TMessageButtons buttons) override;
    QString ChooseExistingFile(QWidget* owner, const QString& title) override;
};
