// The program's start-up sequence and entry.
#include "ui/BrixelProgram.h"

#include <QApplication>
#include <QStyleFactory>

#include "ui/BrixelFrontEndHelp.h"
#include "ui/CameraSelector.h"
#include "ui/EngineAdapter.h"
#include "ui/MessageService.h"
#include "ui/RunClock.h"

// Builds the main window first because the selector and help dialog take it as their Qt parent,
// then Start shows it and initialises the camera. RunBrixel supplies the services and turns an
// escaping exception into a message box.
TBrixelProgram::TBrixelProgram(TFrontEndServices services)
    : mMainWindow(std::make_unique<TBrixelFrontEnd>(services)),
      mSelector(std::make_unique<TCameraSelectorForm>(mMainWindow.get())),
      mHelp(std::make_unique<TfrmBrixelFrontEndHelp>(mMainWindow.get(), services.messages)) {}

TBrixelProgram::~TBrixelProgram() {
    // Both forms are children of the main window, which would delete them itself; they must go
    // first to avoid a double deletion.
    mHelp.reset();
    mSelector.reset();
}

void TBrixelProgram::Start() {
    mMainWindow->CreateLogWindow();
    mMainWindow->show();
    // Lets the window paint before camera initialisation occupies this thread.
    QApplication::processEvents();
    mMainWindow->InitialiseCamera();
}

int RunBrixel(int argc, char** argv) {
    QApplication application(argc, argv);
    QApplication::setStyle(QStyleFactory::create("Fusion"));
    // Declared outside the try block, so the services outlive the program object and the handlers
    // can still show a message.
    TQtMessageService messages;
    TSystemRunClock clock;
    try {
        TBrixelProgram program({messages, clock, &TEngineAdapter::Make});
        program.Start();
        QApplication::exec();
    } catch (const std::exception& error) {
        messages.Show(nullptr, QString::fromLatin1(error.what()), "Brixel", TMessageButtons::ok);
    } catch (...) {
        messages.Show(nullptr, "", "Brixel", TMessageButtons::ok);
    }
    return 0;
}
