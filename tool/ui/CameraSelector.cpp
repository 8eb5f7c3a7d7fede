// The camera selector dialog, laid out in code at a fixed size.
#include "ui/CameraSelector.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "ui/BrixelFonts.h"

// Builds the dialog and reduces the ways of leaving it to one integer that ShowModal hands back.
// The constructor connects the buttons to their handlers; each handler stores the result first and
// then calls accept or reject, which ends the event loop ShowModal is waiting in. The widgets are
// children of the dialog, so Qt deletes them with it.
TCameraSelectorForm::TCameraSelectorForm(QWidget* owner, const QStringList& entries)
    : QDialog(owner, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint) {
    setWindowTitle("Choose a Camera");
    setFont(SansFont());
    cb_cameras = new QComboBox(this);
    cb_cameras->setEditable(false);
    cb_cameras->addItems(entries);
    if (!entries.isEmpty()) {
        cb_cameras->setCurrentIndex(0);
    }
    pb_OK = new QPushButton("OK", this);
    pb_OK->setDefault(true);
    pb_OK->setAutoDefault(true);
    pb_cancel = new QPushButton("Cancel", this);
    // With auto-default off, Cancel does not become the default button when it gains the focus.
    pb_cancel->setAutoDefault(false);
    Label1 = new QLabel(
        "If the camera you wish to calibrate is not in the drop down list, please ensure that it "
        "is connected, it is an Vexa and that it is not in use by any other programs",
        this);
    Label1->setAlignment(Qt::AlignCenter);
    Label1->setWordWrap(true);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(pb_OK);
    buttons->addWidget(pb_cancel);
    buttons->addStretch();
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(cb_cameras);
    layout->addLayout(buttons);
    layout->addWidget(Label1);
    setFixedSize(320, 150);

    connect(pb_OK, &QPushButton::clicked, this, [this] { pb_OKClick(); });
    connect(pb_cancel, &QPushButton::clicked, this, [this] { pb_cancelClick(); });
    // Escape and every other close reject the dialog, which leaves the result at -10.
    connect(this, &QDialog::rejected, this, [this] { miModalResult = kCancelled; });
}

int TCameraSelectorForm::ShowModal() {
    // Reset first, so a dialog shown again cannot answer with an earlier choice.
    miModalResult = kCancelled;
    exec();
    return miModalResult;
}

void TCameraSelectorForm::pb_OKClick() {
    // The combo box counts from 0 and the answer from 1, so the third entry has index 2 and
    // answers 3; an empty list has index -1.
    const int index = cb_cameras->currentIndex();
    // With nothing to choose, OK means nothing was chosen.
    miModalResult = index >= 0 ? index + 1 : kCancelled;
    accept();
}

void TCameraSelectorForm::pb_cancelClick() {
    miModalResult = kCancelled;
    reject();
}
