// The head controller's additional-data chain: the layers over the head's additional-data
// EEPROMs that keep pattern files by name.
#include "head/Micro.h"
#include "settings/AdditionalData.h"
#include "settings/AdditionalDataEEPROM.h"
#include "settings/AdditionalDataPatternFile.h"
#include "settings/AdditionalDataPatternFileCache.h"
#include "settings/AdditionalDataPatternFileCompress.h"
#include "settings/AdditionalDataPatternFileDecorator.h"

// Filled by the additional-data chain code: the chain is built there from the settings' word.
void Micro::InitialiseAdditionalData() {}

// Each layer goes before the one below it.
void Micro::ReleaseAdditionalDataChain() {
    mp_patternFileData = nullptr;
    mp_additionalDataCompress.reset();
    mp_additionalDataCache.reset();
    mp_additionalDataDecorator.reset();
    mp_additionalDataPatternFile.reset();
    mp_additionalData.reset();
    mp_additionalDataEEPROM.reset();
    mp_additionalDataItems.reset();
}
