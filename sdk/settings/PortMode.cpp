// The port mode's one check: only the three known modes are stored.
#include "settings/PortMode.h"

#include "util/OrvelException.h"

namespace {

constexpr int32_t kValueOutOfRange = 101;

}  // namespace

void TPortMode::Set(int32_t portMode) {
    if (portMode != kSinglePort && portMode != kAllPorts && portMode != kDualPort) {
        throw TOrvelException("TPortMode::Set parameter is invalid", kValueOutOfRange);
    }
    mode = portMode;
}
