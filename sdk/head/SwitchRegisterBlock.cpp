// The switch-register block of a head and the board probe that picks its probe address.
#include "head/SwitchRegisterBlock.h"

#include "head/HeadController.h"
#include "util/Clock.h"

namespace {

constexpr int32_t kProbedProduct = 1;
constexpr uint8_t kBoardVersionRegister = 0;

}  // namespace

TSwitchRegisterBlock::TSwitchRegisterBlock(IHeadController& owner)
    : mOwner(owner), mProbe(std::make_unique<TRegisterProbe>()) {
    int32_t productId = 0;
    mOwner.GetProductID(productId);
    if (productId != kProbedProduct) {
        return;
    }
    SleepMilliseconds(kReadWaitMs);
    uint8_t version = 0;
    if (mOwner.I2CRead(kBoardDevice, kBoardVersionRegister, version) == IHeadController::kSuccess &&
        version >= kLaterBoardVersion) {
        mProbe->address = kLaterBoardProbeAddress;
    }
}

TSwitchRegisterBlock::~TSwitchRegisterBlock() = default;
