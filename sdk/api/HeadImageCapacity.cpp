// The acquisition memory's image capacity as a signed count.
#include "api/HeadImageCapacity.h"

#include <algorithm>
#include <limits>

#include "head/Micro.h"

int32_t ImagesInMemory(const Micro& micro) {
    return static_cast<int32_t>(
        std::min<uint32_t>(micro.GetBufferImages(), std::numeric_limits<int32_t>::max()));
}
