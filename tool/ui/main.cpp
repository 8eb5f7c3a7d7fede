// brixel: the EM gain calibration utility.
#include "ui/BrixelProgram.h"

int main(int argc, char** argv) {
    return RunBrixel(argc, argv);
}
