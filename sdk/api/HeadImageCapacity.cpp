// The acquisition memory's image capacity as a signed count.
#include "api/HeadImageCapacity.h"

#include "head/Micro.h"

int32_t ImagesInMemory(const Micro& /*micro*/) {
    return 0;
}
