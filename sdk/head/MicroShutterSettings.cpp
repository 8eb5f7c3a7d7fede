// Re-sending the shutter settings, which depend on the read mode. The shutter control of the
// acquisition set-up is not built yet: nothing is sent and the call answers 20991.
#include "head/Micro.h"

namespace {

constexpr uint32_t kNotSupported = 20991;

}  // namespace

uint32_t Micro::ApplyShutterSettings(TAcqData& /*settings*/) {
    return kNotSupported;
}
