// The command link's closing control value; see DDGCommandLink.h.
#include "api/DDGCommandLink.h"

#include "head/Micro.h"
#include "util/ResultCodes.h"

namespace {

constexpr uint8_t kLinkDevice = 112;
constexpr uint8_t kControlRegister = 224;
constexpr uint8_t kEndOfText = 128;

}  // namespace

bool TUSBQuellDDGCommInterface::SendReset() {
    return mMicro.I2CWrite(kLinkDevice, kControlRegister, kEndOfText) != kResultSuccess;
}
