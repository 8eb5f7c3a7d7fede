// The controller card set-up of a PCI camera at initialisation: which head program (".cof") and
// FPGA image (".rbf") the card gets, which model name and controller clock it has, and the loading
// of both files.
#pragma once

#include <cstdint>
#include <string>

class Micro;
class TAcqData;

// What the set-up chose and how the loads went.
struct TControllerFiles {
    std::string programPath;  // beside the detector INI file
    std::string fpgaPath;
    std::string cardModel;        // also kept by the head controller
    int32_t controllerClock = 0;  // Hz; also the settings' controller clock
    uint32_t result = 0;          // the working result after the loads
};

// Chooses the files, card model and clock from the card's options, the head's hardware version,
// the card configuration byte (item 69) and detector.ini (`iniPath`; head keys "CodeFile" and
// "FlexFile" of the section "System"/"Head" names, "Controller" of "System"), stores model,
// clock and (for the newer controller's "vexa40.rbf") timing shift 1, and loads the program and
// then the FPGA image unless the card has the high-speed option; the newer controller's image in
// place sets the head controller's fast readout flag. `result` is the caller's working
// result: loads run only while it is 20002, and the outcome's result carries it on (1 for a USB
// camera whose program file name contains "ERROR"; else the loaders' codes). Model and clock are
// set whatever the loads do.
TControllerFiles SetUpControllerCard(Micro& micro, TAcqData& settings, const char* iniPath,
                                     uint32_t result);
