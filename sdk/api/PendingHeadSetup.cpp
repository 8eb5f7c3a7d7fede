// Stand-ins until the head controller's acquisition set-up is in place.
#include "api/PendingHeadSetup.h"

#include "api/HeadExposureWriter.h"
#include "head/Micro.h"

int32_t ImagesInMemory(const Micro& /*micro*/) {
    return 0;
}

void SetHeadTriggerMode(Micro& /*micro*/, int32_t /*mode*/) {}

uint32_t WriteExposureTimesToHead(Micro& /*micro*/, const TAcqData& /*settings*/,
                                  std::span<const float> /*times*/, std::span<float> /*adjusted*/,
                                  TExposureRange& /*range*/) {
    return 20991;
}
