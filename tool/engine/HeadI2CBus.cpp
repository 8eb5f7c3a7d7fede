// THeadI2CBus: ovsys_EnableExternalI2CBus around I2CBurstWrite.
#include "engine/HeadI2CBus.h"

#include "api/orvelsdk.h"

THeadI2CBus::THeadI2CBus() : mSwitchResult(ovsys_EnableExternalI2CBus(0)) {}

THeadI2CBus::~THeadI2CBus() {
    // A destructor has no way to hand back the SDK's result; callers that need it use Release.
    if (!mReleased) {
        ovsys_EnableExternalI2CBus(1);
    }
}

unsigned int THeadI2CBus::Write(uint8_t address, std::span<uint8_t> bytes) const {
    return I2CBurstWrite(address, static_cast<long>(bytes.size()), bytes.data());
}

unsigned int THeadI2CBus::Release() {
    // Set before the call, so the destructor does not try again when this switch fails.
    mReleased = true;
    return ovsys_EnableExternalI2CBus(1);
}
