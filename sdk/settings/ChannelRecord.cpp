// Defaults of an AD channel record.
#include "settings/ChannelRecord.h"

#include "settings/FillArray.h"

// Gives the eight lettered gain tables and the three 2 × 4 channel tables their starting values,
// because the record declares these arrays without initialisers.
TChannelRecord::TChannelRecord() {
    for (GainTable* table : {&mGainTableA, &mGainTableB, &mGainTableC, &mGainTableD, &mGainTableE,
                             &mGainTableF, &mGainTableG, &mGainTableH}) {
        FillArray(*table, 1000);
    }
    FillArray(mChVGA, uint16_t{77});
    FillArray(mChPxGA, uint16_t{31});
    FillArray(mChClamp, uint16_t{255});
}
