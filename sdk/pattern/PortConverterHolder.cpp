// The converter holder: creation and release go through the settings record, which owns the
// converter.
#include "pattern/PortConverterHolder.h"

#include "settings/AcqData.h"

TPortConverterHolder::~TPortConverterHolder() {
    if (mAcqData != nullptr) {
        mAcqData->ReleasePortConverter();
    }
}

bool TPortConverterHolder::EnsureConverter() {
    return mAcqData != nullptr && mAcqData->CreatePortConverter();
}
