// TBrixelProgram: the utility's start-up on the GUI thread: the forms in their order (main
// window, selector, help, log window), the window shown, then the camera initialised.
#pragma once

#include <memory>

#include "ui/BrixelFrontEnd.h"

class TCameraSelectorForm;
class TfrmBrixelFrontEndHelp;

class TBrixelProgram {
public:
    explicit TBrixelProgram(TFrontEndServices services);
    ~TBrixelProgram();

    // Creates the log window, shows the main window and initialises the camera. An exception
    // that leaves the camera initialisation passes through.
    void Start();
    TBrixelFrontEnd& MainWindow() { return *mMainWindow; }

private:
    std::unique_ptr<TBrixelFrontEnd> mMainWindow;
    std::unique_ptr<TCameraSelectorForm> mSelector;
    std::unique_ptr<TfrmBrixelFrontEndHelp> mHelp;
};

// The program's entry below main: the application, the guarded start-up and the event loop.
// Returns 0 as the program's exit status.
int RunBrixel(int argc, char** argv);
