// Defaults of the head description that a member initialiser cannot spell out.
#include "head/HeadDescription.h"

#include "head/IntensifierGainTable.h"
#include "settings/FillArray.h"

// Runs after the in-class initialisers and fills the arrays declared without one; a new array
// added there without an initialiser must be filled here too, or it starts with indeterminate
// values.
THeadDescription::THeadDescription() {
    FillArray(SpeedPar, -1.0f);
    FillArray(ChNormal, 1000);
    FillArray(ChMin, 1000);
    FillArray(ChMax, 1000);
    FillArray(ChRange, 1000);
    FillArray(ChHROffset, 1000);
    FillArray(ChHRRange, 1000);
    FillArray(ChNormalADC2, 1000);
    FillArray(ChMinADC2, 1000);
    FillArray(ChMaxADC2, 1000);
    FillArray(ChRangeADC2, 1000);
    FillArray(ChHROffsetADC2, 1000);
    FillArray(ChVGA, 77);
    FillArray(ChPxGA, 31);
    FillArray(ChClamp, 255);
    FillArray(ColumnCorrection, 0xFFFF);
    ClearGainTable(Gain, PhotoElectrons);
}
