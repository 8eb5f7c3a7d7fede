// The head controller's additional-data chain: the layers over the head's additional-data
// EEPROMs that keep pattern files by name.
#include "head/Micro.h"
#include "head/MicroSlotTables.h"
#include "settings/AcqData.h"
#include "settings/AdditionalData.h"
#include "settings/AdditionalDataEEPROM.h"
#include "settings/AdditionalDataPatternFile.h"
#include "settings/AdditionalDataPatternFileCache.h"
#include "settings/AdditionalDataPatternFileCompress.h"
#include "settings/AdditionalDataPatternFileDecorator.h"
#include "util/Log.h"
#include "util/OrvelException.h"

namespace {

// The settings record's additional-data word of the slot (0 when the slot has no record).
uint16_t AdditionalDataWordOfSlot(int32_t cameraIndex) {
    IMicroSlotTables* const tables = GetMicroSlotTables();
    const TAcqData* const settings = tables != nullptr ? tables->GetSettings(cameraIndex) : nullptr;
    return settings != nullptr ? settings->mAdditionalDataEnabled : 0;
}

}  // namespace

// Each layer is kept as soon as it exists, so a layer that refuses to be built leaves the ones
// below it in place; only a whole chain gives the clients their pattern-file data.
void Micro::InitialiseAdditionalData() {
    ReleaseAdditionalDataChain();
    if (AdditionalDataWordOfSlot(miCameraIndex) == 0) {
        return;
    }
    try {
        mp_additionalDataItems =
            std::make_unique<EepromInfoList>(MakeAdditionalDataEepromList(ProductId()));
        mp_additionalDataEEPROM = std::make_unique<TAdditionalDataEEPROM>(
            GetI2CInterface(), mp_additionalDataItems.get());
        mp_additionalData = std::make_unique<TAdditionalData>(mp_additionalDataEEPROM.get());
        mp_additionalDataPatternFile =
            std::make_unique<TAdditionalDataPatternFile>(mp_additionalData.get());
        mp_additionalDataDecorator =
            std::make_unique<TAdditionalDataPatternFileDecorator>(*mp_additionalDataPatternFile);
        mp_additionalDataCache =
            std::make_unique<TAdditionalDataPatternFileCache>(*mp_additionalDataDecorator);
        mp_additionalDataCompress =
            std::make_unique<TAdditionalDataPatternFileCompress>(*mp_additionalDataCache);
        mp_patternFileData = mp_additionalDataCompress.get();
    } catch (const TOrvelException& exception) {
        if (OrvelLog::Record record{OrvelLog::Severity::debug, "InitialiseAdditionalData",
                                    __LINE__}) {
            record << "No additional data: " << exception.GetMessage() << " ("
                   << exception.GetCode() << ")\n";
        }
    }
}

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
