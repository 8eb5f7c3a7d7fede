// TCameraSelectorForm: the modal "Choose a Camera" dialog. It presents the caller's entries and
// answers the chosen entry's 1-based position, or -10 for every other way out.
#pragma once

#include <QDialog>
#include <QStringList>

class QComboBox;
class QLabel;
class QPushButton;

class TCameraSelectorForm : public QDialog {
    Q_OBJECT
public:
    static constexpr int kCancelled = -10;

    explicit TCameraSelectorForm(QWidget* owner, const QStringList& entries = {});

    // Shows the dialog modally: 1..N for OK with entry N-1 selected, -10 otherwise.
    int ShowModal();
    int ModalResult() const { return miModalResult; }

    QComboBox* cb_cameras;
    QPushButton* pb_OK;
    QPushButton* pb_cancel;
    QLabel* Label1;

private:
    void pb_OKClick();
    void pb_cancelClick();

    int miModalResult = kCancelled;
};
